// The kit fakes: calls logged with their arguments, scripted results and out-values, the
// scripted palette and the recorded color table.
#include <gtest/gtest.h>

#include "../../../platform/marlin/marlin.h"
#include "../../../platform/osprey/osprey.h"
#include "fake_kit.h"
#include "fake_log.h"

namespace {

class FakeKit : public testing::Test {
 protected:
  // Both the call log and the kit's scripted state are cleared before each test, so each test sees
  // only its own calls and scripts, and calls[0] is always the test's first call.
  void SetUp() override {
    fake::Reset();
    fake::kit::Reset();
  }
};

TEST_F(FakeKit, LogsCallsWithArgumentsAndPaths) {
  KSURFACE surface = 0;
  MBITMAP bitmap = 0;
  ASSERT_EQ(srfCreate(640, 480, 0, &surface), KIT_OK);
  ASSERT_EQ(hbmpCreate(640, 480, 0, &bitmap), KIT_OK);
  EXPECT_NE(surface, 0u);
  // The fake hands out distinct handles across kinds, so the bitmap created second must not reuse
  // the surface's value.
  EXPECT_NE(bitmap, surface);
  ASSERT_EQ(hbmpLoad(bitmap, 0, 0, "space.bmp", 0, 0, 0, 0), KIT_OK);
  ASSERT_EQ(objSetPosition(7, -3, 9), KIT_OK);
  ASSERT_EQ(avSetSysAudioFormat(22050, 16, 2, reinterpret_cast<HWND>(0x40)), KIT_OK);

  const auto& calls = fake::Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"srfCreate", "hbmpCreate", "hbmpLoad",
                                                         "objSetPosition", "avSetSysAudioFormat"}));
  // Arguments are logged as 64-bit integers in call order, and out-pointers are left out:
  // srfCreate(640, 480, 0, &surface) logs just {640, 480, 0}.
  EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{640, 480, 0}));
  // hbmpLoad's path goes to the text field, not args, so its seven numeric arguments are the
  // bitmap handle followed by six zeros.
  EXPECT_EQ(calls[2].args, (std::vector<std::int64_t>{bitmap, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(calls[2].text, "space.bmp");
  EXPECT_EQ(calls[3].args, (std::vector<std::int64_t>{7, -3, 9}));
  // A window handle is logged as its integer value, here 0x40.
  EXPECT_EQ(calls[4].args, (std::vector<std::int64_t>{22050, 16, 2, 0x40}));
}

TEST_F(FakeKit, ScriptedResultsAndValuesGoWithTheNumberedCall) {
  // The number counts calls to that name from 1: the first avGetStatus is unscripted and returns
  // KIT_OK with 0, the second fails and writes 77, the third succeeds and writes 1.
  fake::ScriptResult("avGetStatus", 2, OSP_ERR_NOTHING_TO_PLAY);
  fake::ScriptValue("avGetStatus", 2, 77);
  fake::ScriptValue("avGetStatus", 3, 1);
  // An Always script applies to every call of the name, whatever the track and item arguments are.
  fake::ScriptValueAlways("vidGetInfo", 241);
  int32_t value = -1;
  EXPECT_EQ(avGetStatus(5, 0, &value), KIT_OK);
  // An unscripted call still writes its out-value, replacing the -1 with 0.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(avGetStatus(5, 0, &value), OSP_ERR_NOTHING_TO_PLAY);
  EXPECT_EQ(value, 77) << "the value goes out with a failure code too";
  EXPECT_EQ(avGetStatus(5, 0, &value), KIT_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(vidGetInfo(9, 3, &value), KIT_OK);
  EXPECT_EQ(value, 241);

  // ScriptResultAlways returns the same code from every call of the name, not just the first one.
  fake::ScriptResultAlways("timerStart", -5);
  EXPECT_EQ(timerStart(1), -5);
  EXPECT_EQ(timerStart(1), -5);
  KTIMER timer = 0;
  // The scripted value for timerCreate's first call lands in its handle out-parameter.
  fake::ScriptValue("timerCreate", 1, 0x5000);
  EXPECT_EQ(timerCreate(15, &timer), KIT_OK);
  EXPECT_EQ(timer, 0x5000u);
}

TEST_F(FakeKit, TrackInformationHasUsableDefaults) {
  int32_t value = 0;
  // These values are what the fake returns for items 1 to 4 with nothing scripted; item 4 gives 0.
  for (auto [item, want] : {std::pair{1, 67}, {2, 160}, {3, 120}, {4, 0}}) {
    ASSERT_EQ(vidGetInfo(3, item, &value), KIT_OK);
    EXPECT_EQ(value, want) << item;
  }
}

TEST_F(FakeKit, PaletteIsWrittenAsScripted) {
  std::uint8_t buffer[OSP_PALETTE_BYTES];
  ASSERT_EQ(vidGetPalette(3, buffer), KIT_OK);
  // The buffer starts with two little-endian 16-bit values, 0x300 and the entry count. Entries
  // follow from offset 4 at four bytes each, and default entry i has i in its first byte and 0 in
  // its fourth.
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 0x300);
  EXPECT_EQ(buffer[2] | buffer[3] << 8, 256);
  EXPECT_EQ(buffer[4 + 4 * 200], 200);  // default: gray ramp
  EXPECT_EQ(buffer[7 + 4 * 200], 0);

  // The header count comes from the first argument, 2, yet all three listed colors are written,
  // each 0xRRGGBB split into red, green and blue bytes and a zero fourth byte.
  fake::kit::ScriptPalette(2, {0x102030, 0x405060, 0x708090});
  // Filling with 0xCC first shows that the zeros after the scripted colors are written by the
  // call, not left over in the buffer.
  std::fill(std::begin(buffer), std::end(buffer), 0xCC);
  ASSERT_EQ(vidGetPalette(3, buffer), KIT_OK);
  EXPECT_EQ(buffer[2] | buffer[3] << 8, 2);
  const std::uint8_t first[] = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 0};
  EXPECT_TRUE(std::equal(std::begin(first), std::end(first), buffer + 4));
  EXPECT_EQ(buffer[4 + 4 * 3], 0) << "entries past the scripted colors are zero";
}

TEST_F(FakeKit, EffectCallRecordsTheIdentifierAndCopiesTheTable) {
  KCLUTENTRY table[KCLUT_ENTRIES] = {};
  table[3] = {1, 2, 3, 3};
  int32_t scratch = 0;
  // The second logged argument records whether the identifier matched FX_MAP_CLUT8 (1) or not (0).
  // The table and the out-pointer are not logged.
  ASSERT_EQ(objApplyEffect(11, FX_MAP_CLUT8, table, &scratch), KIT_OK);
  KEFFECTID other = FX_MAP_CLUT8;
  other.data1 ^= 1;
  ASSERT_EQ(objApplyEffect(11, other, table, &scratch), KIT_OK);
  EXPECT_EQ(fake::Calls()[0].args, (std::vector<std::int64_t>{11, 1}));
  EXPECT_EQ(fake::Calls()[1].args, (std::vector<std::int64_t>{11, 0}));
  // Changing the caller's array after the call does not reach the recorded table, so the fake
  // keeps its own copy of all KCLUT_ENTRIES entries.
  table[3].red = 99;
  const auto& recorded = fake::kit::LastEffectTable();
  ASSERT_EQ(recorded.size(), std::size_t(KCLUT_ENTRIES));
  EXPECT_EQ(recorded[3].red, 1);
  EXPECT_EQ(recorded[3].blue, 3);
}

}  // namespace
