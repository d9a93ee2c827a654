// Checks that a capture of SDL's disk audio driver holds the given sounds, started one after
// the other and overlapping.
//
// Usage: disk_audio_check CAPTURE RATE SOUND.wav...
// CAPTURE holds signed 16-bit little-endian stereo samples at RATE Hz, as the disk driver
// writes them. Each sound is converted to that format as the mixer converts it, then found in
// the capture in the given order: its start is the lag (near the first sample still unexplained)
// where its opening matches the capture best, and it is subtracted there. The check passes when
// every sound was found with a close match, each one started before the previous one ended,
// and what remains after subtracting them all is small next to the capture.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kSilence = 64;          // sample magnitude below which the capture counts as silent
constexpr long kSearchBefore = 4096;  // frames searched before the first unexplained sample
constexpr long kSearchAfter = 256;
constexpr long kMatchFrames = 1024;  // frames of a sound's opening compared at each lag

using Samples = std::vector<std::int16_t>;

bool ReadCapture(const char* path, Samples* samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  samples->resize(bytes.size() / 2);
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    (*samples)[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
  }
  return true;
}

// Loads a WAV file in the capture's format, with SDL's own conversion (the mixer's).
bool LoadSound(const char* path, int rate, Samples* samples) {
  SDL_AudioSpec spec;
  Uint8* buffer = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path, &spec, &buffer, &length)) return false;
  SDL_AudioCVT cvt;
  const int built =
      SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, kChannels, rate);
  if (built < 0) {
    SDL_FreeWAV(buffer);
    return false;
  }
  std::vector<Uint8> work(static_cast<std::size_t>(length) *
                          static_cast<std::size_t>(cvt.len_mult));
  std::copy(buffer, buffer + length, work.begin());
  SDL_FreeWAV(buffer);
  cvt.buf = work.data();
  cvt.len = static_cast<int>(length);
  if (built == 1 && SDL_ConvertAudio(&cvt) != 0) return false;
  const int outBytes = built == 1 ? cvt.len_cvt : static_cast<int>(length);
  samples->resize(static_cast<std::size_t>(outBytes) / 2);
  std::copy(work.data(), work.data() + samples->size() * 2,
            reinterpret_cast<Uint8*>(samples->data()));
  return true;
}

double Energy(const std::vector<double>& signal) {
  double sum = 0;
  for (double v : signal) sum += v * v;
  return sum;
}

long FirstLoud(const std::vector<double>& signal, long fromFrame) {
  const long frames = static_cast<long>(signal.size()) / kChannels;
  for (long f = std::max(0L, fromFrame); f < frames; ++f) {
    for (int c = 0; c < kChannels; ++c) {
      if (std::fabs(signal[f * kChannels + c]) > kSilence) return f;
    }
  }
  return -1;
}

// Squared difference between the residual at `lag` and the sound's opening, relative to the
// opening's energy.
double MatchError(const std::vector<double>& residual, const Samples& sound, long lag) {
  const long frames = std::min<long>(kMatchFrames, static_cast<long>(sound.size()) / kChannels);
  double error = 0;
  double reference = 0;
  for (long i = 0; i < frames * kChannels; ++i) {
    const std::size_t at = static_cast<std::size_t>(lag * kChannels + i);
    const double have = at < residual.size() ? residual[at] : 0.0;
    const double diff = have - sound[static_cast<std::size_t>(i)];
    error += diff * diff;
    reference += static_cast<double>(sound[static_cast<std::size_t>(i)]) *
                 sound[static_cast<std::size_t>(i)];
  }
  return reference > 0 ? error / reference : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CAPTURE RATE SOUND.wav...\n", argv[0]);
    return 2;
  }
  const int rate = std::atoi(argv[2]);
  Samples capture;
  if (!ReadCapture(argv[1], &capture) || capture.empty()) {
    std::fprintf(stderr, "FAIL: no audio captured in %s\n", argv[1]);
    return 1;
  }
  std::vector<double> residual(capture.begin(), capture.end());
  const double captureEnergy = Energy(residual);
  std::printf("capture: %.2f s\n", static_cast<double>(capture.size()) / kChannels / rate);

  bool ok = true;
  long previousStart = -1;
  long previousEnd = -1;
  for (int s = 3; s < argc; ++s) {
    Samples sound;
    if (!LoadSound(argv[s], rate, &sound) || sound.size() < kChannels) {
      std::fprintf(stderr, "FAIL: cannot load %s: %s\n", argv[s], SDL_GetError());
      return 1;
    }
    const long soundFrames = static_cast<long>(sound.size()) / kChannels;
    const long loud = FirstLoud(residual, previousStart + 1);
    if (loud < 0) {
      std::fprintf(stderr, "FAIL: %s: nothing left in the capture after the previous sound\n",
                   argv[s]);
      return 1;
    }
    long bestLag = -1;
    double bestError = 0;
    for (long lag = std::max(previousStart + 1, loud - kSearchBefore); lag <= loud + kSearchAfter;
         ++lag) {
      const double error = MatchError(residual, sound, lag);
      if (bestLag < 0 || error < bestError) {
        bestLag = lag;
        bestError = error;
      }
    }
    for (long i = 0; i < static_cast<long>(sound.size()); ++i) {
      const std::size_t at = static_cast<std::size_t>(bestLag * kChannels + i);
      if (at < residual.size()) residual[at] -= sound[static_cast<std::size_t>(i)];
    }
    std::printf("%s: starts at %.3f s, lasts %.3f s, opening error %.4f\n", argv[s],
                static_cast<double>(bestLag) / rate, static_cast<double>(soundFrames) / rate,
                bestError);
    if (bestError > 0.05) {
      std::fprintf(stderr, "FAIL: %s does not match the capture\n", argv[s]);
      ok = false;
    }
    if (previousEnd >= 0 && bestLag >= previousEnd) {
      std::fprintf(stderr, "FAIL: %s starts after the previous sound ended: no overlap\n", argv[s]);
      ok = false;
    }
    previousStart = bestLag;
    previousEnd = bestLag + soundFrames;
  }
  const double left = Energy(residual) / captureEnergy;
  std::printf("energy left after subtracting the sounds: %.4f of the capture\n", left);
  if (left > 0.02) {
    std::fprintf(stderr, "FAIL: the capture holds more than the sounds\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
