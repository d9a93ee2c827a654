// A small Win32 subset for Linux, backed by SDL2: window classes, top-level windows and "button"
// children, message loops, message boxes, the stock fixed font and its metrics, system metrics,
// logical palettes and read-only files. Types and constants carry their standard names and
// values; handles are pointer-sized opaque values that the layer keeps in tables, so an unknown
// or destroyed handle gives the function's failure result, never a crash.
//
// Geometry: a top-level window that has a caption (or is not WS_POPUP) gets a client area of the
// requested outer size minus 2 * SM_CXBORDER + SM_CXFRAME horizontally and
// 2 * SM_CYBORDER + SM_CYFRAME + SM_CYCAPTION vertically; the client area is placed at the
// requested (x, y) on the screen. Children are drawn by the layer inside their parent's client.
//
// Paths: file names in Windows form ("..\\avifiles\\clip.avi") are mapped to the host form by
// replacing every backslash with a slash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Calling conventions (empty on this platform) and base types.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260

// Opaque handles: distinct pointer types, never dereferenced.
typedef void* HANDLE;
typedef void* HGDIOBJ;
#define WIN32_DECLARE_HANDLE(name) \
  struct name##__ {                \
    int unused;                    \
  };                               \
  typedef struct name##__* name
WIN32_DECLARE_HANDLE(HWND);
WIN32_DECLARE_HANDLE(HINSTANCE);
WIN32_DECLARE_HANDLE(HDC);
WIN32_DECLARE_HANDLE(HPALETTE);
WIN32_DECLARE_HANDLE(HICON);
WIN32_DECLARE_HANDLE(HBRUSH);
WIN32_DECLARE_HANDLE(HMENU);
WIN32_DECLARE_HANDLE(HFONT);
#undef WIN32_DECLARE_HANDLE
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// ---------------------------------------------------------------------------------------------
// Macros.
typedef std::uintptr_t DWORD_PTR_WIN32;
#define LOWORD(l) ((WORD)(((DWORD_PTR_WIN32)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR_WIN32)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR_WIN32)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR_WIN32)(w)) >> 8) & 0xff))
#define MAKELONG(a, b)                                \
  ((LONG)(((WORD)(((DWORD_PTR_WIN32)(a)) & 0xffff)) | \
          ((DWORD)((WORD)(((DWORD_PTR_WIN32)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// ---------------------------------------------------------------------------------------------
// Records.
typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

// What WM_CREATE carries in lParam.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

// A logical palette: palNumEntries entries follow the header (the array is declared with one).
typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

// The two BMP file headers with their on-disk layout (14 and 40 bytes, little-endian).
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER;

static_assert(sizeof(BITMAPFILEHEADER) == 14, "BMP file header is 14 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP info header is 40 bytes");

typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED* LPOVERLAPPED;

// ---------------------------------------------------------------------------------------------
// Constants (standard values).

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define CW_USEDEFAULT ((int)0x80000000)

// Button styles and notifications.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BN_CLICKED 0

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFRAME 32
#define SM_CYFRAME 33

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// PeekMessageA options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Files.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16

// System colors (a class brush may be given as color index + 1).
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20

// Resources.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// GDI.
#define GDI_ERROR 0xFFFFFFFFL
#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
#define TMPF_FIXED_PITCH 0x01  // set for variable-pitch fonts, as the standard defines it
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define FF_MODERN 0x30
#define FW_NORMAL 400
#define ANSI_CHARSET 0

// ---------------------------------------------------------------------------------------------
// Functions. Every handle argument may be unknown or stale: the result is then the failure value
// given here.
extern "C" {

// The program's entry point, defined by the program; `main` of platform_win32_main calls it with
// a module handle, no previous instance, the command-line arguments joined by spaces and
// SW_SHOWDEFAULT, and returns its result as the exit code.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// Registers a window class (names compare case-insensitively). 0 when the class name or the
// procedure is missing or the name is already registered ("button" is built in).
[[nodiscard]] ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);

// Creates a top-level window (an SDL window, hidden until WS_VISIBLE or ShowWindow) or a child
// (hMenu is its control id) of a top-level window; children of class "button" are push buttons
// drawn by the layer. WM_CREATE (with a CREATESTRUCTA) is sent before the function returns; a
// result of -1 destroys the window. NULL for an unknown class, a "button" without WS_CHILD, a
// child whose parent is not a live top-level window, or when SDL cannot make the window.
// CW_USEDEFAULT is accepted for the position and (client 640 x 480) for the size.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);
// Shows or hides a window; the result is whether it was visible before.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// When the window needs painting, redraws it now and sends WM_PAINT. FALSE for an unknown
// window.
BOOL WINAPI UpdateWindow(HWND hWnd);
// Destroys a window and its children: WM_DESTROY is sent to the window, then to each child.
// FALSE for an unknown window.
BOOL WINAPI DestroyWindow(HWND hWnd);

// Metrics: SM_CXBORDER and SM_CYBORDER 1, SM_CXFRAME and SM_CYFRAME 4, SM_CYCAPTION 19, the
// screen size from the display (640 x 480 when there is none); 0 for other indices.
int WINAPI GetSystemMetrics(int nIndex);

// Device contexts of a window (NULL: the screen). GetDC gives NULL for an unknown window;
// ReleaseDC gives 1 when the context belonged to the window and is now released, else 0.
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// Stock objects: the brushes WHITE_BRUSH .. NULL_BRUSH, the fonts (every stock font is the one
// fixed font of the layer, DejaVu Sans Mono) and DEFAULT_PALETTE; NULL for other indices.
HGDIOBJ WINAPI GetStockObject(int i);
// Selects a font into a device context and returns the previously selected font; NULL for an
// unknown context or an object that is not a font.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
// Deletes a palette made by CreatePalette (stock objects are kept). FALSE for unknown objects.
BOOL WINAPI DeleteObject(HGDIOBJ ho);
// Metrics of the font selected in the context, from the font file. FALSE (and a zeroed record)
// for an unknown context or when the font cannot be loaded.
BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);

// Message queue. GetMessageA waits for a message and returns 0 for WM_QUIT (its wParam is the
// exit code given to PostQuitMessage), -1 for a NULL record, nonzero otherwise. PeekMessageA
// never waits. Both turn window events into messages first: a click on a button sends
// WM_COMMAND (control id in the low word, BN_CLICKED in the high word, the button's handle in
// lParam) to its parent; the close box posts WM_CLOSE; gaining focus posts WM_ACTIVATEAPP
// (TRUE) to every top-level window and WM_QUERYNEWPALETTE to the focused one, losing it
// WM_ACTIVATEAPP (FALSE); exposure makes WM_PAINT, retrieved when no other message waits.
// hWnd NULL and a filter of 0, 0 accept every message. GetMessageA gives -1 for an unknown hWnd.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg);
// Keys produce no character messages here: always FALSE.
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
// Calls the procedure of the message's window; 0 for an unknown window. For WM_PAINT the layer
// first redraws the window (background brush, last presented frame, buttons).
LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
// Default handling: WM_CLOSE destroys the window; the result is 0 for every message.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with the exit code; it is delivered once the queue holds no other message.
void WINAPI PostQuitMessage(int nExitCode);

// Shows a modal SDL message box with the buttons of the type (MB_OK .. MB_RETRYCANCEL) and its
// icon; returns the ID* of the answer (closing the box answers Cancel, or OK when there is no
// Cancel button), 0 when no box can be shown.
int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);

// Icons and cursors: a shared handle for any icon resource and for IDC_ARROW (the layer draws
// the standard cursor); NULL for a named resource string or another cursor.
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);

// Files, read-only: GENERIC_READ with OPEN_EXISTING on an existing regular file (path mapped to
// the host form); INVALID_HANDLE_VALUE otherwise. ReadFile reads up to n bytes (0 at the end of
// the file) and gives FALSE for an unknown handle or an overlapped request.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CloseHandle(HANDLE hObject);

// Logical palettes (version 0x300, 1 to 256 entries; NULL otherwise). The display is true
// color: palettes are kept and realized as bookkeeping only. SelectPalette returns the
// context's previous palette (DEFAULT_PALETTE at first) or NULL. RealizePalette returns how many
// entries were mapped: every entry of a foreground palette that was not realized since its
// creation or its last UnrealizeObject, 0 otherwise; GDI_ERROR for an unknown context.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
UINT WINAPI RealizePalette(HDC hdc);
BOOL WINAPI UnrealizeObject(HGDIOBJ h);

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// wsprintfA: formats into a buffer of at least 1,024 bytes and returns the characters written
// (without the terminating zero); output is cut at 1,023 characters. Conversions: %% and
// %[-][0][width][.precision][l|h] followed by d, i, u, x, X, c or s. Arguments are taken with
// their own type, so %ld accepts int, LONG and long alike; a missing argument formats as 0 or
// as an empty string, and a null or non-string argument of %s formats as "(null)".
struct Win32FormatArg {
  enum Kind { kNone, kSigned, kUnsigned, kString };
  Kind kind = kNone;
  long long number = 0;
  const char* text = nullptr;

  Win32FormatArg() = default;
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
  Win32FormatArg(T value)
      : kind(std::is_signed_v<T> ? kSigned : kUnsigned), number(static_cast<long long>(value)) {}
  Win32FormatArg(const char* value) : kind(kString), text(value) {}
  Win32FormatArg(char* value) : kind(kString), text(value) {}
  Win32FormatArg(std::nullptr_t) : kind(kString) {}
};

// The formatting behind wsprintfA (`args` holds `count` arguments).
int Win32FormatList(LPSTR buffer, LPCSTR format, const Win32FormatArg* args, std::size_t count);

template <typename... Args>
inline int wsprintfA(LPSTR buffer, LPCSTR format, Args... args) {
  const Win32FormatArg list[] = {Win32FormatArg(args)..., Win32FormatArg()};
  return Win32FormatList(buffer, format, list, sizeof...(Args));
}
