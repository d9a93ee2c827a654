// Device contexts, stock objects, the fixed font and its metrics, logical palettes, system
// metrics, icons and cursors.
#include <algorithm>
#include <array>
#include <cstddef>
#include <map>

#include "win32_layer.h"

namespace win32 {
namespace {

// Tells the object kinds apart: SelectObject accepts only fonts, SelectPalette only palettes, and
// BrushColor only brushes.
enum class GdiKind { kBrush, kFont, kPalette };

// One record serves every kind. Brushes use color and paints, and palettes use entries and
// realized. Fonts carry nothing here, because GetTextMetricsA measures FixedFont whatever font is
// selected.
struct GdiObject {
  GdiKind kind = GdiKind::kBrush;
  // DeleteObject reports success for a stock object without erasing it, and UnrealizeObject leaves
  // a stock palette realized.
  bool stock = false;
  SDL_Color color{0, 0, 0, 255};
  bool paints = true;  // false for NULL_BRUSH
  std::vector<PALETTEENTRY> entries;
  // RealizePalette sets this and UnrealizeObject clears it. While it is set, RealizePalette
  // reports that no entries were mapped.
  bool realized = false;
};

// The font and palette currently selected into a context. DeleteObject refuses to free an object
// that any live context still holds here.
struct DeviceContext {
  // Null for a context obtained with GetDC(nullptr).
  HWND window = nullptr;
  HGDIOBJ font = nullptr;
  HPALETTE palette = nullptr;
  // Copied from SelectPalette's bForceBkgd. While set, RealizePalette returns 0 and leaves the
  // palette's realized flag alone.
  bool paletteBackground = false;
};

// All GDI bookkeeping, keyed by handle value. ShutdownGdi resets it as a whole, which makes every
// handle it gave out unknown.
struct GdiState {
  std::map<std::uintptr_t, GdiObject> objects;
  std::map<std::uintptr_t, DeviceContext> contexts;
  // Maps a stock index to its handle, so each stock object is built once and GetStockObject
  // returns the same handle on every call.
  std::map<int, HGDIOBJ> stock;
  HICON appIcon = nullptr;
  HCURSOR arrow = nullptr;
  TTF_Font* font = nullptr;
  // Set on the first attempt, so a failed font open is not retried on every call until ShutdownGdi
  // clears the state.
  bool fontTried = false;
};

GdiState& G() {
  static GdiState state;
  return state;
}

// Null for any handle value not in the object map, such as device contexts and windows. The
// pointer stays valid until DeleteObject erases the entry.
GdiObject* FindObject(const void* handle) {
  auto it = G().objects.find(FromHandle(handle));
  return it == G().objects.end() ? nullptr : &it->second;
}

DeviceContext* FindContext(HDC hdc) {
  auto it = G().contexts.find(FromHandle(hdc));
  return it == G().contexts.end() ? nullptr : &it->second;
}

// Objects draw their numbers from the same NewHandleValue counter as windows and contexts, so no
// two kinds of handle share a value.
HGDIOBJ AddObject(GdiObject object) {
  const std::uintptr_t value = NewHandleValue();
  G().objects.emplace(value, std::move(object));
  return ToHandle<HGDIOBJ>(value);
}

// The twenty static colors of the default palette.
constexpr std::array<PALETTEENTRY, 20> kDefaultPalette{{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// Brush indices get their fill color and DEFAULT_PALETTE gets the twenty static entries. The
// default case turns each other index that IsStockIndex lets through into a font with no data.
GdiObject MakeStock(int index) {
  GdiObject o;
  o.stock = true;
  switch (index) {
    case WHITE_BRUSH:
      o.color = {255, 255, 255, 255};
      break;
    case LTGRAY_BRUSH:
      o.color = {192, 192, 192, 255};
      break;
    case GRAY_BRUSH:
      o.color = {128, 128, 128, 255};
      break;
    case DKGRAY_BRUSH:
      o.color = {64, 64, 64, 255};
      break;
    // Keeps the default opaque black color.
    case BLACK_BRUSH:
      break;
    case NULL_BRUSH:
      o.paints = false;
      break;
    case DEFAULT_PALETTE:
      o.kind = GdiKind::kPalette;
      o.entries.assign(kDefaultPalette.begin(), kDefaultPalette.end());
      // Starts realized and, being stock, can never be unrealized, so realizing it always reports
      // 0.
      o.realized = true;
      break;
    default:
      o.kind = GdiKind::kFont;
      break;
  }
  return o;
}

// Accepts the brush range and the font range, which also holds DEFAULT_PALETTE. Indices between
// the two ranges, such as the stock pens, give null.
bool IsStockIndex(int index) {
  return (index >= WHITE_BRUSH && index <= NULL_BRUSH) ||
         (index >= OEM_FIXED_FONT && index <= SYSTEM_FIXED_FONT);
}

// Creates lazily. For example, the first GetStockObject(WHITE_BRUSH) allocates a handle, and later
// calls find it in the map and return the same value.
HGDIOBJ Stock(int index) {
  if (!IsStockIndex(index)) return nullptr;
  auto it = G().stock.find(index);
  if (it != G().stock.end()) return it->second;
  HGDIOBJ h = AddObject(MakeStock(index));
  G().stock.emplace(index, h);
  return h;
}

}  // namespace

// Opens the font at most once per state. TTF_Init runs only if SDL_ttf is not already up. If init
// or the open fails, font stays null with fontTried set, so later calls return null at once.
TTF_Font* FixedFont() {
  GdiState& g = G();
  if (g.font == nullptr && !g.fontTried) {
    g.fontTried = true;
    if (TTF_WasInit() != 0 || TTF_Init() == 0)
      g.font = TTF_OpenFont(kFixedFontPath, kFixedFontSize);
  }
  return g.font;
}

// Indexed by COLOR_* value, 0 through 24, so the table's order must follow those constants. For
// example, COLOR_BTNFACE (15) gives light gray.
SDL_Color SystemColor(int index) {
  // The classic system color scheme.
  static constexpr std::array<SDL_Color, 25> kColors{{
      {192, 192, 192, 255}, {0, 128, 128, 255},   {0, 0, 128, 255},     {128, 128, 128, 255},
      {192, 192, 192, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},       {0, 0, 0, 255},
      {0, 0, 0, 255},       {255, 255, 255, 255}, {192, 192, 192, 255}, {192, 192, 192, 255},
      {128, 128, 128, 255}, {0, 0, 128, 255},     {255, 255, 255, 255}, {192, 192, 192, 255},
      {128, 128, 128, 255}, {128, 128, 128, 255}, {0, 0, 0, 255},       {192, 192, 192, 255},
      {255, 255, 255, 255}, {0, 0, 0, 255},       {192, 192, 192, 255}, {0, 0, 0, 255},
      {255, 255, 225, 255},
  }};
  // Negative and too-large indices give opaque black instead of reading past the table.
  if (index < 0 || index >= static_cast<int>(kColors.size())) return SDL_Color{0, 0, 0, 255};
  return kColors[static_cast<std::size_t>(index)];
}

// Values 1 to 25 follow the WNDCLASS convention of a system color index plus one, so a value of 16
// gives SystemColor(15). Real handles start above 0x10000 and never fall in this range. Null and
// NULL_BRUSH report false, and the caller then picks its own color.
bool BrushColor(HBRUSH brush, SDL_Color* color) {
  const std::uintptr_t value = FromHandle(brush);
  if (value >= 1 && value <= 25) {
    *color = SystemColor(static_cast<int>(value) - 1);
    return true;
  }
  GdiObject* o = FindObject(brush);
  if (o == nullptr || o->kind != GdiKind::kBrush || !o->paints) return false;
  *color = o->color;
  return true;
}

// The font is closed before TTF_Quit, and TTF_Quit runs only if this state tried to open the font.
// Resetting clears fontTried, so a later FixedFont opens the file again.
void ShutdownGdi() {
  GdiState& g = G();
  if (g.font != nullptr) TTF_CloseFont(g.font);
  if (g.fontTried && TTF_WasInit() != 0) TTF_Quit();
  g = GdiState();
}

}  // namespace win32

using namespace win32;

extern "C" {

// The frame constants are the same ones CreateWindowExA subtracts from a framed window's outer
// size. Screen size starts video if needed and reads display 0's desktop mode, falling back to
// 640x480. Unlisted indices give 0.
int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXBORDER:
    case SM_CYBORDER:
      return kBorder;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kFrame;
    case SM_CYCAPTION:
      return kCaption;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      SDL_DisplayMode mode;
      if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        return nIndex == SM_CXSCREEN ? 640 : 480;
      }
      return nIndex == SM_CXSCREEN ? mode.w : mode.h;
    }
    default:
      return 0;
  }
}

// Unknown windows give null. Each call makes a new context with SYSTEM_FONT and DEFAULT_PALETTE
// selected, which stays until ReleaseDC is called with the same window.
HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd != nullptr && !ClientSize(hWnd, nullptr, nullptr)) return nullptr;
  DeviceContext dc;
  dc.window = hWnd;
  dc.font = Stock(SYSTEM_FONT);
  dc.palette = static_cast<HPALETTE>(Stock(DEFAULT_PALETTE));
  const std::uintptr_t value = NewHandleValue();
  G().contexts.emplace(value, dc);
  return ToHandle<HDC>(value);
}

// The window must match the one given to GetDC. On a mismatch the context stays alive and 0 is
// returned.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  DeviceContext* dc = FindContext(hDC);
  if (dc == nullptr || dc->window != hWnd) return 0;
  G().contexts.erase(FromHandle(hDC));
  return 1;
}

HGDIOBJ WINAPI GetStockObject(int i) {
  return Stock(i);
}

// Only fonts can be selected here: brushes and palettes give null and leave the context unchanged.
// The previous font is returned so the caller can restore it.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  DeviceContext* dc = FindContext(hdc);
  GdiObject* o = FindObject(h);
  if (dc == nullptr || o == nullptr || o->kind != GdiKind::kFont) return nullptr;
  HGDIOBJ previous = dc->font;
  dc->font = h;
  return previous;
}

// Stock objects return TRUE and remain valid. A font or palette still selected anywhere makes the
// call fail with FALSE, and the object stays.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  GdiObject* o = FindObject(ho);
  if (o == nullptr) return FALSE;
  if (o->stock) return TRUE;
  // An object still selected into a context stays alive.
  for (const auto& [value, dc] : G().contexts) {
    if (dc.palette == ho || dc.font == ho) return FALSE;
  }
  G().objects.erase(FromHandle(ho));
  return TRUE;
}

// The output is zeroed first, so every failure leaves a cleared record. The selected font is
// ignored: the metrics always come from FixedFont, and the advance of 'x' serves as both the
// average and the maximum width of the monospaced face.
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
  if (lptm == nullptr) return FALSE;
  *lptm = TEXTMETRICA{};
  DeviceContext* dc = FindContext(hdc);
  TTF_Font* font = FixedFont();
  if (dc == nullptr || font == nullptr) return FALSE;
  int minX = 0, maxX = 0, minY = 0, maxY = 0, advance = 0;
  if (TTF_GlyphMetrics(font, 'x', &minX, &maxX, &minY, &maxY, &advance) != 0) return FALSE;
  lptm->tmHeight = TTF_FontHeight(font);
  lptm->tmAscent = TTF_FontAscent(font);
  // SDL_ttf reports the descent as a negative number, while TEXTMETRIC holds it as a positive one.
  lptm->tmDescent = -TTF_FontDescent(font);
  // The height beyond the nominal pixel size. For example, a height of 15 at size 12 gives 3, and
  // a smaller height is clamped to 0.
  lptm->tmInternalLeading = std::max(0, lptm->tmHeight - kFixedFontSize);
  // Extra line spacing beyond the glyph height, clamped at zero.
  lptm->tmExternalLeading = std::max(0, TTF_FontLineSkip(font) - TTF_FontHeight(font));
  lptm->tmAveCharWidth = advance;
  lptm->tmMaxCharWidth = advance;
  lptm->tmWeight = FW_NORMAL;
  lptm->tmDigitizedAspectX = 96;
  lptm->tmDigitizedAspectY = 96;
  lptm->tmFirstChar = 0x20;
  lptm->tmLastChar = 0xFF;
  lptm->tmDefaultChar = '?';
  lptm->tmBreakChar = ' ';
  // A clear TMPF_FIXED_PITCH bit means fixed pitch.
  lptm->tmPitchAndFamily = FF_MODERN | TMPF_TRUETYPE;
  lptm->tmCharSet = ANSI_CHARSET;
  return TRUE;
}

// Any integer resource id from any instance returns the same handle value, made on the first call.
// No object stands behind it in this file. String names give null.
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  (void)hInstance;
  if (lpIconName == nullptr || !IS_INTRESOURCE(lpIconName)) return nullptr;
  if (G().appIcon == nullptr) G().appIcon = ToHandle<HICON>(NewHandleValue());
  return G().appIcon;
}

// Compares by pointer value, so only the IDC_ARROW constant itself matches.
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  (void)hInstance;
  if (lpCursorName != IDC_ARROW) return nullptr;
  if (G().arrow == nullptr) G().arrow = ToHandle<HCURSOR>(NewHandleValue());
  return G().arrow;
}

// Rejects a null record, an unexpected version, and a count outside 1 to 256 before reading any
// entries.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  if (plpal == nullptr || plpal->palVersion != 0x300 || plpal->palNumEntries == 0 ||
      plpal->palNumEntries > 256) {
    return nullptr;
  }
  GdiObject o;
  o.kind = GdiKind::kPalette;
  // The entries extend past the one the record declares.
  const auto* entries = reinterpret_cast<const PALETTEENTRY*>(
      reinterpret_cast<const unsigned char*>(plpal) + offsetof(LOGPALETTE, palPalEntry));
  o.entries.assign(entries, entries + plpal->palNumEntries);
  return static_cast<HPALETTE>(AddObject(std::move(o)));
}

// Returns the previous palette and records whether this one was selected as a background palette.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
  DeviceContext* dc = FindContext(hdc);
  GdiObject* o = FindObject(hPal);
  if (dc == nullptr || o == nullptr || o->kind != GdiKind::kPalette) return nullptr;
  HPALETTE previous = dc->palette;
  dc->palette = hPal;
  dc->paletteBackground = bForceBkgd != FALSE;
  return previous;
}

// Reports how many entries were newly realized. A fresh 16-entry palette returns 16, then 0 on
// later calls until UnrealizeObject. GDI_ERROR means the context is unknown or its palette is
// gone.
UINT WINAPI RealizePalette(HDC hdc) {
  DeviceContext* dc = FindContext(hdc);
  if (dc == nullptr) return GDI_ERROR;
  GdiObject* o = FindObject(dc->palette);
  if (o == nullptr) return GDI_ERROR;
  if (dc->paletteBackground || o->realized) return 0;
  o->realized = true;
  return static_cast<UINT>(o->entries.size());
}

// Returns TRUE for any known object, but only a non-stock palette actually changes state.
BOOL WINAPI UnrealizeObject(HGDIOBJ h) {
  GdiObject* o = FindObject(h);
  if (o == nullptr) return FALSE;
  if (o->kind == GdiKind::kPalette && !o->stock) o->realized = false;
  return TRUE;
}

}  // extern "C"
