// Window classes, windows, the message queue and painting, over SDL2.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "win32_bridge.h"
#include "win32_layer.h"

namespace win32 {
namespace {

// Stored under its lower-case name. Windows copy the procedure and background brush when they are
// created, so the class record is read only at creation time.
struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
};

// One record serves both top-level windows and children. Only top-level windows own SDL objects.
// Children are drawn, if they are buttons, into their top-level parent's renderer.
struct Window {
  HWND hwnd = nullptr;
  WNDPROC proc = nullptr;
  // Set for the built-in "button" class. Such windows get ButtonProc and are the only children
  // Repaint draws.
  bool isButton = false;
  DWORD style = 0;
  std::string title;
  HWND parent = nullptr;
  // The child's hMenu value, sent back as the control id in WM_COMMAND.
  std::uintptr_t id = 0;
  int x = 0, y = 0;           // children: position in the parent's client area
  int width = 0, height = 0;  // client size (children: their size)
  HBRUSH background = nullptr;
  bool visible = false;
  // Set on mouse down and cleared on release by ButtonProc. While set, the button is drawn sunken.
  bool pressed = false;
  // A pending paint. NextMessage makes a WM_PAINT while this is set, and only a removing
  // GetMessageA or PeekMessageA, or Repaint itself, clears it.
  bool needsPaint = false;
  // Set when DestroyTree begins. From then on, events, posted messages, dispatch, show and
  // repeated destroy calls ignore the window, while WM_DESTROY can still be sent to it.
  bool destroying = false;
  std::vector<HWND> children;
  // Top-level windows only.
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;  // the last presented frame, kept for repaints
  // The size of the frame texture, 0 when there is none.
  int frameWidth = 0, frameHeight = 0;
  // Buttons: their caption, rendered once for the parent's renderer.
  SDL_Texture* caption = nullptr;
  int captionWidth = 0, captionHeight = 0;
};

// Windows are held by unique_ptr, so a Window* stays valid when the map grows, until DestroyTree
// erases that window.
struct WindowState {
  std::map<std::string, WindowClass> classes;  // by lower-case name
  // Keyed by handle value. Values only increase, so walking the map visits windows in creation
  // order.
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::deque<MSG> queue;
  // WM_QUIT is a flag rather than a queue entry, and NextMessage returns it only after no matching
  // posted message is left.
  bool quitPosted = false;
  int quitCode = 0;
  // Lets SetAppActive post WM_ACTIVATEAPP only when activation actually changes.
  bool appActive = false;
  // The button that took the last left press. PostMouse routes the next release to it wherever the
  // pointer is.
  HWND capture = nullptr;
};

WindowState& W() {
  static WindowState state;
  return state;
}

// Class names match case-insensitively, so "MyClass" and "myclass" are the same class.
std::string Lower(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Window* Find(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto it = W().windows.find(FromHandle(hwnd));
  return it == W().windows.end() ? nullptr : it->second.get();
}

// A window counts as top-level when it owns an SDL window. Children and unknown handles give null.
Window* FindTopLevel(HWND hwnd) {
  Window* w = Find(hwnd);
  return w != nullptr && w->sdlWindow != nullptr ? w : nullptr;
}

// A linear scan that maps an SDL event's window id back to the layer's window.
Window* FindBySdlId(Uint32 id) {
  for (auto& [value, w] : W().windows) {
    if (w->sdlWindow != nullptr && SDL_GetWindowID(w->sdlWindow) == id) return w.get();
  }
  return nullptr;
}

// Calls the procedure synchronously, even on a window being destroyed, which is how DestroyTree
// delivers WM_DESTROY. Unknown windows give 0.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

// Appends without checking the window. DestroyTree later drops entries addressed to a destroyed
// window.
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = SDL_GetTicks();
  W().queue.push_back(msg);
}

void SetColor(SDL_Renderer* r, SDL_Color c) {
  SDL_SetRenderDrawColor(r, c.r, c.g, c.b, 255);
}

// Draws at the button's position in the parent's client area, clipped to its rectangle. A
// zero-sized button is skipped.
void DrawButton(Window& top, Window& button) {
  SDL_Renderer* r = top.renderer;
  const SDL_Rect rect{button.x, button.y, button.width, button.height};
  if (rect.w <= 0 || rect.h <= 0) return;
  SDL_RenderSetClipRect(r, &rect);
  SetColor(r, SystemColor(COLOR_BTNFACE));
  SDL_RenderFillRect(r, &rect);
  const int x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.w - 1, y1 = rect.y + rect.h - 1;
  SetColor(r, SystemColor(COLOR_WINDOWFRAME));
  SDL_RenderDrawRect(r, &rect);
  // A raised face (light top-left, shadow bottom-right), sunken while pressed.
  SetColor(r, SystemColor(button.pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
  // The bevel sits one pixel inside the frame. A 75x23 button at (10,10) has x1=84 and y1=32, its
  // light edge along row 11 and column 11, and its shadow along row 31 and column 83.
  SDL_RenderDrawLine(r, x0 + 1, y0 + 1, x1 - 1, y0 + 1);
  SDL_RenderDrawLine(r, x0 + 1, y0 + 1, x0 + 1, y1 - 1);
  if (!button.pressed) {
    SetColor(r, SystemColor(COLOR_BTNSHADOW));
    SDL_RenderDrawLine(r, x0 + 1, y1 - 1, x1 - 1, y1 - 1);
    SDL_RenderDrawLine(r, x1 - 1, y0 + 1, x1 - 1, y1 - 1);
  }
  // The caption texture is made on the first draw, on the parent's renderer, and reused
  // afterwards. A font that cannot be loaded leaves the button without text.
  if (button.caption == nullptr && !button.title.empty()) {
    if (TTF_Font* font = FixedFont()) {
      const std::string text = AnsiToUtf8(button.title.c_str());
      if (SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), SystemColor(COLOR_BTNTEXT))) {
        button.caption = SDL_CreateTextureFromSurface(r, s);
        button.captionWidth = s->w;
        button.captionHeight = s->h;
        SDL_FreeSurface(s);
      }
    }
  }
  if (button.caption != nullptr) {
    // A pressed caption moves one pixel right and down along with the sunken face.
    const int shift = button.pressed ? 1 : 0;
    const SDL_Rect dst{rect.x + (rect.w - button.captionWidth) / 2 + shift,
                       rect.y + (rect.h - button.captionHeight) / 2 + shift, button.captionWidth,
                       button.captionHeight};
    SDL_RenderCopy(r, button.caption, nullptr, &dst);
  }
  // Resets the clip so later drawing on the same renderer is not confined to this button.
  SDL_RenderSetClipRect(r, nullptr);
}

// Draws the whole client area: background, the last presented frame, then the children.
void Repaint(Window& top) {
  // Cleared first, so a repaint done outside the message loop also cancels the pending WM_PAINT.
  top.needsPaint = false;
  SDL_Renderer* r = top.renderer;
  if (r == nullptr) return;
  SDL_Color background{0, 0, 0, 255};
  // A null brush, NULL_BRUSH or an unknown brush paints black.
  if (!BrushColor(top.background, &background)) background = SDL_Color{0, 0, 0, 255};
  SetColor(r, background);
  SDL_RenderClear(r);
  // Copied at its own size to the top-left corner with no scaling. Any client area beyond it keeps
  // the background color.
  if (top.frame != nullptr) {
    const SDL_Rect dst{0, 0, top.frameWidth, top.frameHeight};
    SDL_RenderCopy(r, top.frame, nullptr, &dst);
  }
  // Buttons are drawn after the frame, in creation order, so later buttons cover earlier ones.
  for (HWND child : top.children) {
    Window* c = Find(child);
    if (c != nullptr && c->visible && c->isButton) DrawButton(top, *c);
  }
  SDL_RenderPresent(r);
}

// Any change to a child repaints the whole top-level window, since children have no surface of
// their own.
void InvalidateTop(Window& w) {
  Window* top = w.sdlWindow != nullptr ? &w : FindTopLevel(w.parent);
  if (top != nullptr) top->needsPaint = true;
}

// The visible, enabled child under a client point of a top-level window, else the window.
HWND HitTest(Window& top, int x, int y, int* localX, int* localY) {
  // Walks newest first, the reverse of the drawing order, so the button drawn on top gets the
  // click.
  for (auto it = top.children.rbegin(); it != top.children.rend(); ++it) {
    Window* c = Find(*it);
    // Hidden and WS_DISABLED children let the click fall through to the window underneath.
    if (c == nullptr || !c->visible || (c->style & WS_DISABLED) != 0) continue;
    if (x >= c->x && x < c->x + c->width && y >= c->y && y < c->y + c->height) {
      *localX = x - c->x;
      *localY = y - c->y;
      return c->hwnd;
    }
  }
  *localX = x;
  *localY = y;
  return top.hwnd;
}

// x and y are client coordinates of the top-level window, and lParam carries the target's local
// coordinates.
void PostMouse(Window& top, UINT message, int x, int y) {
  int lx = 0, ly = 0;
  HWND target = HitTest(top, x, y, &lx, &ly);
  if (message == WM_LBUTTONUP && W().capture != nullptr) {
    // The pressed button gets the release wherever it happens, in its own coordinates.
    if (Window* c = Find(W().capture)) {
      target = c->hwnd;
      // The capture window may be the top-level window itself, whose coordinates are already
      // client coordinates, or a child, whose offset is removed.
      lx = c->sdlWindow != nullptr ? x : x - c->x;
      ly = c->sdlWindow != nullptr ? y : y - c->y;
    }
  }
  Post(target, message, 0, MAKELPARAM(lx, ly));
}

// Posts WM_ACTIVATEAPP to each live top-level window only when activation changes. On activation,
// the focused window also gets WM_QUERYNEWPALETTE so it can realize its palette.
void SetAppActive(bool active, Window* focused) {
  if (W().appActive == active) return;
  W().appActive = active;
  for (auto& [value, w] : W().windows) {
    if (w->sdlWindow != nullptr && !w->destroying) {
      Post(w->hwnd, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
  }
  if (active && focused != nullptr) Post(focused->hwnd, WM_QUERYNEWPALETTE, 0, 0);
}

// Turns SDL events into posted messages. Events for unknown or dying windows are dropped, and only
// window events, left-button presses and releases, and SDL_QUIT are handled.
void Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      Window* w = FindBySdlId(e.window.windowID);
      if (w == nullptr || w->destroying) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          Post(w->hwnd, WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          SetAppActive(true, w);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          SetAppActive(false, nullptr);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // No WM_PAINT is posted here: the flag makes NextMessage produce one when the queue has
          // nothing else.
          w->needsPaint = true;
          break;
        default:
          break;
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Other mouse buttons are ignored.
      if (e.button.button != SDL_BUTTON_LEFT) return;
      Window* w = FindBySdlId(e.button.windowID);
      if (w == nullptr || w->destroying) return;
      PostMouse(*w, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP, e.button.x,
                e.button.y);
      break;
    }
    case SDL_QUIT:
      // Only an interrupt gets here (closing the last window does not quit SDL): ask every
      // top-level window to close, as a log-off would.
      for (auto& [value, w] : W().windows) {
        if (w->sdlWindow != nullptr && !w->destroying) Post(w->hwnd, WM_CLOSE, 0, 0);
      }
      break;
    default:
      break;
  }
}

// Does nothing before video is up, so message loops also run with no display opened.
void PumpEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) Translate(e);
}

// A null filter accepts every window. A range of 0 to 0 accepts every message, as in Win32.
bool Accepts(const MSG& msg, HWND filter, UINT min, UINT max) {
  if (filter != nullptr && msg.hwnd != filter) return false;
  if (min == 0 && max == 0) return true;
  return msg.message >= min && msg.message <= max;
}

// Takes the next message that passes the filter: posted messages first, then WM_QUIT, then
// WM_PAINT for a window that needs painting.
bool NextMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  WindowState& s = W();
  // Takes the first posted message that matches, leaving earlier non-matching ones queued in their
  // order.
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Accepts(*it, filter, min, max)) continue;
    *out = *it;
    if (remove) s.queue.erase(it);
    return true;
  }
  // The window filter is not applied to WM_QUIT, only the message range.
  if (s.quitPosted) {
    MSG quit{};
    quit.message = WM_QUIT;
    quit.wParam = static_cast<WPARAM>(s.quitCode);
    quit.time = SDL_GetTicks();
    if (min == 0 && max == 0 ? true : (WM_QUIT >= min && WM_QUIT <= max)) {
      *out = quit;
      if (remove) s.quitPosted = false;
      return true;
    }
  }
  // A paint is never removed here. The caller clears needsPaint when it removes one, so
  // PM_NOREMOVE keeps reporting it.
  for (auto& [value, w] : s.windows) {
    if (!w->needsPaint || w->destroying) continue;
    MSG paint{};
    paint.hwnd = w->hwnd;
    paint.message = WM_PAINT;
    paint.time = SDL_GetTicks();
    if (!Accepts(paint, filter, min, max)) continue;
    *out = paint;
    return true;
  }
  return false;
}

// A press marks the button and captures the mouse. A release counts only while this button holds
// the capture and the pointer is still inside it. Pressing at (5,5) on a 75x23 button and
// releasing at local (80,5) redraws the button but sends no WM_COMMAND.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* b = Find(hwnd);
  if (b == nullptr) return 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      b->pressed = true;
      W().capture = hwnd;
      InvalidateTop(*b);
      return 0;
    case WM_LBUTTONUP: {
      if (W().capture != hwnd) return 0;
      W().capture = nullptr;
      const bool wasPressed = b->pressed;
      b->pressed = false;
      InvalidateTop(*b);
      // The short cast restores negative coordinates from a release left of or above the button.
      // For example, 0xFFFD becomes -3, which the range check rejects.
      const int x = static_cast<short>(LOWORD(lParam));
      const int y = static_cast<short>(HIWORD(lParam));
      if (wasPressed && x >= 0 && y >= 0 && x < b->width && y < b->height) {
        const HWND parent = b->parent;
        // WM_COMMAND carries the control id in the low word, BN_CLICKED in the high word, and the
        // button handle in lParam.
        Send(parent, WM_COMMAND, MAKEWPARAM(b->id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Textures go before the renderer that made them, and the renderer before its window. DestroyTree
// frees children first, so a button's caption is gone before its parent's renderer.
void ReleaseSdl(Window& w) {
  if (w.caption != nullptr) SDL_DestroyTexture(w.caption);
  if (w.frame != nullptr) SDL_DestroyTexture(w.frame);
  if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
  if (w.sdlWindow != nullptr) SDL_DestroyWindow(w.sdlWindow);
  w.caption = nullptr;
  w.frame = nullptr;
  w.renderer = nullptr;
  w.sdlWindow = nullptr;
}

// The window starts hidden until ShowWindow. If the renderer cannot be made, the window is
// destroyed again, so the record holds no SDL objects on failure.
bool CreateSdlWindow(Window& w, int x, int y, const std::string& title) {
  if (!EnsureVideo()) return false;
  const int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  const int sy = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  w.sdlWindow = SDL_CreateWindow(AnsiToUtf8(title.c_str()).c_str(), sx, sy, w.width, w.height,
                                 SDL_WINDOW_HIDDEN);
  if (w.sdlWindow == nullptr) {
    std::fprintf(stderr, "cannot create window: %s\n", SDL_GetError());
    return false;
  }
  w.renderer = SDL_CreateRenderer(w.sdlWindow, -1, SDL_RENDERER_SOFTWARE);
  if (w.renderer == nullptr) {
    std::fprintf(stderr, "cannot draw into window: %s\n", SDL_GetError());
    SDL_DestroyWindow(w.sdlWindow);
    w.sdlWindow = nullptr;
    return false;
  }
  return true;
}

void DestroyTree(HWND hwnd);

}  // namespace

// Null for children and unknown windows.
SDL_Window* SdlWindowOf(HWND window) {
  Window* w = FindTopLevel(window);
  return w != nullptr ? w->sdlWindow : nullptr;
}

SDL_Renderer* RendererOf(HWND window) {
  Window* w = FindTopLevel(window);
  return w != nullptr ? w->renderer : nullptr;
}

// Works for children as well, giving their own size.
bool ClientSize(HWND window, int* width, int* height) {
  Window* w = Find(window);
  if (w == nullptr) return false;
  if (width != nullptr) *width = w->width;
  if (height != nullptr) *height = w->height;
  return true;
}

// Frees every window's SDL objects without sending WM_DESTROY, then forgets all windows and queued
// messages before closing files, GDI and video.
void ShutdownLayer() {
  WindowState& s = W();
  for (auto& [value, w] : s.windows) ReleaseSdl(*w);
  s = WindowState();
  CloseAllFiles();
  ShutdownGdi();
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The window gets WM_DESTROY before its children, which are then destroyed depth-first. Afterwards
// it is unlinked from its parent, loses the capture and its queued messages, and its SDL objects
// and record are freed.
void DestroyTree(HWND hwnd) {
  Window* w = Find(hwnd);
  // The destroying flag stops re-entry when the procedure calls DestroyWindow on itself during
  // WM_DESTROY.
  if (w == nullptr || w->destroying) return;
  w->destroying = true;
  Send(hwnd, WM_DESTROY, 0, 0);
  // The procedure may have destroyed other windows: look everything up again.
  w = Find(hwnd);
  if (w == nullptr) return;
  // Works on a copy, because each child's destruction removes that child from this list.
  const std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyTree(child);
  w = Find(hwnd);
  if (w == nullptr) return;
  if (Window* parent = Find(w->parent)) {
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    InvalidateTop(*parent);
  }
  WindowState& s = W();
  if (s.capture == hwnd) s.capture = nullptr;
  // Drops posted messages addressed to this window. A quit posted during WM_DESTROY is kept in a
  // separate flag, so it survives.
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                               [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
                s.queue.end());
  ReleaseSdl(*w);
  // Frees the Window, so any pointer to it is invalid from here on.
  s.windows.erase(FromHandle(hwnd));
}

}  // namespace
}  // namespace win32

using namespace win32;

// True only for a top-level window that is not being destroyed.
bool Win32BridgeIsWindow(HWND window) {
  Window* w = FindTopLevel(window);
  return w != nullptr && !w->destroying;
}

// Presents at once instead of waiting for WM_PAINT. The texture is made again only when the frame
// size changes. If making it fails, the sizes drop to 0 so the next call tries again.
bool Win32BridgePresent(HWND window, const std::uint32_t* pixels, int width, int height,
                        int pitch) {
  Window* w = FindTopLevel(window);
  if (w == nullptr || pixels == nullptr || width <= 0 || height <= 0) return false;
  // The pitch is in bytes of 32-bit pixels. A 320-pixel-wide frame needs a pitch of at least 1280.
  if (pitch / 4 < width) return false;
  if (w->frame == nullptr || w->frameWidth != width || w->frameHeight != height) {
    if (w->frame != nullptr) SDL_DestroyTexture(w->frame);
    w->frame = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    w->frameWidth = w->frame != nullptr ? width : 0;
    w->frameHeight = w->frame != nullptr ? height : 0;
    if (w->frame == nullptr) return false;
  }
  if (SDL_UpdateTexture(w->frame, nullptr, pixels, pitch) != 0) return false;
  Repaint(*w);
  return true;
}

extern "C" {

// Rejects a missing procedure, a missing or empty name, the built-in "button" name and any name
// already registered, ignoring case.
ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr ||
      lpWndClass->lpszClassName == nullptr || lpWndClass->lpszClassName[0] == '\0') {
    return 0;
  }
  const std::string key = Lower(lpWndClass->lpszClassName);
  WindowState& s = W();
  if (key == "button" || s.classes.count(key) != 0) return 0;
  WindowClass c;
  c.name = lpWndClass->lpszClassName;
  c.proc = lpWndClass->lpfnWndProc;
  c.background = lpWndClass->hbrBackground;
  s.classes.emplace(key, std::move(c));
  // Atoms of registered classes start where the system range of string atoms starts.
  return static_cast<ATOM>(0xC000 + s.classes.size());
}

// A WS_CHILD window needs a live top-level parent. A button must be a child. Windows without
// WS_CHILD ignore hWndParent and get their own SDL window.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  (void)dwExStyle;
  if (lpClassName == nullptr || IS_INTRESOURCE(lpClassName)) return nullptr;
  WindowState& s = W();
  const std::string key = Lower(lpClassName);
  const bool isButton = key == "button";
  auto cls = s.classes.find(key);
  if (!isButton && cls == s.classes.end()) return nullptr;
  const bool isChild = (dwStyle & WS_CHILD) != 0;
  Window* parent = FindTopLevel(hWndParent);
  if (isChild ? parent == nullptr || parent->destroying : isButton) return nullptr;

  auto w = std::make_unique<Window>();
  w->hwnd = ToHandle<HWND>(NewHandleValue());
  w->isButton = isButton;
  w->proc = isButton ? ButtonProc : cls->second.proc;
  w->background = isButton ? nullptr : cls->second.background;
  w->style = dwStyle;
  w->title = lpWindowName != nullptr ? lpWindowName : "";
  if (isChild) {
    w->parent = hWndParent;
    w->id = FromHandle(hMenu);
    w->x = X == CW_USEDEFAULT ? 0 : X;
    w->y = X == CW_USEDEFAULT ? 0 : Y;
    w->width = std::max(0, nWidth == CW_USEDEFAULT ? 0 : nWidth);
    w->height = std::max(0, nWidth == CW_USEDEFAULT ? 0 : nHeight);
  } else {
    // A framed window's client area is its outer size minus the frame the layer reports.
    const bool framed = (dwStyle & WS_CAPTION) != 0 || (dwStyle & WS_POPUP) == 0;
    // An overlapped window with a 300x200 outer size loses 6 and 25 pixels, giving a 294x175
    // client area. A popup without a caption keeps its full size, and CW_USEDEFAULT gives a
    // 640x480 client area.
    const int frameX = framed ? 2 * kBorder + kFrame : 0;
    const int frameY = framed ? 2 * kBorder + kFrame + kCaption : 0;
    const bool defaultSize = nWidth == CW_USEDEFAULT;
    w->width = defaultSize ? 640 : std::max(1, nWidth - frameX);
    w->height = defaultSize ? 480 : std::max(1, nHeight - frameY);
    if (!CreateSdlWindow(*w, X, Y, w->title)) return nullptr;
  }
  const HWND hwnd = w->hwnd;
  // The window is registered before WM_CREATE so its procedure can already use the handle.
  s.windows.emplace(FromHandle(hwnd), std::move(w));
  if (isChild) Find(hWndParent)->children.push_back(hwnd);

  // CREATESTRUCTA lists its fields in the reverse order of the call's arguments.
  CREATESTRUCTA create{lpParam,
                       hInstance,
                       hMenu,
                       hWndParent,
                       nHeight,
                       nWidth,
                       Y,
                       X,
                       static_cast<LONG>(dwStyle),
                       lpWindowName,
                       lpClassName,
                       dwExStyle};
  // Returning -1 from WM_CREATE makes the window go through DestroyWindow, so it gets WM_DESTROY,
  // and the call gives null.
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if ((dwStyle & WS_VISIBLE) != 0) ShowWindow(hwnd, SW_SHOW);
  // WM_CREATE or the first show may have destroyed the window, so its handle is checked again.
  return Find(hwnd) != nullptr ? hwnd : nullptr;
}

// Every command except SW_HIDE shows the window. The return value is the previous visibility. For
// a child only the flag changes, and its top-level window is marked for repaint.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  Window* w = Find(hWnd);
  if (w == nullptr || w->destroying) return FALSE;
  const BOOL wasVisible = w->visible ? TRUE : FALSE;
  w->visible = nCmdShow != SW_HIDE;
  if (w->sdlWindow != nullptr) {
    if (!w->visible) {
      SDL_HideWindow(w->sdlWindow);
    } else {
      SDL_ShowWindow(w->sdlWindow);
      if (nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED ||
          nCmdShow == SW_SHOWMINNOACTIVE) {
        SDL_MinimizeWindow(w->sdlWindow);
      }
    }
  }
  InvalidateTop(*w);
  return wasVisible;
}

// Paints only if a paint is pending. The layer draws first, then the procedure gets WM_PAINT.
// Repaint has cleared the flag, so the queue will not produce a second paint.
BOOL WINAPI UpdateWindow(HWND hWnd) {
  Window* w = Find(hWnd);
  if (w == nullptr || w->destroying) return FALSE;
  Window* top = w->sdlWindow != nullptr ? w : FindTopLevel(w->parent);
  if (top != nullptr && top->needsPaint) {
    Repaint(*top);
    Send(top->hwnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  Window* w = Find(hWnd);
  if (w == nullptr || w->destroying) return FALSE;
  DestroyTree(hWnd);
  return TRUE;
}

// Returns -1 for a null message pointer or an unknown filter window, and FALSE only for WM_QUIT.
// Otherwise it blocks, waiting on SDL events for up to 100 ms, or sleeping 10 ms when video is not
// up.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr || (hWnd != nullptr && Find(hWnd) == nullptr)) return -1;
  for (;;) {
    PumpEvents();
    if (NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) {
      // NextMessage yields paints only for windows in the map, so this lookup finds the window.
      if (lpMsg->message == WM_PAINT) Find(lpMsg->hwnd)->needsPaint = false;
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
      SDL_WaitEventTimeout(nullptr, 100);
    } else {
      SDL_Delay(10);
    }
  }
}

// Never blocks. Without PM_REMOVE both the queued message and a pending paint stay for the next
// call.
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (lpMsg == nullptr) return FALSE;
  PumpEvents();
  const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  if (!NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, remove)) return FALSE;
  if (remove && lpMsg->message == WM_PAINT) Find(lpMsg->hwnd)->needsPaint = false;
  return TRUE;
}

// The layer never produces keyboard messages, so there is nothing to translate.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  (void)lpMsg;
  return FALSE;
}

// Messages for unknown or dying windows, including WM_QUIT with its null window, are dropped and
// return 0.
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  Window* w = Find(lpMsg->hwnd);
  if (w == nullptr || w->destroying) return 0;
  if (lpMsg->message == WM_PAINT) {
    // Programs of this subset have no BeginPaint: the layer draws its content itself.
    if (Window* top = FindTopLevel(lpMsg->hwnd)) Repaint(*top);
  }
  return Send(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// Only WM_CLOSE does anything: it destroys the window. Every other message returns 0.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  if (Msg == WM_CLOSE) DestroyWindow(hWnd);
  return 0;
}

// Sets a flag rather than queueing a message. A second call before the quit is taken overwrites
// the exit code.
void WINAPI PostQuitMessage(int nExitCode) {
  W().quitPosted = true;
  W().quitCode = nExitCode;
}

}  // extern "C"
