// kestrel: the kit's display-mixing library.
//
// Surfaces are offscreen 32-bit pictures that compose drawable objects (backgrounds of marlin,
// players of osprey) and present the result in a window. Timers give the players their clock.
//
// Every call returns a KRESULT: KIT_OK (0) on success, one of the negative codes below on
// failure. Handles are 32-bit values written through out-parameters; 0 is never a valid handle,
// and all handles of kestrel, marlin and osprey share one numbering, so a handle of the wrong
// kind, an unknown handle and a deleted handle all give KIT_ERR_BAD_HANDLE. An out-parameter
// is written only on success.
#pragma once

#include <stdint.h>

// HWND comes from the Win32 layer of the platform.
#include "../win32/windows.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t KRESULT;
// A surface; also accepted wherever an object is expected by objApplyEffect.
typedef uint32_t KSURFACE;
// A drawable object: a marlin background or an osprey player.
typedef uint32_t KOBJECT;
typedef uint32_t KTIMER;

// Result codes shared by kestrel, marlin and osprey.
#define KIT_OK 0
#define KIT_ERR_BAD_HANDLE (-100)      // unknown, deleted or wrong-kind handle
#define KIT_ERR_BAD_ARGUMENT (-101)    // null pointer, size or item out of range, bad flag
#define KIT_ERR_NO_MEMORY (-102)       // an allocation failed
#define KIT_ERR_BAD_STATE (-103)       // the object is not ready for this call (see the call)
#define KIT_ERR_NO_WINDOW (-104)       // not a live window, or surface not bound to one
#define KIT_ERR_PRESENT_FAILED (-105)  // the window refused the composed frame
#define KIT_ERR_UNSUPPORTED (-106)     // unknown effect, or effect not valid for that object
#define KIT_ERR_FILE_OPEN (-110)       // the file cannot be opened
#define KIT_ERR_FILE_FORMAT (-111)     // the file's content is not of a supported kind
#define KIT_ERR_TOO_LARGE (-112)       // the file's content exceeds the library's limits

// Flags of srfCreate.
#define KSRF_DEFAULT 0  // 32-bit RGB picture, cleared to black before each composition

// Largest surface side, in pixels.
#define KSRF_MAX_SIDE 8192

// Effect identifiers are 16-byte values compared as a whole.
typedef struct KEFFECTID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} KEFFECTID;

// Maps the surface's composed output onto a table of 256 KCLUTENTRY: each pixel takes the
// color of the nearest entry (smallest squared RGB distance, lowest index on ties).
extern const KEFFECTID FX_MAP_CLUT8;

// One entry of the FX_MAP_CLUT8 color table.
typedef struct KCLUTENTRY {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t index;  // not used by the mapping
} KCLUTENTRY;

// Number of entries FX_MAP_CLUT8 reads from its table.
#define KCLUT_ENTRIES 256

// --- Surfaces ---

// Creates a width x height surface (1..KSRF_MAX_SIDE each); `flags` must be KSRF_DEFAULT.
KRESULT srfCreate(int32_t width, int32_t height, int32_t flags, KSURFACE* surface);
// Binds the surface to a live top-level window; srfDraw presents there at (0, 0).
// KIT_ERR_NO_WINDOW when `window` is not a live window.
KRESULT srfSetDestWindow(KSURFACE surface, HWND window);
// Composes the surface (its objects from the largest draw order to the smallest, so that
// smaller orders lie in front; equal orders in creation order), applies its effect and
// presents the frame in the bound window. KIT_ERR_NO_WINDOW when not bound or the window is
// gone, KIT_ERR_PRESENT_FAILED when presenting fails.
KRESULT srfDraw(KSURFACE surface);
// Deletes the surface; objects that had it as destination are then drawn nowhere.
KRESULT srfDelete(KSURFACE surface);

// --- Drawable objects ---

// Makes `object` part of `surface`'s composition.
KRESULT objSetDestination(KOBJECT object, KSURFACE surface);
// Larger orders are drawn first (behind); default 0.
KRESULT objSetDrawOrder(KOBJECT object, int32_t order);
// Position of the object's top-left corner on its surface, in pixels; default (0, 0).
KRESULT objSetPosition(KOBJECT object, int32_t x, int32_t y);
// Checks that the object can be drawn: KIT_ERR_BAD_STATE when it has no live destination
// surface or nothing to show (a background without bitmap, a player without video track).
KRESULT objPrepare(KOBJECT object);
// Applies an effect to a surface (the only kind of object that takes effects). FX_MAP_CLUT8
// copies KCLUT_ENTRIES entries of `parameters` (a KCLUTENTRY table); applying it again replaces
// the table. `effectId`, when not null, receives a nonzero identifier of the applied effect.
// KIT_ERR_UNSUPPORTED for an unknown effect or an object that is not a surface.
KRESULT objApplyEffect(KOBJECT object, KEFFECTID effect, const void* parameters, int32_t* effectId);

// --- Timers ---

// Largest timer period, in milliseconds.
#define KTIMER_MAX_PERIOD 60000

// Creates a stopped timer ticking every `periodMs` (1..KTIMER_MAX_PERIOD) milliseconds.
// A timer's time is 0 until it is started, then the elapsed milliseconds rounded down to a
// whole number of periods.
KRESULT timerCreate(int32_t periodMs, KTIMER* timer);
// Starts the timer; starting a running timer changes nothing.
KRESULT timerStart(KTIMER timer);
// Deletes the timer; players connected to it keep its clock running.
KRESULT timerDelete(KTIMER timer);

#ifdef __cplusplus
}
#endif
