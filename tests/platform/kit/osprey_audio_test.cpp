// System audio and sound players on SDL's dummy and disk drivers: formats, sixteen channels,
// playback status, disconnection and the reconnection codes.
#include <chrono>
#include <thread>

#include "kit_test_support.h"

namespace {

using kittest::Fixture;

// Each test starts by destroying the audio system and ends by destroying it again, so a format or
// connection state never carries over into the next test. Destroying is expected to succeed even
// when nothing was opened.
class Audio : public testing::Test {
 protected:
  void SetUp() override {
    kittest::UseHeadlessDrivers();
    ASSERT_EQ(avDestroySys(0), KIT_OK);
  }
  void TearDown() override { EXPECT_EQ(avDestroySys(0), KIT_OK); }

  // Uses EXPECT because the helper returns a value. The handle is returned even when the load
  // failed.
  OFILE Load(const char* name) {
    OFILE file = 0;
    EXPECT_EQ(hfilCreate(&file), KIT_OK);
    EXPECT_EQ(hfilLoad(file, Fixture(name).c_str()), KIT_OK);
    return file;
  }
  KOBJECT SoundPlayer(OFILE file) {
    KOBJECT player = 0;
    EXPECT_EQ(avCreate(&player), KIT_OK);
    EXPECT_EQ(avSetData(player, file, 0, 0), KIT_OK);
    return player;
  }
  // Starts at -1, so a failed status call reads as neither 0 nor 1.
  static int32_t Playing(KOBJECT player) {
    int32_t value = -1;
    EXPECT_EQ(avGetStatus(player, OSP_STATUS_PLAYING, &value), KIT_OK);
    return value;
  }
  // Waits up to `seconds` for the player to fall silent.
  static bool WaitUntilSilent(KOBJECT player, int seconds) {
    // Polls every 20 ms, 50 times per second. Five seconds gives 250 checks.
    for (int i = 0; i < seconds * 50; ++i) {
      if (Playing(player) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(Audio, AOneShotSoundPlaysIntoTheMixAndEnds) {
  const std::string raw = kittest::TempPath("mix.raw");
  // These replace the dummy driver set in SetUp. The disk driver writes the mixed output to the
  // file named by SDL_DISKAUDIOFILE, so both must be set before the format opens the device.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  const KOBJECT player = SoundPlayer(Load("tone.wav"));
  EXPECT_EQ(Playing(player), 0);
  ASSERT_EQ(avPlay(player, 0, 0, 0), KIT_OK);
  EXPECT_EQ(Playing(player), 1);
  int32_t frame = -1;
  ASSERT_EQ(avGetStatus(player, OSP_STATUS_FRAME, &frame), KIT_OK);
  EXPECT_EQ(frame, 0) << "a sound has no frames";
  EXPECT_TRUE(WaitUntilSilent(player, 5)) << "a 0.3 s sound played on";
  // Destroying the system closes the device, so the raw file is complete before it is read.
  ASSERT_EQ(avDestroySys(0), KIT_OK);

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int peak = 0;
  // The device was opened as 16-bit, so samples are read as little-endian signed 16-bit values.
  // Both interleaved channels are scanned alike. For example, bytes 0x40 0x1F give 8000.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const int sample = std::int16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
    peak = std::max(peak, std::abs(sample));
  }
  EXPECT_GT(peak, 8000) << "the tone (half volume) reached the mix";
  std::remove(raw.c_str());
}

TEST_F(Audio, EightAndSixteenBitFormatsOpenAndBadFormatsAreRefused) {
  EXPECT_EQ(avSetSysAudioFormat(22050, 8, 2, nullptr), KIT_OK);
  EXPECT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK) << "reopens with a new format";
  const KOBJECT player = SoundPlayer(Load("tone.wav"));
  EXPECT_EQ(avPlay(player, 0, 0, 0), KIT_OK);
  for (auto [rate, bits, channels] :
       {std::tuple{7999, 16, 2}, {48001, 16, 2}, {22050, 24, 2}, {22050, 16, 0}, {22050, 8, 3}}) {
    EXPECT_EQ(avSetSysAudioFormat(rate, bits, channels, nullptr), KIT_ERR_BAD_ARGUMENT)
        << rate << " " << bits << " " << channels;
  }
  // The address of an int stands in for a handle that is not a window. It is refused with
  // KIT_ERR_NO_WINDOW, while nullptr means no window at all.
  int notAWindow = 0;
  EXPECT_EQ(avSetSysAudioFormat(22050, 16, 2, reinterpret_cast<HWND>(&notAWindow)),
            KIT_ERR_NO_WINDOW);
}

// All sixteen players share one file. Looping the long sound keeps every channel busy while the
// seventeenth tries to play.
TEST_F(Audio, SixteenSoundsOverlapAndASeventeenthFindsNoChannel) {
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  const OFILE file = Load("long.wav");
  std::vector<KOBJECT> players;
  for (int i = 0; i < 16; ++i) {
    players.push_back(SoundPlayer(file));
    ASSERT_EQ(avPlay(players.back(), 1, 0, 0), KIT_OK) << i;
  }
  for (KOBJECT p : players) EXPECT_EQ(Playing(p), 1);
  const KOBJECT extra = SoundPlayer(file);
  EXPECT_EQ(avPlay(extra, 1, 0, 0), OSP_ERR_NO_CHANNEL);
  // A refused play leaves the player silent.
  EXPECT_EQ(Playing(extra), 0);

  ASSERT_EQ(avDelete(players[4]), KIT_OK);  // stops its sound and frees its channel
  // The channel freed by the deleted player can be taken by the extra one.
  ASSERT_EQ(avPlay(extra, 1, 0, 0), KIT_OK);
  EXPECT_EQ(Playing(extra), 1);
  for (KOBJECT p : players) {
    if (p != players[4]) {
      EXPECT_EQ(Playing(p), 1);
    }
  }
}

TEST_F(Audio, PlayingAgainRestartsOnOneChannelAndNewDataStopsTheOld) {
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  const KOBJECT player = SoundPlayer(Load("long.wav"));
  // Twenty plays of one player succeed, more than the sixteen channels, because each play restarts
  // that player on its own channel.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(avPlay(player, 0, 0, 0), KIT_OK) << i;
  EXPECT_EQ(Playing(player), 1);
  ASSERT_EQ(avSetData(player, Load("tone.wav"), 0, 0), KIT_OK);
  EXPECT_EQ(Playing(player), 0);
  // The same call with a last argument of 1 is refused.
  EXPECT_EQ(avSetData(player, Load("tone.wav"), 0, 1), KIT_ERR_BAD_ARGUMENT);
}

TEST_F(Audio, DisconnectStopsSoundsAndReconnectBringsThemBack) {
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  const KOBJECT player = SoundPlayer(Load("long.wav"));
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  ASSERT_EQ(avDisconnectSysAudio(), KIT_OK);
  EXPECT_EQ(Playing(player), 0);
  // While disconnected, play is refused, and a second disconnect is a state error.
  EXPECT_EQ(avPlay(player, 1, 0, 0), OSP_ERR_AUDIO_CLOSED);
  EXPECT_EQ(avDisconnectSysAudio(), KIT_ERR_BAD_STATE);
  ASSERT_EQ(avReconnectSysAudio(), KIT_OK);
  EXPECT_EQ(avReconnectSysAudio(), KIT_OK) << "already connected";
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  EXPECT_EQ(Playing(player), 1);
}

TEST_F(Audio, ReconnectReportsAHeldDeviceAndAMissingOne) {
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  ASSERT_EQ(avDisconnectSysAudio(), KIT_OK);

  // The disk device cannot be opened while its file cannot be created.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  // The directory in this path does not exist, so the file cannot be created and the disk device
  // fails to open. That failure is reported as OSP_ERR_DEVICE_BUSY.
  setenv("SDL_DISKAUDIOFILE", kittest::TempPath("no_such_dir/mix.raw").c_str(), 1);
  EXPECT_EQ(avReconnectSysAudio(), OSP_ERR_DEVICE_BUSY);
  EXPECT_EQ(avReconnectSysAudio(), OSP_ERR_DEVICE_BUSY) << "retrying is harmless";

  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  // An unknown driver is reported as a missing device, which is a different code.
  EXPECT_EQ(avReconnectSysAudio(), OSP_ERR_NO_DEVICE);

  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(avReconnectSysAudio(), KIT_OK);
}

TEST_F(Audio, OpeningReportsTheSameCodesAndDestroyForgetsTheFormat) {
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  // A failed open keeps no format, so reconnect has nothing to reopen. The same holds after a
  // destroy, and then play reports the audio as closed.
  EXPECT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), OSP_ERR_NO_DEVICE);
  EXPECT_EQ(avReconnectSysAudio(), KIT_ERR_BAD_STATE) << "no format was kept";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  ASSERT_EQ(avDestroySys(0), KIT_OK);
  EXPECT_EQ(avReconnectSysAudio(), KIT_ERR_BAD_STATE);
  EXPECT_EQ(avDisconnectSysAudio(), KIT_ERR_BAD_STATE);
  const KOBJECT player = SoundPlayer(Load("tone.wav"));
  EXPECT_EQ(avPlay(player, 0, 0, 0), OSP_ERR_AUDIO_CLOSED);
}

}  // namespace
