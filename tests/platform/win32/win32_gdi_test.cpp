// Stock font and text metrics, logical palettes, device contexts, icons and message box layouts.
#include <vector>

#include "win32_test_support.h"

namespace win32_test {
namespace {

using GdiTest = Win32Test;

// The screen context starts with SYSTEM_FONT selected, so selecting the fixed font must hand that
// stock font back as the previous one; putting it back then returns the fixed font, which shows
// the first selection took effect.
TEST_F(GdiTest, TextMetricsOfTheStockFixedFontComeFromTheFontFile) {
  const HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const HGDIOBJ fixed = GetStockObject(ANSI_FIXED_FONT);
  ASSERT_NE(fixed, nullptr);
  const HGDIOBJ previous = SelectObject(dc, fixed);
  EXPECT_EQ(previous, GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(SelectObject(dc, previous), fixed);
  // The screen's context is released with a null window, and that release counts as one.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);

  // TTF is initialized only when the layer has not already done it, so the test never initializes
  // it twice.
  ASSERT_TRUE(TTF_WasInit() != 0 || TTF_Init() == 0);
  TTF_Font* font = TTF_OpenFont(win32::kFixedFontPath, win32::kFixedFontSize);
  ASSERT_NE(font, nullptr);
  int advance = 0;
  ASSERT_EQ(TTF_GlyphMetrics(font, 'W', nullptr, nullptr, nullptr, nullptr, &advance), 0);
  EXPECT_EQ(tm.tmHeight, TTF_FontHeight(font));
  EXPECT_EQ(tm.tmAscent, TTF_FontAscent(font));
  // TTF reports the descent as a negative offset below the baseline, while tmDescent is a positive
  // distance.
  EXPECT_EQ(tm.tmDescent, -TTF_FontDescent(font));
  // This pins the external leading to max(lineSkip - height, 0): with a line skip of 16 and a
  // height of 15 it is 1, and with a line skip of 14 it is 0.
  EXPECT_EQ(tm.tmHeight + tm.tmExternalLeading, std::max(TTF_FontLineSkip(font), tm.tmHeight));
  EXPECT_EQ(tm.tmAveCharWidth, advance);  // monospaced: 'x' and 'W' advance alike
  // In Win32 this bit is inverted: a clear TMPF_FIXED_PITCH marks a fixed-pitch font.
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  TTF_CloseFont(font);
  // A usable line height for buttons: between 12 and 24 pixels.
  EXPECT_GE(tm.tmHeight + tm.tmExternalLeading, 12);
  EXPECT_LE(tm.tmHeight + tm.tmExternalLeading, 24);
}

TEST_F(GdiTest, DeviceContextsBelongToTheirWindow) {
  const HWND main = CreateMain(100, 100);
  const HDC dc = GetDC(main);
  ASSERT_NE(dc, nullptr);
  // A window's context can only be released together with that window; a null window means the
  // screen.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // not the screen's
  EXPECT_EQ(ReleaseDC(main, dc), 1);
  EXPECT_EQ(ReleaseDC(main, dc), 0);  // already released
  TEXTMETRICA tm;
  tm.tmHeight = 99;
  // Once released, the handle is dead: GetTextMetricsA fails, zeroes the structure it was given,
  // and SelectObject returns null.
  EXPECT_FALSE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 0);
  EXPECT_EQ(SelectObject(dc, GetStockObject(ANSI_FIXED_FONT)), nullptr);
  // Only fonts are selected with SelectObject.
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, GetStockObject(WHITE_BRUSH)), nullptr);
  // Stock indices the layer does not supply give null.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// A logical palette of `count` entries with entry i = (i, 255 - i, i / 2).
std::vector<unsigned char> MakeLogicalPalette(int count, WORD version = 0x300) {
  // The buffer holds the 4-byte header (version and count), room for 256 four-byte entries and 4
  // spare bytes; only the first min(count, 256) entries are written, so a count of 257 claims more
  // entries than are filled.
  std::vector<unsigned char> buffer(4 + 4 * 256 + 4, 0);
  auto* pal = reinterpret_cast<LOGPALETTE*>(buffer.data());
  pal->palVersion = version;
  pal->palNumEntries = static_cast<WORD>(count);
  for (int i = 0; i < count && i < 256; ++i) {
    // Each entry is red, green, blue and flags at offset 4 + 4 * i; entry 10, for example, is (10,
    // 245, 5) with zero flags.
    unsigned char* e = buffer.data() + 4 + 4 * i;
    e[0] = static_cast<unsigned char>(i);
    e[1] = static_cast<unsigned char>(255 - i);
    e[2] = static_cast<unsigned char>(i / 2);
  }
  return buffer;
}

TEST_F(GdiTest, LogicalPalettesAreCheckedSelectedAndRealized) {
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
  // Only the default version 0x300 is accepted; 0x200 is refused, and so are 0 and 257 entries.
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(MakeLogicalPalette(16, 0x200).data())),
            nullptr);
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(MakeLogicalPalette(0).data())), nullptr);
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(MakeLogicalPalette(257).data())), nullptr);

  auto buffer = MakeLogicalPalette(236);
  const HPALETTE palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(buffer.data()));
  ASSERT_NE(palette, nullptr);
  const HWND main = CreateMain(100, 100);
  const HDC dc = GetDC(main);
  // The first selection into a window context returns the stock DEFAULT_PALETTE that was there
  // before.
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(dc), 236u);  // first realization maps every entry
  EXPECT_EQ(RealizePalette(dc), 0u);    // nothing new
  // UnrealizeObject clears the mapping, so the next foreground RealizePalette maps all 236 entries
  // again.
  EXPECT_TRUE(UnrealizeObject(palette));
  EXPECT_EQ(SelectPalette(dc, palette, FALSE), palette);
  EXPECT_EQ(RealizePalette(dc), 236u);  // mapped again after UnrealizeObject
  EXPECT_TRUE(UnrealizeObject(palette));
  // TRUE selects the palette as a background palette.
  EXPECT_EQ(SelectPalette(dc, palette, TRUE), palette);
  EXPECT_EQ(RealizePalette(dc), 0u);    // a background palette maps nothing
  EXPECT_FALSE(DeleteObject(palette));  // still selected
  // The stock palette is put back so that the palette is no longer selected and can be deleted.
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  EXPECT_EQ(ReleaseDC(main, dc), 1);
  EXPECT_TRUE(DeleteObject(palette));
  // After deletion the handle is unknown, so both calls fail.
  EXPECT_FALSE(UnrealizeObject(palette));
  EXPECT_FALSE(DeleteObject(palette));
}

TEST_F(GdiTest, UnknownContextsAndObjectsGiveFailureResults) {
  // These are made-up handle values, used to check the failure path of each call.
  const HDC bogus = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0xbad00));
  const HPALETTE bogusPalette = reinterpret_cast<HPALETTE>(static_cast<std::uintptr_t>(0xbad10));
  TEXTMETRICA tm;
  EXPECT_EQ(ReleaseDC(nullptr, bogus), 0);
  EXPECT_EQ(SelectObject(bogus, GetStockObject(ANSI_FIXED_FONT)), nullptr);
  EXPECT_FALSE(GetTextMetricsA(bogus, &tm));
  EXPECT_FALSE(GetTextMetricsA(nullptr, nullptr));
  // RealizePalette reports failure as GDI_ERROR rather than zero.
  EXPECT_EQ(RealizePalette(bogus), static_cast<UINT>(GDI_ERROR));
  EXPECT_EQ(SelectPalette(bogus, bogusPalette, FALSE), nullptr);
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectPalette(screen, bogusPalette, FALSE), nullptr);
  // A font handle passed as a palette is refused.
  EXPECT_EQ(
      SelectPalette(screen, reinterpret_cast<HPALETTE>(GetStockObject(ANSI_FIXED_FONT)), FALSE),
      nullptr);
  EXPECT_FALSE(UnrealizeObject(bogusPalette));
  EXPECT_FALSE(DeleteObject(bogusPalette));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(GdiTest, IconsAndTheArrowCursorLoad) {
  // Icon resources 101 and 102 load by ordinal, while a named icon gives null.
  EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(101)), nullptr);
  EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(102)), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, "NAMED"), nullptr);
  EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
  // Only the arrow cursor loads; a different cursor ordinal gives null.
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(32513)), nullptr);
}

// One expected message box layout for a given MB_ type value.
struct BoxCase {
  UINT type;
  std::vector<int> answers;  // in display order
  // The id of the button flagged as the Return key default.
  int returnKey;
  int escapeKey;  // 0: none
  // The answer the box gives when it is closed without a button being pressed.
  int closeAnswer;
  // The SDL icon flag expected among the layout's flags; with no MB_ICON bit it is INFORMATION.
  std::uint32_t icon;
};

TEST(MessageBoxLayoutTest, ButtonsAnswersAndIconsFollowTheType) {
  // MB_DEFBUTTON2 moves the Return default to the second button, while MB_DEFBUTTON3 on a
  // two-button box leaves it on the first. Abort/Retry/Ignore and Yes/No have no Escape button,
  // and closing them answers IDABORT and IDYES respectively.
  const BoxCase cases[] = {
      {MB_OK | MB_ICONWARNING | MB_TASKMODAL, {IDOK}, IDOK, IDOK, IDOK, SDL_MESSAGEBOX_WARNING},
      {MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL,
       {IDRETRY, IDCANCEL},
       IDRETRY,
       IDCANCEL,
       IDCANCEL,
       SDL_MESSAGEBOX_WARNING},
      {MB_OKCANCEL | MB_DEFBUTTON2,
       {IDOK, IDCANCEL},
       IDCANCEL,
       IDCANCEL,
       IDCANCEL,
       SDL_MESSAGEBOX_INFORMATION},
      {MB_ABORTRETRYIGNORE | MB_ICONHAND,
       {IDABORT, IDRETRY, IDIGNORE},
       IDABORT,
       0,
       IDABORT,
       SDL_MESSAGEBOX_ERROR},
      {MB_YESNOCANCEL | MB_ICONINFORMATION,
       {IDYES, IDNO, IDCANCEL},
       IDYES,
       IDCANCEL,
       IDCANCEL,
       SDL_MESSAGEBOX_INFORMATION},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, 0, IDYES, SDL_MESSAGEBOX_INFORMATION},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.type);
    const win32::MessageBoxLayout layout = win32::LayoutMessageBox(c.type);
    ASSERT_TRUE(layout.valid);
    ASSERT_EQ(layout.buttons.size(), c.answers.size());
    // Both keys start at 0, so a layout with no flagged button matches an expected 0; if several
    // buttons carry the same flag, the last one wins.
    int returnKey = 0, escapeKey = 0;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      EXPECT_EQ(layout.buttons[i].buttonid, c.answers[i]);
      if (layout.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) {
        returnKey = layout.buttons[i].buttonid;
      }
      if (layout.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) {
        escapeKey = layout.buttons[i].buttonid;
      }
    }
    EXPECT_EQ(returnKey, c.returnKey);
    EXPECT_EQ(escapeKey, c.escapeKey);
    EXPECT_EQ(layout.closeAnswer, c.closeAnswer);
    EXPECT_EQ(
        layout.flags & (SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_INFORMATION),
        c.icon);
  }
  EXPECT_STREQ(win32::LayoutMessageBox(MB_RETRYCANCEL).buttons[0].text, "Retry");
  // A type value with no layout is reported as invalid instead of falling back to a default.
  EXPECT_FALSE(win32::LayoutMessageBox(6).valid);
}

TEST_F(Win32Test, MessageBoxOfAnUnknownTypeShowsNothingAndAnswersZero) {
  // A type the layer cannot lay out shows no box and returns 0.
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", 7), 0);
}

}  // namespace
}  // namespace win32_test
