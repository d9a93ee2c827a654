// Every generated demo asset opens through the kit libraries, from the demos' working
// directory and with the demos' own Windows-style paths.
#include <unistd.h>

#include <map>
#include <set>

#include "kit_test_support.h"

namespace {

class Assets : public testing::Test {
 protected:
  void SetUp() override {
    kittest::UseHeadlessDrivers();
    // The asset names below are relative, so they resolve against this directory, including the
    // backslash paths. A failed chdir stops the test before any load.
    ASSERT_EQ(chdir(KIT_ASSET_RUN_DIR), 0) << KIT_ASSET_RUN_DIR;
  }
  // Every test in this fixture and in Clips ends with avDestroySys(0). The handles test shows that
  // a nonzero argument is refused.
  void TearDown() override { EXPECT_EQ(avDestroySys(0), KIT_OK); }
};

TEST_F(Assets, TheStarfieldIsAn8BitPictureOfTheSurfaceSize) {
  MBITMAP bitmap = 0;
  ASSERT_EQ(hbmpCreate(640, 480, 0, &bitmap), KIT_OK);
  ASSERT_EQ(hbmpLoad(bitmap, 0, 0, "space.bmp", 0, 0, 0, 0), KIT_OK);
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(640, 480, 0, &surface), KIT_OK);
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  ASSERT_EQ(bkgSetData(background, bitmap), KIT_OK);
  ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  const auto frame = kittest::Composed(surface);
  // A dark sky with scattered bright stars in several shades.
  std::set<std::uint32_t> colors(frame.pixels.begin(), frame.pixels.end());
  const auto bright = std::count_if(frame.pixels.begin(), frame.pixels.end(),
                                    [](auto p) { return ((p >> 16) & 0xFF) > 140; });
  EXPECT_GT(colors.size(), 8u);
  EXPECT_GT(bright, 100);
  // The bright pixels must be more than 100 but fewer than 5% of the frame, that is 640 * 480 / 20
  // = 15360.
  EXPECT_LT(bright, 640 * 480 / 20);
}

struct Clip {
  const char* path;
  int width;
  int height;
};

// Names a clip by its path in gtest output.
void PrintTo(const Clip& c, std::ostream* out) {
  *out << c.path;
}

// Clips inherits Assets' SetUp and TearDown, so every clip runs from the asset directory.
class Clips : public Assets, public testing::WithParamInterface<Clip> {};

TEST_P(Clips, OpenAsPalettizedMovingVideo) {
  const Clip& clip = GetParam();
  OFILE file = 0;
  ASSERT_EQ(hfilCreate(&file), KIT_OK);
  ASSERT_EQ(hfilLoad(file, clip.path), KIT_OK);
  KOBJECT player = 0;
  OTRACK track = 0;
  ASSERT_EQ(avCreate(&player), KIT_OK);
  ASSERT_EQ(avAddVideoTrack(player, file, 0, &track), KIT_OK);
  int32_t period = 0, width = 0, height = 0, frames = 0;
  ASSERT_EQ(vidGetInfo(track, OSP_INFO_FRAME_PERIOD, &period), KIT_OK);
  ASSERT_EQ(vidGetInfo(track, OSP_INFO_WIDTH, &width), KIT_OK);
  ASSERT_EQ(vidGetInfo(track, OSP_INFO_HEIGHT, &height), KIT_OK);
  ASSERT_EQ(vidGetInfo(track, OSP_INFO_FRAME_COUNT, &frames), KIT_OK);
  // All three clips are expected to report the same period, 67, which also becomes the timer's
  // period below.
  EXPECT_EQ(period, 67);
  EXPECT_EQ(width, clip.width);
  EXPECT_EQ(height, clip.height);
  EXPECT_GE(frames, 30);

  std::uint8_t palette[OSP_PALETTE_BYTES] = {};
  ASSERT_EQ(vidGetPalette(track, palette), KIT_OK);
  // The palette header has the same layout as the fake's: 0x300, then a count of 256.
  EXPECT_EQ(palette[0] | palette[1] << 8, 0x300);
  EXPECT_EQ(palette[2] | palette[3] << 8, 256);

  // Frames a second apart differ.
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(clip.width, clip.height, 0, &surface), KIT_OK);
  ASSERT_EQ(objSetDestination(player, surface), KIT_OK);
  KTIMER timer = 0;
  ASSERT_EQ(timerCreate(period, &timer), KIT_OK);
  ASSERT_EQ(avConnectTimer(player, timer), KIT_OK);
  // The test clock is pinned to 0 before playback and the timer start, then set to 1000 with no
  // real wait. UseRealClock restores it before any assertion can end the test.
  kit::SetTestClock(0);
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  ASSERT_EQ(timerStart(timer), KIT_OK);
  const auto first = kittest::Composed(surface);
  kit::SetTestClock(1000);
  const auto later = kittest::Composed(surface);
  kit::UseRealClock();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < first.pixels.size(); ++i)
    changed += first.pixels[i] != later.pixels[i];
  // More than 2% of the pixels must differ between the two frames.
  EXPECT_GT(changed, first.pixels.size() / 50) << "the clip hardly moves";
}

INSTANTIATE_TEST_SUITE_P(Demo, Clips,
                         testing::Values(Clip{"..\\avifiles\\dolphin.avi", 160, 120},
                                         Clip{"..\\avifiles\\dizzy.avi", 200, 150},
                                         Clip{"..\\avifiles\\detect1.avi", 240, 180}),
                         [](const auto& info) {
                           const std::string path = info.param.path;
                           // Drops the 12-character prefix and the 4-character ".avi". For
                           // example, "..\avifiles\dolphin.avi" has 23 characters, and substr(12,
                           // 7) gives "dolphin".
                           return path.substr(12, path.size() - 16);
                         });

TEST_F(Assets, TheEightSoundsLoadPlayAndDiffer) {
  // A null window handle is accepted for the audio format.
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, nullptr), KIT_OK);
  std::set<std::string> contents;
  for (const char* name : {"hcomet.wav", "hzip.wav", "hgun.wav", "hcrash.wav", "hzap.wav",
                           "hrocket.wav", "hscream.wav", "hplane.wav"}) {
    OFILE file = 0;
    KOBJECT player = 0;
    ASSERT_EQ(hfilCreate(&file), KIT_OK);
    ASSERT_EQ(hfilLoad(file, name), KIT_OK) << name;
    ASSERT_EQ(avCreate(&player), KIT_OK);
    ASSERT_EQ(avSetData(player, file, 0, 0), KIT_OK) << name;
    ASSERT_EQ(avPlay(player, 0, 0, 0), KIT_OK) << name;
    int32_t playing = 0;
    // The status is read right after avPlay, so each sound must report playing at once.
    ASSERT_EQ(avGetStatus(player, OSP_STATUS_PLAYING, &playing), KIT_OK);
    EXPECT_EQ(playing, 1) << name;
    std::ifstream in(name, std::ios::binary);
    // Each file's bytes go into the set, so a size of 8 means no two sounds share the same
    // contents.
    contents.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  EXPECT_EQ(contents.size(), 8u);
}

}  // namespace
