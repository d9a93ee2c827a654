// The handle table shared by kestrel, marlin and osprey, the drawable-object base, the kit's
// clock and the composition canvas. Internal to the kit libraries and their tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrel.h"

namespace kit {

// Runs the body of a C call; an exception (only allocation can throw) becomes
// KIT_ERR_NO_MEMORY instead of crossing the C boundary.
template <class F>
KRESULT Guard(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return KIT_ERR_NO_MEMORY;
  }
}

enum class Kind { Surface, Timer, Bitmap, Background, File, Player, Track };

struct Item {
  explicit Item(Kind k) : kind(k) {}
  virtual ~Item() = default;
  const Kind kind;
};

// A 32-bit picture of 0x00RRGGBB pixels, `pitch` pixels per row.
struct Canvas {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

// Copies a w x h block of 32-bit pixels (srcPitch pixels per row) to (x, y), clipped.
void BlitRgb(const Canvas& canvas, int x, int y, const std::uint32_t* src, int w, int h,
             int srcPitch);
// As BlitRgb for 8-bit indices looked up in a 256-entry 0x00RRGGBB palette.
void BlitIndexed(const Canvas& canvas, int x, int y, const std::uint8_t* src, int w, int h,
                 int srcPitch, const std::uint32_t* palette);

// An object that a surface composes.
struct Drawable : Item {
  using Item::Item;
  std::uint32_t destination = 0;
  std::int32_t order = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // True when there is something to show.
  virtual bool HasContent() const = 0;
  // Draws the current picture at (x, y).
  virtual void DrawInto(const Canvas& canvas) = 0;
};

// Registers an item under a new handle (never 0, never reused); 0 when the table is full.
std::uint32_t Register(std::shared_ptr<Item> item);
// The live item of that handle and kind, else empty.
std::shared_ptr<Item> Find(std::uint32_t handle, Kind kind);
template <class T>
std::shared_ptr<T> FindAs(std::uint32_t handle, Kind kind) {
  return std::static_pointer_cast<T>(Find(handle, kind));
}
// The drawable (background or player) of that handle, else empty.
std::shared_ptr<Drawable> FindDrawable(std::uint32_t handle);
// Removes the handle; false when it is not a live handle of that kind.
bool Remove(std::uint32_t handle, Kind kind);
// The drawables whose destination is `surface`, in handle (creation) order.
std::vector<std::shared_ptr<Drawable>> DrawablesOf(std::uint32_t surface);

// Milliseconds of the kit's monotonic clock.
std::int64_t NowMs();
// Tests: freeze the clock at `ms` (later calls move it), or return to the real clock.
void SetTestClock(std::int64_t ms);
void UseRealClock();

// A timer's state, shared with the players connected to it.
struct TimerState {
  std::int32_t periodMs = 1;
  bool started = false;
  std::int64_t startMs = 0;
  // Elapsed time since the start, rounded down to whole periods; 0 before the start.
  std::int64_t Time() const;
};
// The state of a live timer handle, else empty.
std::shared_ptr<TimerState> FindTimer(std::uint32_t handle);

}  // namespace kit
