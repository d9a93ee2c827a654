// A surface bound to a real window of the Win32 layer (SDL dummy video): srfDraw presents the
// composed frame in the client area, and stops once the window is gone.
#include "kit_test_support.h"
#include "win32_layer.h"

namespace {

// Leaves every message to the default window procedure. The tests need only a live window.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class SurfaceInWindow : public testing::Test {
 protected:
  void SetUp() override {
    kittest::UseHeadlessDrivers();
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "KitSurfaceTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // The outer size is the 64 x 48 client area plus border, frame and caption, so the client area
    // matches the 64 x 48 surface drawn below.
    const int outerWidth = 2 * GetSystemMetrics(SM_CXBORDER) + GetSystemMetrics(SM_CXFRAME) + 64;
    const int outerHeight = 2 * GetSystemMetrics(SM_CYBORDER) + GetSystemMetrics(SM_CYFRAME) +
                            GetSystemMetrics(SM_CYCAPTION) + 48;
    window = CreateWindowExA(0, "KitSurfaceTest", "Surface", WS_CAPTION | WS_SYSMENU, 0, 0,
                             outerWidth, outerHeight, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { win32::ShutdownLayer(); }

  // The client pixel at (x, y) as 0x00RRGGBB.
  std::uint32_t ClientPixel(int x, int y) {
    SDL_Renderer* renderer = win32::RendererOf(window);
    EXPECT_NE(renderer, nullptr);
    // With no renderer the EXPECT above has already failed. The returned value only keeps the
    // pixel comparisons from passing by chance.
    if (!renderer) return 0xDEADBEEF;
    std::uint32_t pixel = 0;
    const SDL_Rect rect{x, y, 1, 1};
    // One pixel is read in RGB888, whose top byte is unused, so the mask keeps just red, green and
    // blue.
    EXPECT_EQ(SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_RGB888, &pixel, 4), 0);
    return pixel & 0xFFFFFF;
  }

  HWND window = nullptr;
};

TEST_F(SurfaceInWindow, DrawPresentsTheComposedFrame) {
  KSURFACE surface = 0;
  ASSERT_EQ(srfCreate(64, 48, 0, &surface), KIT_OK);
  KOBJECT background = 0;
  ASSERT_EQ(bkgCreate(&background), KIT_OK);
  ASSERT_EQ(bkgSetData(background, kittest::SolidBitmap(16, 8, 0x3366CC)), KIT_OK);
  ASSERT_EQ(objSetDestination(background, surface), KIT_OK);
  ASSERT_EQ(objSetPosition(background, 20, 30), KIT_OK);
  ASSERT_EQ(srfSetDestWindow(surface, window), KIT_OK);
  ASSERT_EQ(srfDraw(surface), KIT_OK);
  EXPECT_EQ(ClientPixel(20, 30), 0x3366CCu);
  // (35, 37) is the last pixel of the 16 x 8 block placed at (20, 30): 20 + 15 and 30 + 7. (19,
  // 30) lies just left of the block.
  EXPECT_EQ(ClientPixel(35, 37), 0x3366CCu);
  EXPECT_EQ(ClientPixel(19, 30), 0u);

  KCLUTENTRY table[KCLUT_ENTRIES] = {};
  table[9] = {50, 100, 200, 9};
  ASSERT_EQ(objApplyEffect(surface, FX_MAP_CLUT8, table, nullptr), KIT_OK);
  ASSERT_EQ(srfDraw(surface), KIT_OK);
  // The block's 51,102,204 maps to the table's only non-black entry, 50,100,200, so the window
  // shows 0x3264C8.
  EXPECT_EQ(ClientPixel(20, 30), 0x3264C8u) << "the mapped output is what is shown";

  ASSERT_TRUE(DestroyWindow(window));
  // Once the window is destroyed, both drawing and rebinding to the dead handle are refused.
  EXPECT_EQ(srfDraw(surface), KIT_ERR_NO_WINDOW);
  EXPECT_EQ(srfSetDestWindow(surface, window), KIT_ERR_NO_WINDOW);
}

}  // namespace
