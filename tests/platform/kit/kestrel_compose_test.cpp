// Composition of a surface: draw orders, positions, clipping, destinations, the color table
// effect, and binding to a window.
#include "kit_test_support.h"

namespace {

using kittest::Composed;
using kittest::SolidBitmap;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

class Compose : public testing::Test {
 protected:
  void SetUp() override {
    kittest::UseHeadlessDrivers();
    // Every test in this fixture starts on a 40 x 30 surface with default flags, after headless
    // drivers are chosen.
    ASSERT_EQ(srfCreate(40, 30, KSRF_DEFAULT, &surface), KIT_OK);
  }

  // A background of one color, w x h, placed on the surface.
  KOBJECT AddBackground(std::uint32_t color, int w, int h, int x, int y, int order) {
    KOBJECT background = 0;
    EXPECT_EQ(bkgCreate(&background), KIT_OK);
    EXPECT_EQ(bkgSetData(background, SolidBitmap(w, h, color)), KIT_OK);
    EXPECT_EQ(objSetDestination(background, surface), KIT_OK);
    EXPECT_EQ(objSetPosition(background, x, y), KIT_OK);
    EXPECT_EQ(objSetDrawOrder(background, order), KIT_OK);
    // objPrepare comes last because it refuses an object that lacks a destination or bitmap data
    // (see the tests below). Drawing does not depend on it, since a background that was never
    // prepared still appears.
    EXPECT_EQ(objPrepare(background), KIT_OK);
    return background;
  }

  KSURFACE surface = 0;
};

TEST_F(Compose, EmptySurfaceIsBlack) {
  // Composed renders the surface's objects into a frame. With no objects, every pixel is 0.
  const auto frame = Composed(surface);
  ASSERT_EQ(frame.width, 40);
  ASSERT_EQ(frame.height, 30);
  EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 0u), 40 * 30);
}

// Smaller draw orders are drawn in front: red (1000) is the back layer, green (100) sits on it,
// and blue (1) is in front of both.
TEST_F(Compose, LargerOrdersLieBehindSmallerOnes) {
  AddBackground(kRed, 40, 30, 0, 0, 1000);
  AddBackground(kGreen, 10, 10, 5, 5, 100);
  const KOBJECT blue = AddBackground(kBlue, 10, 10, 10, 10, 1);

  auto frame = Composed(surface);
  EXPECT_EQ(frame.At(0, 0), kRed);
  EXPECT_EQ(frame.At(4, 4), kRed);
  EXPECT_EQ(frame.At(5, 5), kGreen);  // top-left corner of the green square
  EXPECT_EQ(frame.At(9, 9), kGreen);
  // (12, 12) lies in green's 5..14 square and also in blue's 10..19 square.
  EXPECT_EQ(frame.At(12, 12), kBlue);  // overlap: blue (order 1) in front of green (100)
  EXPECT_EQ(frame.At(19, 19), kBlue);
  // (20, 20) is just past blue's 10..19 square, so the red background shows.
  EXPECT_EQ(frame.At(20, 20), kRed);

  // The order is read when the frame is composed, so changing it takes effect on the next frame
  // without calling objPrepare again. Green (100) now covers blue (200) at (12, 12), while (16,
  // 16) lies outside green.
  ASSERT_EQ(objSetDrawOrder(blue, 200), KIT_OK);  // now between red and green
  frame = Composed(surface);
  EXPECT_EQ(frame.At(12, 12), kGreen);
  EXPECT_EQ(frame.At(16, 16), kBlue);
}

TEST_F(Compose, EqualOrdersDrawInCreationOrder) {
  // The squares tie on order 7 and overlap in x 5..9. Creation order decides the tie.
  AddBackground(kRed, 10, 10, 0, 0, 7);
  AddBackground(kGreen, 10, 10, 5, 0, 7);
  const auto frame = Composed(surface);
  EXPECT_EQ(frame.At(2, 2), kRed);
  EXPECT_EQ(frame.At(7, 2), kGreen);  // the later object covers the earlier one
}

TEST_F(Compose, ObjectsPartlyOrWhollyOutsideAreClipped) {
  // Red spans x -5..4 and y -6..3, so only x 0..4 and y 0..3 are visible. Green spans 35..44 by
  // 25..34 and is cut to the surface's last 5 x 5 pixels.
  AddBackground(kRed, 10, 10, -5, -6, 3);
  AddBackground(kGreen, 10, 10, 35, 25, 2);
  // This blue square's far edges lie past the int32 range. Like the one at x -20..-11, no part of
  // it may show.
  AddBackground(kBlue, 10, 10, INT32_MAX - 3, INT32_MIN + 2, 1);
  AddBackground(kBlue, 10, 10, -20, 5, 1);
  const auto frame = Composed(surface);
  EXPECT_EQ(frame.At(0, 0), kRed);
  EXPECT_EQ(frame.At(4, 3), kRed);
  EXPECT_EQ(frame.At(5, 3), 0u);
  EXPECT_EQ(frame.At(4, 4), 0u);
  EXPECT_EQ(frame.At(35, 25), kGreen);
  EXPECT_EQ(frame.At(39, 29), kGreen);
  EXPECT_EQ(frame.At(34, 29), 0u);
  EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), kBlue), 0);
}

TEST_F(Compose, OnlyObjectsOfThisSurfaceAreDrawn) {
  KSURFACE other = 0;
  ASSERT_EQ(srfCreate(40, 30, 0, &other), KIT_OK);
  // moved is first placed on surface. It is then retargeted to other without being prepared again.
  const KOBJECT moved = AddBackground(kRed, 4, 4, 0, 0, 1);
  KOBJECT unplaced = 0;
  ASSERT_EQ(bkgCreate(&unplaced), KIT_OK);
  ASSERT_EQ(bkgSetData(unplaced, SolidBitmap(40, 30, kBlue)), KIT_OK);
  // An object without a destination cannot be prepared, and it never reaches any surface.
  EXPECT_EQ(objPrepare(unplaced), KIT_ERR_BAD_STATE) << "no destination";

  ASSERT_EQ(objSetDestination(moved, other), KIT_OK);
  EXPECT_EQ(Composed(surface).At(0, 0), 0u);
  EXPECT_EQ(Composed(other).At(0, 0), kRed);

  // Deleting its destination leaves moved with none, so objPrepare fails and the object does not
  // fall back to the first surface.
  ASSERT_EQ(srfDelete(other), KIT_OK);
  EXPECT_EQ(objPrepare(moved), KIT_ERR_BAD_STATE) << "destination deleted";
  EXPECT_EQ(Composed(surface).At(0, 0), 0u);
}

// A background needs bitmap data as well as a destination before objPrepare succeeds. Until then
// it draws nothing.
TEST_F(Compose, BackgroundWithoutBitmapIsNotReady) {
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  EXPECT_EQ(objPrepare(background), KIT_ERR_BAD_STATE);
  EXPECT_EQ(Composed(surface).At(0, 0), 0u);
}

TEST_F(Compose, BackgroundShowsLaterLoadsAndOutlivesItsBitmapHandle) {
  MBITMAP bitmap = 0;
  ASSERT_EQ(hbmpCreate(4, 4, 0, &bitmap), KIT_OK);
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  // The background follows the bitmap's later contents instead of a snapshot taken at bkgSetData.
  // It is drawn without ever calling objPrepare.
  ASSERT_EQ(bkgSetData(background, bitmap), KIT_OK);
  ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  EXPECT_EQ(Composed(surface).At(1, 1), 0u);  // index 0 of an all-black palette

  const std::string path = kittest::TempPath("later.bmp");
  // A 4 x 4 8-bit picture in which every pixel is index 2, and palette entry 2 is green.
  kittest::WriteBmp(path, 4, 4, 8, std::vector<std::uint32_t>(16, 2), {0, 0, kGreen});
  ASSERT_EQ(hbmpLoad(bitmap, 0, 0, path.c_str(), 0, 0, 0, 0), KIT_OK);
  EXPECT_EQ(Composed(surface).At(1, 1), kGreen);
  // After the bitmap handle is deleted, the background still draws the loaded green pixels.
  ASSERT_EQ(hbmpDelete(bitmap), KIT_OK);
  EXPECT_EQ(Composed(surface).At(3, 3), kGreen);
  std::remove(path.c_str());
}

// Four columns of colors: pure red, dark red, near blue, gray.
class ColorTable : public Compose {
 protected:
  void SetUp() override {
    Compose::SetUp();
    const std::string path = kittest::TempPath("columns.bmp");
    std::vector<std::uint32_t> pixels(40 * 30);
    // The index equals the column band: x 0..9 gives 0, 10..19 gives 1, 20..29 gives 2, and 30..39
    // gives 3. Each band takes the matching palette color.
    for (int i = 0; i < 40 * 30; ++i) pixels[i] = (i % 40) / 10;
    kittest::WriteBmp(path, 40, 30, 8, pixels, {0xF00A0A, 0x640000, 0x0A0AC8, 0x808080});
    MBITMAP bitmap = 0;
    ASSERT_EQ(hbmpCreate(40, 30, 0, &bitmap), KIT_OK);
    ASSERT_EQ(hbmpLoad(bitmap, 0, 0, path.c_str(), 0, 0, 0, 0), KIT_OK);
    std::remove(path.c_str());
    KOBJECT background = 0;
    ASSERT_EQ(bkgCreate(&background), KIT_OK);
    ASSERT_EQ(bkgSetData(background, bitmap), KIT_OK);
    ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  }
  // Zero-initialized, so every entry a test does not set is a black candidate.
  KCLUTENTRY table[KCLUT_ENTRIES] = {};
};

TEST_F(ColorTable, MapsEachPixelOntoTheNearestEntry) {
  // Each column maps to its nearest entry. 240,10,10 goes to entry 1, giving 0xFF0000. 10,10,200
  // goes to entry 2, giving 0x0000FA. Gray 128 goes to entry 5 (off by 8, 2 and 12), giving
  // 0x78828C.
  table[1] = {255, 0, 0, 1};
  table[2] = {0, 0, 250, 2};
  table[3] = {90, 0, 0, 3};   // 100,0,0 is 10 away from both this entry ...
  table[4] = {110, 0, 0, 4};  // ... and this one: the lower index wins
  table[5] = {120, 130, 140, 5};
  int32_t effectId = 0;
  ASSERT_EQ(objApplyEffect(surface, FX_MAP_CLUT8, table, &effectId), KIT_OK);
  // A successful apply writes a nonzero identifier to the out-parameter.
  EXPECT_NE(effectId, 0);
  const auto frame = Composed(surface);
  EXPECT_EQ(frame.At(0, 0), 0xFF0000u);
  // (15, 7) is in the 100,0,0 column. It ties between entries 3 and 4, and entry 3 wins, giving
  // red 90, that is 0x5A0000.
  EXPECT_EQ(frame.At(15, 7), 0x5A0000u);
  EXPECT_EQ(frame.At(25, 29), 0x0000FAu);
  EXPECT_EQ(frame.At(39, 0), 0x78828Cu);
}

TEST_F(ColorTable, ZeroEntriesAreBlackCandidatesAndANewTableReplacesTheOld) {
  table[1] = {255, 255, 255, 1};  // entries 0 and 2..255 stay zero: black
  // A null identifier out-parameter is accepted.
  ASSERT_EQ(objApplyEffect(surface, FX_MAP_CLUT8, table, nullptr), KIT_OK);
  auto frame = Composed(surface);
  EXPECT_EQ(frame.At(0, 0), 0u);          // 240,10,10 is nearer black than white
  EXPECT_EQ(frame.At(35, 0), 0xFFFFFFu);  // 128 gray: nearer white by a hair

  KCLUTENTRY other[KCLUT_ENTRIES] = {};
  other[7] = {0, 255, 0, 7};
  // The second table replaces the first entirely. White is no longer a candidate, so the gray
  // column turns green.
  ASSERT_EQ(objApplyEffect(surface, FX_MAP_CLUT8, other, nullptr), KIT_OK);
  frame = Composed(surface);
  EXPECT_EQ(frame.At(35, 0), 0x00FF00u);  // gray is nearer green than black
  EXPECT_EQ(frame.At(0, 0), 0u);
}

TEST_F(ColorTable, TheTableIsCopiedWhenApplied) {
  table[0] = {0, 0, 255, 0};
  ASSERT_EQ(objApplyEffect(surface, FX_MAP_CLUT8, table, nullptr), KIT_OK);
  table[0] = {255, 0, 0, 0};  // the caller's later changes do not reach the surface
  const auto frame = Composed(surface);
  // The surface uses the table as it was when applied. Had it read the caller's array at draw
  // time, (25, 0) would be black and (0, 0) red.
  EXPECT_EQ(frame.At(25, 0), 0x0000FFu);
  EXPECT_EQ(frame.At(0, 0), 0u);
}

TEST_F(ColorTable, UnknownEffectsAndObjectsOtherThanSurfacesAreUnsupported) {
  KEFFECTID unknown = FX_MAP_CLUT8;
  // Flipping one bit in the last byte of data4 makes the identifier unknown.
  unknown.data4[7] ^= 1;
  EXPECT_EQ(objApplyEffect(surface, unknown, table, nullptr), KIT_ERR_UNSUPPORTED);
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  // A live background is refused with KIT_ERR_UNSUPPORTED rather than KIT_ERR_BAD_HANDLE. Only
  // surfaces take effects.
  EXPECT_EQ(objApplyEffect(background, FX_MAP_CLUT8, table, nullptr), KIT_ERR_UNSUPPORTED);
  EXPECT_EQ(Composed(surface).At(0, 0), 0xF00A0Au) << "no effect was applied";
}

// srfDraw requires a bound window. A null handle or a pointer that is not a window of the layer is
// refused, and the surface stays unbound.
TEST(SurfaceWindow, DrawingNeedsALiveWindow) {
  kittest::UseHeadlessDrivers();
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(16, 16, 0, &surface), KIT_OK);
  EXPECT_EQ(srfDraw(surface), KIT_ERR_NO_WINDOW) << "not bound";
  EXPECT_EQ(srfSetDestWindow(surface, nullptr), KIT_ERR_NO_WINDOW);
  int notAWindow = 0;
  EXPECT_EQ(srfSetDestWindow(surface, reinterpret_cast<HWND>(&notAWindow)), KIT_ERR_NO_WINDOW);
  EXPECT_EQ(srfDraw(surface), KIT_ERR_NO_WINDOW);
}

TEST(Bitmaps, LoadCopiesTheRequestedRectangleAndRefusesWhatIsNotAn8BitBmp) {
  kittest::UseHeadlessDrivers();
  // 4 x 3 picture, index = 1 + x + 4 y, palette entry i = gray i.
  std::vector<std::uint32_t> indices(12), palette(16);
  // Index 1 + x + 4y maps to gray index * 0x010101, so every pixel's value shows which picture
  // pixel it came from.
  for (int i = 0; i < 12; ++i) indices[i] = 1 + i;
  for (int i = 0; i < 16; ++i) palette[i] = std::uint32_t(i) * 0x010101;
  const std::string path = kittest::TempPath("rect.bmp");
  kittest::WriteBmp(path, 4, 3, 8, indices, palette);

  MBITMAP bitmap = 0;
  ASSERT_EQ(hbmpCreate(5, 5, 0, &bitmap), KIT_OK);
  // Source (1, 1), 2 x 5 (cut to 2 x 2 by the picture), to (3, 4) (cut to 2 x 1 by the bitmap).
  ASSERT_EQ(hbmpLoad(bitmap, 3, 4, path.c_str(), 1, 1, 2, 5), KIT_OK);
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(5, 5, 0, &surface), KIT_OK);
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  ASSERT_EQ(bkgSetData(background, bitmap), KIT_OK);
  ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  const auto frame = Composed(surface);
  EXPECT_EQ(frame.At(3, 4), 6u * 0x010101);  // picture (1, 1): index 1 + 1 + 4
  EXPECT_EQ(frame.At(4, 4), 7u * 0x010101);
  // Pixels outside the copied 2 x 1 block stay index 0, which is black in this palette.
  EXPECT_EQ(frame.At(2, 4), 0u);
  EXPECT_EQ(frame.At(3, 3), 0u);

  // Zero width and height take the whole picture, as the other tests show. A negative destination
  // x or a negative width is refused.
  EXPECT_EQ(hbmpLoad(bitmap, -1, 0, path.c_str(), 0, 0, 0, 0), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpLoad(bitmap, 0, 0, path.c_str(), 0, 0, -2, 0), KIT_ERR_BAD_ARGUMENT);
  EXPECT_EQ(hbmpLoad(bitmap, 0, 0, kittest::TempPath("absent.bmp").c_str(), 0, 0, 0, 0),
            KIT_ERR_FILE_OPEN);
  const std::string deep = kittest::TempPath("deep.bmp");
  kittest::WriteBmp(deep, 2, 2, 24, {kRed, kRed, kRed, kRed});
  // A 24-bit file gets the library's own not-8-bit code rather than KIT_ERR_FILE_FORMAT.
  EXPECT_EQ(hbmpLoad(bitmap, 0, 0, deep.c_str(), 0, 0, 0, 0), MRL_ERR_NOT_8BIT);
  const std::string junk = kittest::TempPath("junk.bmp");
  // The file starts with the two signature bytes but has no valid header after them.
  std::ofstream(junk) << "BM not really a bitmap";
  EXPECT_EQ(hbmpLoad(bitmap, 0, 0, junk.c_str(), 0, 0, 0, 0), KIT_ERR_FILE_FORMAT);
  // None of the four failed loads touched the 2 x 1 block copied earlier.
  EXPECT_EQ(Composed(surface).At(3, 4), 6u * 0x010101) << "failed loads change nothing";
  for (const auto& p : {path, deep, junk}) std::remove(p.c_str());
}

}  // namespace
