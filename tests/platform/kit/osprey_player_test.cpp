// Video players: track information, the logical palette, frame selection from timer time,
// status items, and the player drawn as an object of a surface.
#include "kit_test_support.h"

namespace {

using kittest::Fixture;

// colors.avi: 16 x 8, 100 ms a frame, 8 frames: red, red, lime, lime, blue, blue, white, white,
// each with a yellow 4 x 2 block in its top-left corner.
constexpr int kFrames = 8;
// Each color lasts two frames, so frame f shows kPairColor[f / 2].
constexpr std::uint32_t kPairColor[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr std::uint32_t kYellow = 0xFFFF00;

// The test clock is pinned at 1000 before any object is made. Each test gets the loaded clip, one
// player and its first video track. TearDown returns to the real clock before destroying the
// system.
class Players : public testing::Test {
 protected:
  void SetUp() override {
    kittest::UseHeadlessDrivers();
    kit::SetTestClock(1000);
    ASSERT_EQ(hfilCreate(&file), KIT_OK);
    ASSERT_EQ(hfilLoad(file, Fixture("colors.avi").c_str()), KIT_OK);
    ASSERT_EQ(avCreate(&player), KIT_OK);
    ASSERT_EQ(avAddVideoTrack(player, file, 0, &track), KIT_OK);
  }
  void TearDown() override {
    kit::UseRealClock();
    EXPECT_EQ(avDestroySys(0), KIT_OK);
  }

  int32_t Status(int32_t item) {
    int32_t value = -1;
    EXPECT_EQ(avGetStatus(player, item, &value), KIT_OK);
    return value;
  }

  OFILE file = 0;
  KOBJECT player = 0;
  OTRACK track = 0;
};

TEST_F(Players, TrackInformationItems) {
  const std::pair<int32_t, int32_t> expected[] = {{OSP_INFO_FRAME_PERIOD, 100},
                                                  {OSP_INFO_WIDTH, 16},
                                                  {OSP_INFO_HEIGHT, 8},
                                                  {OSP_INFO_FRAME_COUNT, kFrames}};
  for (auto [item, want] : expected) {
    int32_t value = -1;
    ASSERT_EQ(vidGetInfo(track, item, &value), KIT_OK) << item;
    EXPECT_EQ(value, want) << item;
  }
}

TEST_F(Players, LogicalPaletteLayout) {
  // The buffer is filled with 0xCC first, so any byte the call leaves alone can be recognised.
  std::uint8_t buffer[OSP_PALETTE_BYTES];
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  ASSERT_EQ(vidGetPalette(track, buffer), KIT_OK);
  // The buffer uses LOGPALETTE layout: a little-endian version 0x300, then the entry count, then
  // four bytes per entry (red, green, blue, flags).
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 0x300);
  const int count = buffer[2] | buffer[3] << 8;
  ASSERT_EQ(count, 256);
  std::vector<std::uint32_t> colors;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = buffer + 4 + 4 * i;
    EXPECT_EQ(entry[3], 0) << "flags of entry " << i;
    colors.push_back(std::uint32_t(entry[0]) << 16 | entry[1] << 8 | entry[2]);
  }
  for (std::uint32_t color : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, kYellow}) {
    EXPECT_NE(std::find(colors.begin(), colors.end(), color), colors.end()) << std::hex << color;
  }
  // Nothing is written past the logical palette.
  for (int i = 4 + 4 * count; i < OSP_PALETTE_BYTES; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;
}

TEST_F(Players, StatusItemsBeforeAndAfterPlay) {
  // A player with no data refuses every status item and play with OSP_ERR_NOTHING_TO_PLAY.
  KOBJECT empty = 0;
  ASSERT_EQ(avCreate(&empty), KIT_OK);
  int32_t value = 1234;
  for (int32_t item : {OSP_STATUS_PLAYING, OSP_STATUS_FRAME, OSP_STATUS_FRAME_COUNT}) {
    EXPECT_EQ(avGetStatus(empty, item, &value), OSP_ERR_NOTHING_TO_PLAY) << item;
  }
  EXPECT_EQ(avPlay(empty, 1, 0, 0), OSP_ERR_NOTHING_TO_PLAY);

  EXPECT_EQ(Status(OSP_STATUS_PLAYING), 0);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 0);
  EXPECT_EQ(Status(OSP_STATUS_FRAME_COUNT), kFrames);
  ASSERT_EQ(avPlay(player, 0, 0, 0), KIT_OK);
  EXPECT_EQ(Status(OSP_STATUS_PLAYING), 1);
}

// One frame-selection scenario. timerPeriod is the timer's tick in ms; frame and playing are the
// expected status values.
struct FrameCase {
  const char* name;
  int32_t timerPeriod;
  bool loop;
  int32_t startFrame;
  std::int64_t playAt;   // clock time of avPlay (the timer starts at 1000)
  std::int64_t checkAt;  // clock time of the status reading
  int32_t frame;
  int32_t playing;
};

// Lets gtest print a case by its name.
void PrintTo(const FrameCase& c, std::ostream* out) {
  *out << c.name;
}

class FrameSelection : public Players, public testing::WithParamInterface<FrameCase> {};

// When playAt is at most 1000, play happens before the timer starts at 1000. Otherwise it happens
// at playAt, once the timer is running. The frame comes from timer time: clock minus 1000, rounded
// down to a multiple of the period, at 100 ms a frame from the moment of play.
TEST_P(FrameSelection, FollowsTheTimerTime) {
  const FrameCase& c = GetParam();
  KTIMER timer = 0;
  ASSERT_EQ(timerCreate(c.timerPeriod, &timer), KIT_OK);
  ASSERT_EQ(avConnectTimer(player, timer), KIT_OK);
  // Play is issued at playAt only when that is before the timer start. Otherwise the clock is only
  // brought up to 1000 here.
  kit::SetTestClock(std::min<std::int64_t>(c.playAt, 1000));
  if (c.playAt <= 1000) {
    ASSERT_EQ(avPlay(player, c.loop, c.startFrame, 0), KIT_OK);
  }
  kit::SetTestClock(1000);
  ASSERT_EQ(timerStart(timer), KIT_OK);
  if (c.playAt > 1000) {
    kit::SetTestClock(c.playAt);
    ASSERT_EQ(avPlay(player, c.loop, c.startFrame, 0), KIT_OK);
  }
  kit::SetTestClock(c.checkAt);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), c.frame);
  EXPECT_EQ(Status(OSP_STATUS_PLAYING), c.playing);
}

// Worked cases: 1129 gives 129, rounded to 120 by a 30 ms tick, which is frame 1. 1249 with a 250
// ms tick stays at 0. 3730 gives 2730, frame 27, which wraps to 3. A one-shot at 1800 holds frame
// 7 and stops. Played at 1500 and read at 1700 is 200 ms later, frame 2. Start frame 3 plus 250 ms
// is frame 5. Start frame 6 plus 3 frames is 9, which wraps to 1.
const FrameCase kFrameCases[] = {
    {"ClockBeforeTheTimerStart", 30, true, 0, 500, 900, 0, 1},
    {"AtTheStart", 30, true, 0, 500, 1000, 0, 1},
    {"JustBeforeAFrameEnds", 30, true, 0, 500, 1119, 0, 1},  // timer time 90
    {"TimerTicksRoundDown", 30, true, 0, 500, 1129, 1, 1},   // timer time 120
    {"CoarseTimer", 100, true, 0, 500, 1199, 1, 1},
    {"CoarseTimerBeforeItsTick", 250, true, 0, 500, 1249, 0, 1},
    {"LastFrame", 10, true, 0, 500, 1799, 7, 1},
    {"LoopWraps", 10, true, 0, 500, 1800, 0, 1},
    {"LoopWrapsTwice", 10, true, 0, 500, 2000 + 1730, 3, 1},
    {"OneShotHoldsTheLastFrame", 10, false, 0, 500, 1800, 7, 0},
    {"OneShotLongAfter", 10, false, 0, 500, 90000, 7, 0},
    {"OneShotStillPlaying", 10, false, 0, 500, 1799, 7, 1},
    {"PlayedWhileTheTimerRuns", 10, true, 0, 1500, 1700, 2, 1},
    {"StartFrame", 10, false, 3, 500, 1250, 5, 1},
    {"StartFrameLoops", 10, true, 6, 500, 1300, 1, 1},
};

// Each case is named by its `name` field.
INSTANTIATE_TEST_SUITE_P(Cases, FrameSelection, testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Played at 5000 on a private clock, 5250 is 250 ms later, which is frame 2. With an unstarted
// default timer the frame stays 0 at 6000. Started at 6000, 6320 is 320 ms, rounded to 300 by the
// 50 ms tick, which is frame 3.
TEST_F(Players, WithoutATimerTheDefaultTimerOrAPrivateClockRuns) {
  kit::SetTestClock(5000);
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);  // private clock from now
  kit::SetTestClock(5250);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 2);

  KTIMER timer = 0;
  ASSERT_EQ(timerCreate(50, &timer), KIT_OK);
  ASSERT_EQ(avSetSysDefaultTimer(timer), KIT_OK);
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);  // the default timer has not started
  kit::SetTestClock(6000);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 0);
  ASSERT_EQ(timerStart(timer), KIT_OK);
  kit::SetTestClock(6320);  // timer time 300
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 3);
}

// At 1300 the first timer reads 300, frame 3. Connecting the stopped second timer holds that frame
// through 1900. The second timer starts at 1900, and 2100 is 200 ms later, so two frames on gives
// 5.
TEST_F(Players, ConnectingAnotherTimerWhilePlayingKeepsTheFrame) {
  KTIMER first = 0, second = 0;
  ASSERT_EQ(timerCreate(10, &first), KIT_OK);
  ASSERT_EQ(timerCreate(10, &second), KIT_OK);
  ASSERT_EQ(avConnectTimer(player, first), KIT_OK);
  ASSERT_EQ(timerStart(first), KIT_OK);
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  kit::SetTestClock(1300);
  ASSERT_EQ(avConnectTimer(player, second), KIT_OK);  // stopped: the frame holds
  kit::SetTestClock(1900);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 3);
  ASSERT_EQ(timerStart(second), KIT_OK);
  ASSERT_EQ(timerDelete(second), KIT_OK);  // its clock keeps running for the player
  kit::SetTestClock(2100);
  EXPECT_EQ(Status(OSP_STATUS_FRAME), 5);
}

// The 16 x 8 player at (20, 10) covers x 20 to 35 and y 10 to 17. (35, 17) is its bottom-right
// pixel, and (19, 10) and (36, 17) lie just outside it, where the surface is 0. At clock 1000 +
// 100f the timer reads 100f, so frame f is shown.
TEST_F(Players, TheSurfaceShowsTheCurrentFrameAtThePlayersPlace) {
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(40, 20, 0, &surface), KIT_OK);
  ASSERT_EQ(objSetDestination(player, surface), KIT_OK);
  ASSERT_EQ(objSetPosition(player, 20, 10), KIT_OK);
  ASSERT_EQ(objPrepare(player), KIT_OK);
  KTIMER timer = 0;
  ASSERT_EQ(timerCreate(10, &timer), KIT_OK);
  ASSERT_EQ(avConnectTimer(player, timer), KIT_OK);
  ASSERT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  ASSERT_EQ(timerStart(timer), KIT_OK);
  for (int frame = 0; frame < kFrames; ++frame) {
    kit::SetTestClock(1000 + 100 * frame);
    const auto picture = kittest::Composed(surface);
    EXPECT_EQ(picture.At(35, 17), kPairColor[frame / 2]) << "frame " << frame;
    // The marker block keeps the picture's orientation: top-left, 4 x 2.
    EXPECT_EQ(picture.At(20, 10), kYellow) << "frame " << frame;
    // (23, 11) is the marker's last pixel. (24, 11) and (23, 12) lie just past it, on the right
    // and below.
    EXPECT_EQ(picture.At(23, 11), kYellow) << "frame " << frame;
    EXPECT_EQ(picture.At(24, 11), kPairColor[frame / 2]) << "frame " << frame;
    EXPECT_EQ(picture.At(23, 12), kPairColor[frame / 2]) << "frame " << frame;
    EXPECT_EQ(picture.At(19, 10), 0u);
    EXPECT_EQ(picture.At(36, 17), 0u);
  }
}

TEST_F(Players, TracksAndFilesRefuseWhatTheyCannotGive) {
  OTRACK second = 0;
  // A player that already has a track refuses a second one. Stream 1 does not exist, a null output
  // pointer is refused, and the clip has no sound for avSetData.
  EXPECT_EQ(avAddVideoTrack(player, file, 0, &second), KIT_ERR_BAD_STATE);
  KOBJECT other = 0;
  ASSERT_EQ(avCreate(&other), KIT_OK);
  EXPECT_EQ(avAddVideoTrack(other, file, 1, &second), OSP_ERR_NO_STREAM);
  EXPECT_EQ(avAddVideoTrack(other, file, 0, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(avSetData(other, file, 0, 0), OSP_ERR_NO_STREAM) << "the clip has no sound";
  // `other` has neither a destination nor a track, and preparing it is a state error.
  EXPECT_EQ(objPrepare(other), KIT_ERR_BAD_STATE);

  OFILE empty = 0;
  ASSERT_EQ(hfilCreate(&empty), KIT_OK);
  // A created but unloaded file is refused. Both failed loads keep it unloaded, each with its own
  // code.
  EXPECT_EQ(avAddVideoTrack(other, empty, 0, &second), OSP_ERR_NOT_LOADED);
  EXPECT_EQ(avSetData(other, empty, 0, 0), OSP_ERR_NOT_LOADED);
  EXPECT_EQ(hfilLoad(empty, kittest::TempPath("absent.avi").c_str()), KIT_ERR_FILE_OPEN);
  EXPECT_EQ(hfilLoad(empty, Fixture("silent.avi").c_str()), KIT_ERR_FILE_FORMAT);
  EXPECT_EQ(avAddVideoTrack(other, empty, 0, &second), OSP_ERR_NOT_LOADED);

  OFILE sound = 0;
  ASSERT_EQ(hfilCreate(&sound), KIT_OK);
  ASSERT_EQ(hfilLoad(sound, Fixture("tone.wav").c_str()), KIT_OK);
  EXPECT_EQ(avAddVideoTrack(other, sound, 0, &second), OSP_ERR_NO_STREAM);
  // Every refused call leaves the output handle at 0.
  EXPECT_EQ(second, 0u);
}

TEST_F(Players, ContentOutlivesTheFileHandleAndTheTrackGoesWithItsPlayer) {
  // Deleting the file handle leaves the track usable. Deleting the player ends the track, and a
  // second delete sees a dead handle.
  ASSERT_EQ(hfilDelete(file), KIT_OK);
  int32_t width = 0;
  EXPECT_EQ(vidGetInfo(track, OSP_INFO_WIDTH, &width), KIT_OK);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(avPlay(player, 1, 0, 0), KIT_OK);
  ASSERT_EQ(avDelete(player), KIT_OK);
  EXPECT_EQ(vidGetInfo(track, OSP_INFO_WIDTH, &width), KIT_ERR_BAD_HANDLE);
  EXPECT_EQ(avDelete(player), KIT_ERR_BAD_HANDLE);
}

}  // namespace
