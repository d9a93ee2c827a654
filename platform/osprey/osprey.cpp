/*
 * Loads media files through FFmpeg. The first video stream is decoded in full, up front, into
 * 0x00RRGGBB frames; for the first audio stream only the path is kept, and SDL_mixer loads it as a
 * chunk when it is played. Players are kestrel drawables that show one file's frames and play
 * another's sound. The frame shown is computed from a clock: a connected kit timer, the system
 * default timer, or a private clock started by avPlay, so nothing has to advance frames between
 * calls. One global audio state tracks the mixer device, its format and generation, and which play
 * owns each mixing channel; sounds can play only once avSetSysAudioFormat has opened the device.
 */
#include "osprey.h"

#include <SDL.h>
#include <SDL_mixer.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../win32/win32_bridge.h"
#include "kit_registry.h"

namespace {

using kit::Kind;

// Number of mixer channels allocated in OpenDevice; PlaySound rejects any channel index outside
// this range.
constexpr int kMixingChannels = 16;
// Frame period used when a stream reports no usable frame rate.
constexpr int kDefaultPeriodMs = 67;

// A video stream decoded whole: frames of 0x00RRGGBB pixels, width x height each.
struct VideoData {
  int width = 0;
  int height = 0;
  int periodMs = kDefaultPeriodMs;
  // Set when the first decoded frame is PAL8 at the stream's size; its palette is then what
  // vidGetPalette reports.
  bool palettized = false;
  std::array<std::uint32_t, 256> palette{};
  // Each element holds width * height words.
  std::vector<std::unique_ptr<std::uint32_t[]>> frames;
};

// A sound, loaded into the mixer's format on first use and again after the format changed.
struct SoundData {
  std::string path;
  Mix_Chunk* chunk = nullptr;
  // -1 never equals audio.generation, which starts at 0 and only grows, so the first EnsureChunk
  // always loads.
  int generation = -1;
  ~SoundData() {
    if (chunk) Mix_FreeChunk(chunk);
  }
};

struct AudioSystem {
  bool formatSet = false;
  bool open = false;
  int rate = 0;
  int bits = 0;
  int channels = 0;
  int generation = 0;  // bumped whenever the device is opened
  // Serials start at 1, so 0 in channelSerial means that no play owns the channel.
  std::uint64_t lastSerial = 0;
  std::array<std::uint64_t, kMixingChannels> channelSerial{};  // which play owns a channel
  // Set by avSetSysDefaultTimer; it becomes the clock of players that have no timer of their own
  // when avPlay runs.
  std::shared_ptr<kit::TimerState> defaultTimer;
};

AudioSystem audio;

struct File : kit::Item {
  File() : Item(Kind::File) {}
  // Set only when LoadMedia succeeds completely; a failed load leaves the previous video and sound
  // in place.
  bool loaded = false;
  std::shared_ptr<const VideoData> video;
  std::shared_ptr<SoundData> sound;
};

struct Track : kit::Item {
  Track() : Item(Kind::Track) {}
  // Keeps the decoded frames alive for vidGetInfo and vidGetPalette independently of the file
  // handle.
  std::shared_ptr<const VideoData> video;
};

struct Player : kit::Drawable {
  Player() : Drawable(Kind::Player) {}
  std::shared_ptr<const VideoData> video;
  // Handle of the Track created by avAddVideoTrack; avDelete removes it together with the player.
  std::uint32_t track = 0;
  std::shared_ptr<SoundData> sound;
  std::shared_ptr<kit::TimerState> timer;  // connected timer
  std::shared_ptr<kit::TimerState> clock;  // clock in use since avPlay
  bool started = false;
  bool loop = false;
  // Clock time at avPlay, or at avConnectTimer while playing; frames are counted from here.
  std::int64_t startTime = 0;
  // Frame shown at startTime; frame numbers grow from it.
  std::int32_t startFrame = 0;
  int channel = -1;
  // Serial of this player's latest play, compared with channelSerial to tell whether the channel
  // is still its own.
  std::uint64_t serial = 0;

  // Frame number from the clock, unwrapped (may pass the last frame).
  std::int64_t RawFrame() const {
    // Example: startFrame 2, period 67 ms, and the clock 200 ms past startTime give 2 + 200 / 67 =
    // 4.
    if (!video || !started) return startFrame;
    const std::int64_t elapsed = std::max<std::int64_t>(clock->Time() - startTime, 0);
    return startFrame + elapsed / video->periodMs;
  }
  std::int32_t CurrentFrame() const {
    if (!video) return 0;
    const std::int64_t count = std::int64_t(video->frames.size());
    const std::int64_t raw = RawFrame();
    // With 10 frames, raw 23 wraps to 3 when looping; otherwise it is held at 9, so the last frame
    // stays on screen.
    return std::int32_t(loop ? raw % count : std::min(raw, count - 1));
  }
  bool VideoPlaying() const {
    return video && started && (loop || RawFrame() < std::int64_t(video->frames.size()));
  }
  bool SoundPlaying() const {
    // The serial check stops a player from claiming a channel that a later play of another player
    // has taken over, and audio.open keeps Mix_Playing from being asked about a closed device.
    return audio.open && channel >= 0 && audio.channelSerial[channel] == serial &&
           Mix_Playing(channel) != 0;
  }
  void StopSound() {
    if (SoundPlaying()) Mix_HaltChannel(channel);
    // The channel is forgotten even when it was no longer playing, so a stale index is never
    // reused.
    channel = -1;
  }
  bool HasContent() const override { return video != nullptr; }
  void DrawInto(const kit::Canvas& canvas) override {
    // The frame index is in range because a VideoData is attached only after DecodeVideo produced
    // at least one frame.
    kit::BlitRgb(canvas, x, y, video->frames[CurrentFrame()].get(), video->width, video->height,
                 video->width);
  }
};

std::shared_ptr<Player> FindPlayer(KOBJECT handle) {
  return kit::FindAs<Player>(handle, Kind::Player);
}

// The clock of a player that has no timer of its own.
std::shared_ptr<kit::TimerState> FallbackClock() {
  // Players share the default timer when one is set. Otherwise each call creates a new clock,
  // already started at the current time and private to the caller.
  if (audio.defaultTimer) return audio.defaultTimer;
  auto clock = std::make_shared<kit::TimerState>();
  clock->started = true;
  clock->startMs = kit::NowMs();
  return clock;
}

// --- FFmpeg decoding ---

struct FormatCloser {
  // The closers pass the address of their local copy because these FFmpeg free functions take a
  // pointer to the pointer.
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Appends converted frames to one VideoData, counting their bytes against OSP_MAX_VIDEO_BYTES, and
// keeps a swscale context across frames so it can be reused.
class VideoDecoder {
 public:
  explicit VideoDecoder(VideoData& video) : video_(video) {}

  // Converts one decoded frame and appends it; a KRESULT.
  KRESULT Append(const AVFrame& frame) {
    const std::size_t pixels = std::size_t(video_.width) * std::size_t(video_.height);
    // Counted before allocating, so decoding stops at the limit rather than after exceeding it.
    // Example: a 640 x 480 frame adds 1,228,800 bytes.
    bytes_ += pixels * 4;
    if (bytes_ > OSP_MAX_VIDEO_BYTES) return KIT_ERR_TOO_LARGE;
    std::unique_ptr<std::uint32_t[]> out(new (std::nothrow) std::uint32_t[pixels]);
    if (!out) return KIT_ERR_NO_MEMORY;
    // The direct copy is taken only for PAL8 at the stream's size; every other frame goes through
    // swscale, which also resizes to that size.
    if (frame.format == AV_PIX_FMT_PAL8 && frame.width == video_.width &&
        frame.height == video_.height) {
      CopyPalettized(frame, out.get());
    } else if (!Scale(frame, out.get())) {
      return KIT_ERR_FILE_FORMAT;
    }
    video_.frames.push_back(std::move(out));
    return KIT_OK;
  }

 private:
  void CopyPalettized(const AVFrame& frame, std::uint32_t* out) {
    std::uint32_t palette[256];
    // data[1] of a PAL8 frame holds 256 32-bit entries; masking the top byte leaves 0x00RRGGBB
    // values.
    std::memcpy(palette, frame.data[1], sizeof palette);
    for (std::uint32_t& entry : palette) entry &= 0xFFFFFF;
    // The stored palette comes from the first frame only; every frame's own palette still colors
    // its pixels.
    if (video_.frames.empty()) {
      video_.palettized = true;
      std::copy(std::begin(palette), std::end(palette), video_.palette.begin());
    }
    for (int row = 0; row < video_.height; ++row) {
      const std::uint8_t* from = frame.data[0] + std::ptrdiff_t(row) * frame.linesize[0];
      std::uint32_t* to = out + std::ptrdiff_t(row) * video_.width;
      for (int i = 0; i < video_.width; ++i) to[i] = palette[from[i]];
    }
  }

  // A frame whose size differs from the stream's declared size is scaled to video_.width x
  // video_.height.
  bool Scale(const AVFrame& frame, std::uint32_t* out) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    // BGR0 bytes are B, G, R, 0: a little-endian 0x00RRGGBB word.
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height,
                                      AVPixelFormat(frame.format), video_.width, video_.height,
                                      AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // sws_getCachedContext reuses the context when its parameters match and returns null on
    // failure; the release and reset pass ownership through that call.
    if (!scale_) return false;
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out), nullptr, nullptr, nullptr};
    int strides[4] = {video_.width * 4, 0, 0, 0};
    // Success means swscale produced exactly the expected number of output rows.
    return sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) ==
           video_.height;
  }

  VideoData& video_;
  std::size_t bytes_ = 0;
  std::unique_ptr<SwsContext, ScaleCloser> scale_;
};

int PeriodOf(const AVStream& stream) {
  AVRational rate = stream.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return kDefaultPeriodMs;
  // Milliseconds per frame, rounded to nearest. Example: 30000/1001 fps gives (1,001,000 + 15,000)
  // / 30000 = 33. The clamp keeps the result within the timers' period range.
  const std::int64_t period = (std::int64_t{1000} * rate.den + rate.num / 2) / rate.num;
  return int(std::clamp<std::int64_t>(period, 1, KTIMER_MAX_PERIOD));
}

KRESULT DecodeVideo(AVFormatContext& format, int streamIndex, VideoData& video) {
  const AVStream& stream = *format.streams[streamIndex];
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (!codec) return KIT_ERR_FILE_FORMAT;
  std::unique_ptr<AVCodecContext, CodecCloser> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  if (!context || !frame || !packet) return KIT_ERR_NO_MEMORY;
  if (avcodec_parameters_to_context(context.get(), stream.codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0) {
    return KIT_ERR_FILE_FORMAT;
  }
  // Size comes from the codec parameters, not from the decoded frames; frames that differ are
  // scaled to it.
  video.width = stream.codecpar->width;
  video.height = stream.codecpar->height;
  if (video.width < 1 || video.height < 1) return KIT_ERR_FILE_FORMAT;
  // Dimensions are checked before any frame is decoded.
  if (video.width > OSP_MAX_SIDE || video.height > OSP_MAX_SIDE) return KIT_ERR_TOO_LARGE;
  video.periodMs = PeriodOf(stream);

  VideoDecoder decoder(video);
  // Takes every frame the decoder has ready. Unreferencing each frame after use lets the same
  // AVFrame be reused; the first error stops the drain.
  auto drain = [&]() -> KRESULT {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      const KRESULT result = decoder.Append(*frame);
      av_frame_unref(frame.get());
      if (result != KIT_OK) return result;
    }
    return KIT_OK;
  };
  // Packets of other streams are read and dropped.
  while (av_read_frame(&format, packet.get()) >= 0) {
    KRESULT result = KIT_OK;
    // A damaged packet is skipped; the frames around it still count.
    if (packet->stream_index == streamIndex &&
        avcodec_send_packet(context.get(), packet.get()) >= 0) {
      result = drain();
    }
    av_packet_unref(packet.get());
    if (result != KIT_OK) return result;
  }
  // A null packet switches the decoder to flushing, so frames it still buffers come out in the
  // final drain.
  avcodec_send_packet(context.get(), nullptr);
  if (const KRESULT result = drain(); result != KIT_OK) return result;
  // A stream that yields no frame at all is treated as a format error.
  return video.frames.empty() ? KIT_ERR_FILE_FORMAT : KIT_OK;
}

int FirstStream(const AVFormatContext& format, AVMediaType type) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    // Only the first stream of each type is used; any later ones are ignored.
    if (format.streams[i]->codecpar->codec_type == type) return int(i);
  }
  return -1;
}

KRESULT LoadMedia(const std::string& path, File& file) {
  {
    // The probe separates a file that cannot be opened (KIT_ERR_FILE_OPEN) from one FFmpeg cannot
    // parse (KIT_ERR_FILE_FORMAT).
    SDL_RWops* probe = SDL_RWFromFile(path.c_str(), "rb");
    if (!probe) return KIT_ERR_FILE_OPEN;
    SDL_RWclose(probe);
  }
  // Sets FFmpeg's global log level, affecting all later FFmpeg use in the process.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return KIT_ERR_FILE_FORMAT;
  // Ownership is taken only after success, because avformat_open_input frees the context itself
  // when it fails.
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return KIT_ERR_FILE_FORMAT;
  const int videoStream = FirstStream(*format, AVMEDIA_TYPE_VIDEO);
  const int audioStream = FirstStream(*format, AVMEDIA_TYPE_AUDIO);
  if (videoStream < 0 && audioStream < 0) return KIT_ERR_FILE_FORMAT;

  std::shared_ptr<VideoData> video;
  if (videoStream >= 0) {
    video = std::make_shared<VideoData>();
    // On any decode failure, return happens before file is touched.
    if (const KRESULT result = DecodeVideo(*format, videoStream, *video); result != KIT_OK) {
      return result;
    }
  }
  std::shared_ptr<SoundData> sound;
  if (audioStream >= 0) {
    sound = std::make_shared<SoundData>();
    // The sound is not decoded here; EnsureChunk loads it from this path when it is played.
    sound->path = path;
  }
  file.video = std::move(video);
  file.sound = std::move(sound);
  file.loaded = true;
  return KIT_OK;
}

// --- System audio ---

KRESULT OpenDevice() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return OSP_ERR_NO_DEVICE;
  // With no output device, the subsystem is quit again so every successful init is matched by a
  // quit.
  if (SDL_GetNumAudioDevices(0) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return OSP_ERR_NO_DEVICE;
  }
  // 8 bits selects unsigned 8-bit samples; 16 selects signed 16-bit in native byte order.
  const Uint16 format = audio.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  if (Mix_OpenAudio(audio.rate, format, audio.channels, 1024) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return OSP_ERR_DEVICE_BUSY;
  }
  Mix_AllocateChannels(kMixingChannels);
  // Serials from before the open refer to a device that no longer exists.
  audio.channelSerial.fill(0);
  // The new generation makes every SoundData reload its chunk in the new format on its next play.
  ++audio.generation;
  audio.open = true;
  return KIT_OK;
}

void CloseDevice() {
  // Closing an already closed device does nothing, so callers may close unconditionally.
  if (!audio.open) return;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio.channelSerial.fill(0);
  audio.open = false;
}

// Makes the sound's chunk match the open device's format.
KRESULT EnsureChunk(SoundData& sound) {
  // A chunk is reused only if it was loaded for the device opened now.
  if (sound.chunk && sound.generation == audio.generation) return KIT_OK;
  if (sound.chunk) Mix_FreeChunk(sound.chunk);
  sound.chunk = Mix_LoadWAV(sound.path.c_str());
  // The generation is recorded even when loading fails; the null chunk still forces a retry on the
  // next call.
  sound.generation = audio.generation;
  return sound.chunk ? KIT_OK : KIT_ERR_FILE_FORMAT;
}

KRESULT PlaySound(Player& player) {
  if (!audio.open) return OSP_ERR_AUDIO_CLOSED;
  if (const KRESULT result = EnsureChunk(*player.sound); result != KIT_OK) return result;
  // Stops this player's previous play first, so one player never holds two channels.
  player.StopSound();
  // Channel -1 lets the mixer pick a free channel; loops -1 repeats the sound until it is halted.
  const int channel = Mix_PlayChannel(-1, player.sound->chunk, player.loop ? -1 : 0);
  if (channel < 0 || channel >= kMixingChannels) return OSP_ERR_NO_CHANNEL;
  player.channel = channel;
  // A fresh serial marks this channel as owned by this play, and SoundPlaying checks for it.
  player.serial = ++audio.lastSerial;
  audio.channelSerial[channel] = player.serial;
  return KIT_OK;
}

}  // namespace

extern "C" {

KRESULT hfilCreate(OFILE* file) {
  return kit::Guard([&]() -> KRESULT {
    if (!file) return KIT_ERR_BAD_ARGUMENT;
    const std::uint32_t handle = kit::Register(std::make_shared<File>());
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *file = handle;
    return KIT_OK;
  });
}

KRESULT hfilLoad(OFILE file, const char* path) {
  return kit::Guard([&]() -> KRESULT {
    auto item = kit::FindAs<File>(file, Kind::File);
    if (!item) return KIT_ERR_BAD_HANDLE;
    if (!path) return KIT_ERR_BAD_ARGUMENT;
    // The result of LoadMedia, including its file errors, is returned unchanged.
    return LoadMedia(Win32BridgeMapPath(path), *item);
  });
}

KRESULT hfilDelete(OFILE file) {
  return kit::Remove(file, Kind::File) ? KIT_OK : KIT_ERR_BAD_HANDLE;
}

KRESULT avCreate(KOBJECT* player) {
  return kit::Guard([&]() -> KRESULT {
    if (!player) return KIT_ERR_BAD_ARGUMENT;
    const std::uint32_t handle = kit::Register(std::make_shared<Player>());
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *player = handle;
    return KIT_OK;
  });
}

KRESULT avAddVideoTrack(KOBJECT player, OFILE file, int32_t index, OTRACK* track) {
  return kit::Guard([&]() -> KRESULT {
    auto item = FindPlayer(player);
    auto source = kit::FindAs<File>(file, Kind::File);
    if (!item || !source) return KIT_ERR_BAD_HANDLE;
    if (!track) return KIT_ERR_BAD_ARGUMENT;
    // A player takes at most one video track.
    if (item->video) return KIT_ERR_BAD_STATE;
    if (!source->loaded) return OSP_ERR_NOT_LOADED;
    // Only index 0, the file's first video stream, exists.
    if (index != 0 || !source->video) return OSP_ERR_NO_STREAM;
    auto trackItem = std::make_shared<Track>();
    trackItem->video = source->video;
    const std::uint32_t handle = kit::Register(trackItem);
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    // The player and the new track share the same decoded frames.
    item->video = source->video;
    item->track = handle;
    *track = handle;
    return KIT_OK;
  });
}

KRESULT avSetData(KOBJECT player, OFILE file, int32_t index, int32_t flags) {
  auto item = FindPlayer(player);
  auto source = kit::FindAs<File>(file, Kind::File);
  if (!item || !source) return KIT_ERR_BAD_HANDLE;
  if (flags != 0) return KIT_ERR_BAD_ARGUMENT;
  if (!source->loaded) return OSP_ERR_NOT_LOADED;
  if (index != 0 || !source->sound) return OSP_ERR_NO_STREAM;
  // The old sound is stopped here; the new sound starts only at the next avPlay.
  item->StopSound();
  item->sound = source->sound;
  return KIT_OK;
}

KRESULT avConnectTimer(KOBJECT player, KTIMER timer) {
  return kit::Guard([&]() -> KRESULT {
    auto item = FindPlayer(player);
    auto state = kit::FindTimer(timer);
    if (!item || !state) return KIT_ERR_BAD_HANDLE;
    // A player that has not started only records the timer, and avPlay then uses it as the clock.
    if (item->started) {
      // Carry on from the current frame on the new clock.
      item->startFrame = item->video ? std::int32_t(item->CurrentFrame()) : 0;
      // Rebasing startFrame and startTime keeps the shown frame continuous when the new clock
      // reads a different time.
      item->startTime = state->Time();
      item->clock = state;
    }
    item->timer = std::move(state);
    return KIT_OK;
  });
}

KRESULT avPlay(KOBJECT player, int32_t loop, int32_t startFrame, int32_t flags) {
  return kit::Guard([&]() -> KRESULT {
    auto item = FindPlayer(player);
    if (!item) return KIT_ERR_BAD_HANDLE;
    if (flags != 0 || startFrame < 0) return KIT_ERR_BAD_ARGUMENT;
    if (!item->video && !item->sound) return OSP_ERR_NOTHING_TO_PLAY;
    // startFrame must name an existing frame.
    if (item->video && std::size_t(startFrame) >= item->video->frames.size()) {
      return KIT_ERR_BAD_ARGUMENT;
    }
    // The previous loop flag is restored if the sound fails to start, so a failed avPlay keeps it.
    const bool wasLooping = item->loop;
    item->loop = loop != 0;
    if (item->sound) {
      if (const KRESULT result = PlaySound(*item); result != KIT_OK) {
        item->loop = wasLooping;
        return result;
      }
    }
    // Without a connected timer, the default timer or a private started clock is used.
    item->clock = item->timer ? item->timer : FallbackClock();
    item->startTime = item->clock->Time();
    // For a sound-only player the frame stays 0.
    item->startFrame = item->video ? startFrame : 0;
    item->started = true;
    return KIT_OK;
  });
}

KRESULT avGetStatus(KOBJECT player, int32_t item, int32_t* value) {
  auto found = FindPlayer(player);
  if (!found) return KIT_ERR_BAD_HANDLE;
  if (!value) return KIT_ERR_BAD_ARGUMENT;
  if (!found->video && !found->sound) return OSP_ERR_NOTHING_TO_PLAY;
  switch (item) {
    case OSP_STATUS_PLAYING:
      *value = (found->VideoPlaying() || found->SoundPlaying()) ? 1 : 0;
      return KIT_OK;
    case OSP_STATUS_FRAME:
      *value = found->CurrentFrame();
      return KIT_OK;
    case OSP_STATUS_FRAME_COUNT:
      *value = found->video ? std::int32_t(found->video->frames.size()) : 0;
      return KIT_OK;
    default:
      return KIT_ERR_BAD_ARGUMENT;
  }
}

KRESULT avDelete(KOBJECT player) {
  auto item = FindPlayer(player);
  if (!item) return KIT_ERR_BAD_HANDLE;
  item->StopSound();
  // The track handle goes with its player; a handle already deleted makes Remove simply return
  // false.
  if (item->track) kit::Remove(item->track, Kind::Track);
  kit::Remove(player, Kind::Player);
  return KIT_OK;
}

KRESULT vidGetInfo(OTRACK track, int32_t item, int32_t* value) {
  auto found = kit::FindAs<Track>(track, Kind::Track);
  if (!found) return KIT_ERR_BAD_HANDLE;
  if (!value) return KIT_ERR_BAD_ARGUMENT;
  // Dereferencing is valid because avAddVideoTrack creates tracks only from files that have video.
  const VideoData& video = *found->video;
  switch (item) {
    case OSP_INFO_FRAME_PERIOD:
      *value = video.periodMs;
      return KIT_OK;
    case OSP_INFO_WIDTH:
      *value = video.width;
      return KIT_OK;
    case OSP_INFO_HEIGHT:
      *value = video.height;
      return KIT_OK;
    case OSP_INFO_FRAME_COUNT:
      *value = std::int32_t(video.frames.size());
      return KIT_OK;
    default:
      return KIT_ERR_BAD_ARGUMENT;
  }
}

KRESULT vidGetPalette(OTRACK track, void* buffer) {
  auto found = kit::FindAs<Track>(track, Kind::Track);
  if (!found) return KIT_ERR_BAD_HANDLE;
  if (!buffer) return KIT_ERR_BAD_ARGUMENT;
  const VideoData& video = *found->video;
  // Layout: a 2-byte little-endian version, a 2-byte little-endian count, then one 4-byte R, G, B,
  // 0 entry per color; 4 + 4 * 256 bytes are copied out.
  std::uint8_t bytes[OSP_PALETTE_BYTES] = {};
  const int count = 256;
  bytes[0] = OSP_PALETTE_VERSION & 0xFF;
  bytes[1] = OSP_PALETTE_VERSION >> 8;
  bytes[2] = count & 0xFF;
  bytes[3] = count >> 8;
  for (int i = 0; i < count; ++i) {
    std::uint32_t color = video.palette[i];
    // Example of the cube used here: i = 182 gives R = 5 * 255 / 7 = 182, G = 5 * 255 / 7 = 182, B
    // = 2 * 255 / 3 = 170.
    if (!video.palettized) {
      // 3-3-2 color cube for true-color video.
      color = ((i >> 5) * 255 / 7) << 16 | (((i >> 2) & 7) * 255 / 7) << 8 | (i & 3) * 255 / 3;
    }
    bytes[4 + 4 * i] = (color >> 16) & 0xFF;
    bytes[5 + 4 * i] = (color >> 8) & 0xFF;
    bytes[6 + 4 * i] = color & 0xFF;
    bytes[7 + 4 * i] = 0;
  }
  std::memcpy(buffer, bytes, 4 + 4 * count);
  return KIT_OK;
}

KRESULT avSetSysAudioFormat(int32_t rate, int32_t bits, int32_t channels, HWND window) {
  return kit::Guard([&]() -> KRESULT {
    if (rate < 8000 || rate > 48000 || (bits != 8 && bits != 16) ||
        (channels != 1 && channels != 2)) {
      return KIT_ERR_BAD_ARGUMENT;
    }
    // A null window is accepted; a non-null one must be a live window.
    if (window && !Win32BridgeIsWindow(window)) return KIT_ERR_NO_WINDOW;
    // The device is always closed first, so a new format takes effect even when the device was
    // open.
    CloseDevice();
    audio.rate = rate;
    audio.bits = bits;
    audio.channels = channels;
    const KRESULT result = OpenDevice();
    // formatSet stays false when opening fails, so avReconnectSysAudio then refuses with
    // KIT_ERR_BAD_STATE.
    audio.formatSet = result == KIT_OK;
    return result;
  });
}

KRESULT avSetSysDefaultTimer(KTIMER timer) {
  auto state = kit::FindTimer(timer);
  if (!state) return KIT_ERR_BAD_HANDLE;
  audio.defaultTimer = std::move(state);
  return KIT_OK;
}

KRESULT avDisconnectSysAudio(void) {
  // Only an open device can be disconnected; the format is kept for avReconnectSysAudio.
  if (!audio.open) return KIT_ERR_BAD_STATE;
  CloseDevice();
  return KIT_OK;
}

KRESULT avReconnectSysAudio(void) {
  if (!audio.formatSet) return KIT_ERR_BAD_STATE;
  // Reconnecting an open device changes nothing and succeeds.
  if (audio.open) return KIT_OK;
  return OpenDevice();
}

KRESULT avDestroySys(int32_t flags) {
  if (flags != 0) return KIT_ERR_BAD_ARGUMENT;
  CloseDevice();
  audio.formatSet = false;
  // Players that already took the default timer as their clock keep it; only later avPlay calls
  // fall back to a private clock.
  audio.defaultTimer.reset();
  return KIT_OK;
}

}  // extern "C"
