/*
 * Keeps one process-wide table that maps 32-bit handles to items of every kit kind. Register
 * issues ever-increasing handles; Find, FindDrawable and Remove all check the stored kind, so a
 * handle of another kind reads as absent. DrawablesOf walks the table in handle order to gather a
 * surface's objects for composition, and the two blit routines clip a source block onto the
 * composition canvas. NowMs supplies the clock that TimerState::Time reads, with an override for
 * tests.
 */
#include "kit_registry.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace kit {

namespace {

struct Table {
  std::map<std::uint32_t, std::shared_ptr<Item>> items;
  // Starts at 1 so that 0 stays free as the invalid handle. After the last 32-bit value it wraps
  // to 0, which Register then refuses.
  std::uint32_t nextHandle = 1;
};

Table& T() {
  // Function-local static, so the table is constructed on first use.
  static Table table;
  return table;
}

std::optional<std::int64_t> testClock;

bool IsDrawableKind(Kind kind) {
  return kind == Kind::Background || kind == Kind::Player;
}

}  // namespace

// Example: x = -3, w = 10 on a canvas 5 wide gives left 0 and right 5, so five columns are copied,
// starting at source column 3.
void BlitRgb(const Canvas& canvas, int x, int y, const std::uint32_t* src, int w, int h,
             int srcPitch) {
  // Clip in 64 bits so that positions near the int range cannot overflow.
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, canvas.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + h, canvas.height);
  if (left >= right || top >= bottom) return;
  for (std::int64_t row = top; row < bottom; ++row) {
    // (row - y) and (left - x) skip the source rows and columns clipped off above and to the left
    // of the canvas.
    const std::uint32_t* from = src + (row - y) * srcPitch + (left - x);
    std::copy(from, from + (right - left), canvas.pixels + row * canvas.pitch + left);
  }
}

void BlitIndexed(const Canvas& canvas, int x, int y, const std::uint8_t* src, int w, int h,
                 int srcPitch, const std::uint32_t* palette) {
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + w, canvas.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + h, canvas.height);
  if (left >= right || top >= bottom) return;
  for (std::int64_t row = top; row < bottom; ++row) {
    const std::uint8_t* from = src + (row - y) * srcPitch + (left - x);
    std::uint32_t* to = canvas.pixels + row * canvas.pitch + left;
    // Each 8-bit index selects one of the palette's 256 entries, so the palette must hold all 256.
    for (std::int64_t i = 0; i < right - left; ++i) to[i] = palette[from[i]];
  }
}

std::uint32_t Register(std::shared_ptr<Item> item) {
  Table& t = T();
  if (!item || t.nextHandle == 0) return 0;  // 0 after the last 32-bit handle was issued
  try {
    const std::uint32_t handle = t.nextHandle;
    // The handle is advanced only after emplace succeeds, so a throwing insertion leaves
    // nextHandle unchanged.
    t.items.emplace(handle, std::move(item));
    ++t.nextHandle;
    return handle;
  } catch (...) {
    return 0;
  }
}

std::shared_ptr<Item> Find(std::uint32_t handle, Kind kind) {
  const Table& t = T();
  auto it = t.items.find(handle);
  // A kind mismatch is reported exactly like an unknown handle.
  if (it == t.items.end() || it->second->kind != kind) return {};
  return it->second;
}

std::shared_ptr<Drawable> FindDrawable(std::uint32_t handle) {
  const Table& t = T();
  auto it = t.items.find(handle);
  if (it == t.items.end() || !IsDrawableKind(it->second->kind)) return {};
  // The static cast relies on Background and Player items being Drawable objects, which
  // IsDrawableKind has just checked.
  return std::static_pointer_cast<Drawable>(it->second);
}

bool Remove(std::uint32_t handle, Kind kind) {
  Table& t = T();
  auto it = t.items.find(handle);
  if (it == t.items.end() || it->second->kind != kind) return false;
  // Erasing drops only the table's reference; other holders of the shared_ptr keep the object
  // alive.
  t.items.erase(it);
  return true;
}

std::vector<std::shared_ptr<Drawable>> DrawablesOf(std::uint32_t surface) {
  std::vector<std::shared_ptr<Drawable>> result;
  // std::map iterates in ascending handle order, which is creation order, and Compose's
  // stable_sort keeps that order among equal draw orders.
  for (const auto& [handle, item] : T().items) {
    if (!IsDrawableKind(item->kind)) continue;
    auto drawable = std::static_pointer_cast<Drawable>(item);
    if (drawable->destination == surface) result.push_back(std::move(drawable));
  }
  return result;
}

std::int64_t NowMs() {
  if (testClock) return *testClock;
  using namespace std::chrono;
  // steady_clock is monotonic, so changes to the wall clock never move timers.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetTestClock(std::int64_t ms) {
  testClock = ms;
}
void UseRealClock() {
  testClock.reset();
}

std::int64_t TimerState::Time() const {
  if (!started) return 0;
  const std::int64_t elapsed = std::max<std::int64_t>(NowMs() - startMs, 0);
  // Example: periodMs 67 and elapsed 200 gives 200 / 67 = 2 whole periods, so 134. The max above
  // keeps the result at 0 if the clock reads earlier than startMs.
  return elapsed / periodMs * periodMs;
}

}  // namespace kit
