// Handle tables: every call refuses unknown, deleted and wrong-kind handles with an error code.
#include <functional>
#include <set>

#include "kit_test_support.h"

namespace {

using kittest::Fixture;

// The kind the handle under test must be. Background is its own kind even though it shares KOBJECT
// with Player.
enum class Want { Surface, Timer, Bitmap, Background, File, Player, Track };

// Live objects of every kind, for the arguments a case does not test.
struct World {
  KSURFACE surface = 0;
  KTIMER timer = 0;
  MBITMAP bitmap = 0;
  KOBJECT background = 0;
  OFILE file = 0;
  KOBJECT player = 0;
  OTRACK track = 0;

  // Creates one live object of each kind. The track needs the colors.avi fixture loaded into the
  // file and added to the player, so all three stay alive together.
  World() {
    EXPECT_EQ(srfCreate(64, 32, 0, &surface), KIT_OK);
    EXPECT_EQ(timerCreate(10, &timer), KIT_OK);
    EXPECT_EQ(hbmpCreate(4, 4, 0, &bitmap), KIT_OK);
    EXPECT_EQ(bkgCreate(&background), KIT_OK);
    EXPECT_EQ(hfilCreate(&file), KIT_OK);
    EXPECT_EQ(hfilLoad(file, Fixture("colors.avi").c_str()), KIT_OK);
    EXPECT_EQ(avCreate(&player), KIT_OK);
    EXPECT_EQ(avAddVideoTrack(player, file, 0, &track), KIT_OK);
  }

  // A live handle of a kind other than `want`.
  std::uint32_t OtherThan(Want want) const { return want == Want::Timer ? surface : timer; }

  // A handle of kind `want` that existed and was deleted.
  static std::uint32_t Deleted(Want want) {
    std::uint32_t handle = 0;
    switch (want) {
      case Want::Surface:
        // Each case creates an object and deletes it at once, so the returned value was issued and
        // is now dead.
        EXPECT_EQ(srfCreate(8, 8, 0, &handle), KIT_OK);
        EXPECT_EQ(srfDelete(handle), KIT_OK);
        break;
      case Want::Timer:
        EXPECT_EQ(timerCreate(10, &handle), KIT_OK);
        EXPECT_EQ(timerDelete(handle), KIT_OK);
        break;
      case Want::Bitmap:
        EXPECT_EQ(hbmpCreate(2, 2, 0, &handle), KIT_OK);
        EXPECT_EQ(hbmpDelete(handle), KIT_OK);
        break;
      case Want::File:
        EXPECT_EQ(hfilCreate(&handle), KIT_OK);
        EXPECT_EQ(hfilDelete(handle), KIT_OK);
        break;
      case Want::Background:  // backgrounds have no delete call: a deleted player stands in
      case Want::Player:
        EXPECT_EQ(avCreate(&handle), KIT_OK);
        EXPECT_EQ(avDelete(handle), KIT_OK);
        break;
      // The track dies with its player. The file is deleted too, so nothing made here stays alive.
      case Want::Track: {
        OFILE file = 0;
        KOBJECT player = 0;
        EXPECT_EQ(hfilCreate(&file), KIT_OK);
        EXPECT_EQ(hfilLoad(file, Fixture("colors.avi").c_str()), KIT_OK);
        EXPECT_EQ(avCreate(&player), KIT_OK);
        EXPECT_EQ(avAddVideoTrack(player, file, 0, &handle), KIT_OK);
        EXPECT_EQ(avDelete(player), KIT_OK);  // takes its track along
        EXPECT_EQ(hfilDelete(file), KIT_OK);
        break;
      }
    }
    return handle;
  }
};

// One checked argument of one call. The call puts the handle under test where `want` kind is
// expected and passes live World objects for the other handle arguments.
struct Case {
  const char* name;
  Want want;
  std::function<KRESULT(const World&, std::uint32_t)> call;
};

// A zeroed table, valid as input, so objApplyEffect can only fail on its handle.
const KCLUTENTRY kTable[KCLUT_ENTRIES] = {};

// Calls that take two handles appear twice, once per handle argument, each time with the other
// argument live.
const Case kCases[] = {
    {"srfSetDestWindow", Want::Surface,
     [](const World&, std::uint32_t h) { return srfSetDestWindow(h, nullptr); }},
    {"srfDraw", Want::Surface, [](const World&, std::uint32_t h) { return srfDraw(h); }},
    {"srfDelete", Want::Surface, [](const World&, std::uint32_t h) { return srfDelete(h); }},
    {"objSetDestination object", Want::Player,
     [](const World& w, std::uint32_t h) { return objSetDestination(h, w.surface); }},
    {"objSetDestination surface", Want::Surface,
     [](const World& w, std::uint32_t h) { return objSetDestination(w.player, h); }},
    {"objSetDrawOrder", Want::Player,
     [](const World&, std::uint32_t h) { return objSetDrawOrder(h, 5); }},
    {"objSetPosition", Want::Background,
     [](const World&, std::uint32_t h) { return objSetPosition(h, 1, 2); }},
    {"objPrepare", Want::Player, [](const World&, std::uint32_t h) { return objPrepare(h); }},
    {"objApplyEffect", Want::Surface,
     [](const World&, std::uint32_t h) {
       int32_t id = 0;
       return objApplyEffect(h, FX_MAP_CLUT8, kTable, &id);
     }},
    {"timerStart", Want::Timer, [](const World&, std::uint32_t h) { return timerStart(h); }},
    {"timerDelete", Want::Timer, [](const World&, std::uint32_t h) { return timerDelete(h); }},
    {"hbmpLoad", Want::Bitmap,
     [](const World&, std::uint32_t h) { return hbmpLoad(h, 0, 0, "missing.bmp", 0, 0, 0, 0); }},
    {"hbmpDelete", Want::Bitmap, [](const World&, std::uint32_t h) { return hbmpDelete(h); }},
    {"bkgSetData background", Want::Background,
     [](const World& w, std::uint32_t h) { return bkgSetData(h, w.bitmap); }},
    {"bkgSetData bitmap", Want::Bitmap,
     [](const World& w, std::uint32_t h) { return bkgSetData(w.background, h); }},
    {"hfilLoad", Want::File,
     [](const World&, std::uint32_t h) { return hfilLoad(h, Fixture("tone.wav").c_str()); }},
    {"hfilDelete", Want::File, [](const World&, std::uint32_t h) { return hfilDelete(h); }},
    {"avAddVideoTrack player", Want::Player,
     [](const World& w, std::uint32_t h) {
       OTRACK t = 0;
       return avAddVideoTrack(h, w.file, 0, &t);
     }},
    {"avAddVideoTrack file", Want::File,
     [](const World& w, std::uint32_t h) {
       OTRACK t = 0;
       return avAddVideoTrack(w.player, h, 0, &t);
     }},
    {"avSetData player", Want::Player,
     [](const World& w, std::uint32_t h) { return avSetData(h, w.file, 0, 0); }},
    {"avSetData file", Want::File,
     [](const World& w, std::uint32_t h) { return avSetData(w.player, h, 0, 0); }},
    {"avConnectTimer player", Want::Player,
     [](const World& w, std::uint32_t h) { return avConnectTimer(h, w.timer); }},
    {"avConnectTimer timer", Want::Timer,
     [](const World& w, std::uint32_t h) { return avConnectTimer(w.player, h); }},
    {"avPlay", Want::Player, [](const World&, std::uint32_t h) { return avPlay(h, 1, 0, 0); }},
    {"avGetStatus", Want::Player,
     [](const World&, std::uint32_t h) {
       int32_t v = 0;
       return avGetStatus(h, 0, &v);
     }},
    {"avDelete", Want::Player, [](const World&, std::uint32_t h) { return avDelete(h); }},
    {"vidGetInfo", Want::Track,
     [](const World&, std::uint32_t h) {
       int32_t v = 0;
       return vidGetInfo(h, OSP_INFO_WIDTH, &v);
     }},
    {"vidGetPalette", Want::Track,
     [](const World&, std::uint32_t h) {
       std::uint8_t buffer[OSP_PALETTE_BYTES];
       return vidGetPalette(h, buffer);
     }},
    {"avSetSysDefaultTimer", Want::Timer,
     [](const World&, std::uint32_t h) { return avSetSysDefaultTimer(h); }},
};

// Names the case in test listings (the default would dump its bytes).
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class BadHandles : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { kittest::UseHeadlessDrivers(); }
};

// Each case is tried with four bad handles: zero, one far beyond any issued, a deleted one of the
// right kind, and a live one of the wrong kind.
TEST_P(BadHandles, AreRefusedWithoutTouchingLiveObjects) {
  const Case& c = GetParam();
  World world;
  EXPECT_EQ(c.call(world, 0), KIT_ERR_BAD_HANDLE) << "handle 0";
  // 0xFFFFFFF0 is taken to be beyond every handle these tests create.
  EXPECT_EQ(c.call(world, 0xFFFFFFF0u), KIT_ERR_BAD_HANDLE) << "never issued";
  // Deleted makes a fresh dead handle on each run, so no other case can reuse it.
  EXPECT_EQ(c.call(world, World::Deleted(c.want)), KIT_ERR_BAD_HANDLE) << "deleted";
  // OtherThan passes the live timer for every kind except Timer, which gets the live surface.
  EXPECT_EQ(c.call(world, world.OtherThan(c.want)), KIT_ERR_BAD_HANDLE) << "wrong kind";
  // The live objects passed alongside are still usable.
  int32_t width = 0;
  // The fixture's track reports width 16. The player and surface still link, so the refused calls
  // left World intact.
  EXPECT_EQ(vidGetInfo(world.track, OSP_INFO_WIDTH, &width), KIT_OK);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(objSetDestination(world.player, world.surface), KIT_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, BadHandles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // gtest names allow no spaces, so "objSetDestination object" is listed
                           // as objSetDestination_object.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST(Handles, AreNonzeroAndUniqueAcrossTheThreeLibraries) {
  kittest::UseHeadlessDrivers();
  std::set<std::uint32_t> seen;
  // Three rounds of six creations give 18 handles across the three libraries, all nonzero and all
  // distinct.
  for (int i = 0; i < 3; ++i) {
    KSURFACE s = 0;
    KTIMER t = 0;
    MBITMAP b = 0;
    KOBJECT g = 0, p = 0;
    OFILE f = 0;
    ASSERT_EQ(srfCreate(8, 8, 0, &s), KIT_OK);
    ASSERT_EQ(timerCreate(5, &t), KIT_OK);
    ASSERT_EQ(hbmpCreate(8, 8, 0, &b), KIT_OK);
    ASSERT_EQ(bkgCreate(&g), KIT_OK);
    ASSERT_EQ(hfilCreate(&f), KIT_OK);
    ASSERT_EQ(avCreate(&p), KIT_OK);
    for (std::uint32_t h : {s, t, b, g, f, p}) {
      EXPECT_NE(h, 0u);
      EXPECT_TRUE(seen.insert(h).second) << h;
    }
    // A deleted handle is never handed out again.
    ASSERT_EQ(srfDelete(s), KIT_OK);
    // Deleting it a second time is refused like any unknown handle.
    EXPECT_EQ(srfDelete(s), KIT_ERR_BAD_HANDLE);
  }
}

TEST(Handles, NullOutParametersAndBadArgumentsAreRefused) {
  kittest::UseHeadlessDrivers();
  World world;
  int32_t value = 0;
  // Every create with a null out-parameter is refused.
  EXPECT_EQ(srfCreate(8, 8, 0, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(timerCreate(10, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpCreate(8, 8, 0, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(bkgCreate(nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hfilCreate(nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(avCreate(nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(avGetStatus(world.player, 0, nullptr), KIT_ERR_BAD_ARGUMENT);
  // Status item 99 and info item 0 are out of range.
  EXPECT_EQ(avGetStatus(world.player, 99, &value), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(vidGetInfo(world.track, 0, &value), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(vidGetInfo(world.track, 1, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(vidGetPalette(world.track, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hfilLoad(world.file, nullptr), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpLoad(world.bitmap, 0, 0, nullptr, 0, 0, 0, 0), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(objApplyEffect(world.surface, FX_MAP_CLUT8, nullptr, nullptr), KIT_ERR_BAD_ARGUMENT);

  // Sizes, periods and flags out of range.
  KSURFACE s = 0;
  // Each tuple breaks one rule: zero width, negative height, a side of KSRF_MAX_SIDE + 1, or flags
  // 1.
  for (auto [w, h, flags] :
       {std::tuple{0, 8, 0}, {8, -1, 0}, {KSRF_MAX_SIDE + 1, 8, 0}, {8, 8, 1}}) {
    EXPECT_EQ(srfCreate(w, h, flags, &s), KIT_ERR_BAD_ARGUMENT) << w << "x" << h;
  }
  // s still holds 0 after all four refusals, so no failed create wrote it.
  EXPECT_EQ(s, 0u) << "out-parameter written on failure";
  KTIMER t = 0;
  EXPECT_EQ(timerCreate(0, &t), KIT_ERR_BAD_ARGUMENT);
  // Periods must be at least 1 and at most KTIMER_MAX_PERIOD.
  EXPECT_EQ(timerCreate(KTIMER_MAX_PERIOD + 1, &t), KIT_ERR_BAD_ARGUMENT);
  MBITMAP b = 0;
  EXPECT_EQ(hbmpCreate(0, 8, 0, &b), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpCreate(8, MBMP_MAX_SIDE + 1, 0, &b), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpCreate(8, INT32_MIN, 0, &b), KIT_ERR_BAD_ARGUMENT);
  // A negative bitmap height is accepted and checked by its size, so -8 counts as 8. INT32_MIN has
  // no positive int32 size and is refused above.
  EXPECT_EQ(hbmpCreate(8, -8, 0, &b), KIT_OK) << "a top-down height counts by its size";
  // A nonzero fourth argument to avPlay is refused.
  EXPECT_EQ(avPlay(world.player, 1, 0, 1), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(avPlay(world.player, 1, 8, 0), KIT_ERR_BAD_ARGUMENT) << "start past the last frame";
  // avDestroySys accepts only 0, the value the asset tests pass.
  EXPECT_EQ(avDestroySys(1), KIT_ERR_BAD_ARGUMENT);
}

}  // namespace
