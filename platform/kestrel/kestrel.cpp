/*
 * Implements kestrel's surfaces, drawable-object settings, the palette-mapping effect and timers
 * on top of the kit handle table. A surface owns a packed 0x00RRGGBB buffer. srfDraw and
 * ComposeForTest both run Compose, which clears that buffer and collects the drawables whose
 * destination is the surface handle. It draws them back to front and, once objApplyEffect has
 * installed a color table, snaps each pixel to its nearest table entry. Drawables refer to a
 * surface only by handle, so a deleted surface simply stops finding them. Timers wrap a shared
 * TimerState that players can keep after the timer handle is removed.
 */
#include "kestrel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "../win32/win32_bridge.h"
#include "kestrel_internal.h"
#include "kit_registry.h"

// Declared extern so that this const object has external linkage and C callers of the header can
// name it; objApplyEffect compares its 16 bytes against the effect argument.
extern "C" const KEFFECTID FX_MAP_CLUT8 = {
    0x8c1e5a30, 0x2f41, 0x4b7d, {0x9a, 0x12, 0x6e, 0x43, 0xc7, 0x08, 0x55, 0xd1}};

namespace {

using kit::Kind;

// A surface's composed frame, the window it presents to, and the color-table state of
// FX_MAP_CLUT8.
struct Surface : kit::Item {
  Surface() : Item(Kind::Surface) {}
  int width = 0;
  int height = 0;
  // Holds width * height words, row-major, with no padding, so the row pitch equals width.
  std::vector<std::uint32_t> pixels;
  HWND window = nullptr;
  // Set only by objApplyEffect; from then on every composition of this surface is mapped, and
  // nothing in this file clears it.
  bool mapClut = false;
  // Packed 0x00RRGGBB form of the last KCLUTENTRY table applied; all zero until objApplyEffect
  // fills it.
  std::array<std::uint32_t, KCLUT_ENTRIES> clut{};
  // Nearest-entry answers already found; palettized sources repeat few colors.
  std::unordered_map<std::uint32_t, std::uint32_t> nearest;
};

struct Timer : kit::Item {
  Timer() : Item(Kind::Timer) {}
  // Shared so that players connected to this timer keep the same state after timerDelete drops the
  // item.
  std::shared_ptr<kit::TimerState> state;
};

// Bound on a surface's nearest-color map. When it is reached the whole map is cleared rather than
// trimmed, which keeps memory bounded for true-color content with many distinct colors.
constexpr std::size_t kNearestCacheLimit = 1 << 16;

// Linear scan of all KCLUT_ENTRIES entries by squared RGB distance, ignoring the top byte of
// color. Example: for color 0x102030, entry 0x000000 scores 16²+32²+48² = 3584 while entry
// 0x102031 scores 1, so the latter is returned.
std::uint32_t NearestEntry(const std::array<std::uint32_t, KCLUT_ENTRIES>& clut,
                           std::uint32_t color) {
  const int r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  std::uint32_t best = clut[0];
  // Starts above the largest possible distance, 3 * 255² = 195075, so the first entry always
  // replaces it.
  int bestDistance = 1 << 30;
  for (std::uint32_t entry : clut) {
    const int dr = int((entry >> 16) & 0xFF) - r;
    const int dg = int((entry >> 8) & 0xFF) - g;
    const int db = int(entry & 0xFF) - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {  // strict: the lowest index wins a tie
      bestDistance = distance;
      best = entry;
    }
  }
  return best;
}

// Rewrites every pixel in place. A run of equal consecutive colors reuses the previous answer
// without a hash lookup. Other colors go through the surface's nearest map, which persists across
// compositions until a new table is applied.
void MapOntoClut(Surface& surface) {
  std::uint32_t lastColor = 0, lastMapped = 0;
  // Needed because lastColor starts at 0: without this flag a black first pixel would take
  // lastMapped before any mapping had been computed.
  bool haveLast = false;
  for (std::uint32_t& pixel : surface.pixels) {
    if (haveLast && pixel == lastColor) {
      pixel = lastMapped;
      continue;
    }
    lastColor = pixel;
    auto it = surface.nearest.find(pixel);
    if (it != surface.nearest.end()) {
      lastMapped = it->second;
    } else {
      lastMapped = NearestEntry(surface.clut, pixel);
      // Clearing before the insert keeps the map at no more than kNearestCacheLimit entries.
      if (surface.nearest.size() >= kNearestCacheLimit) surface.nearest.clear();
      surface.nearest.emplace(pixel, lastMapped);
    }
    haveLast = true;
    pixel = lastMapped;
  }
}

void Compose(Surface& surface, KSURFACE handle) {
  // Zeroed first so that areas no drawable covers come out black, and so that the previous,
  // possibly palette-mapped, frame never shows through.
  std::fill(surface.pixels.begin(), surface.pixels.end(), 0u);
  auto drawables = kit::DrawablesOf(handle);
  // Larger orders first so that smaller ones end up in front; ties keep creation order.
  std::stable_sort(drawables.begin(), drawables.end(),
                   [](const auto& a, const auto& b) { return a->order > b->order; });
  const kit::Canvas canvas{surface.pixels.data(), surface.width, surface.height, surface.width};
  for (const auto& drawable : drawables) {
    // Skipping empty drawables matters because DrawInto dereferences the picture or video without
    // checking it.
    if (drawable->HasContent()) drawable->DrawInto(canvas);
  }
  // Mapping runs on the finished frame, after all drawables, so overlapping objects are mapped
  // once as a whole.
  if (surface.mapClut) MapOntoClut(surface);
}

// Empty for any handle that is not a live surface, including the handle of a drawable or a timer.
std::shared_ptr<Surface> FindSurface(KSURFACE handle) {
  return kit::FindAs<Surface>(handle, Kind::Surface);
}

}  // namespace

namespace kit {

// Returns the shared state rather than the Timer item, so callers can hold the clock independently
// of the handle.
std::shared_ptr<TimerState> FindTimer(std::uint32_t handle) {
  auto timer = FindAs<Timer>(handle, Kind::Timer);
  return timer ? timer->state : nullptr;
}

}  // namespace kit

namespace kestrel {

bool ComposeForTest(KSURFACE handle, std::vector<std::uint32_t>* pixels, int* width, int* height) {
  auto surface = FindSurface(handle);
  if (!surface || !pixels || !width || !height) return false;
  // Compose and the vector copy can throw on allocation; the exception is turned into false. Width
  // and height are written only after success.
  try {
    Compose(*surface, handle);
    *pixels = surface->pixels;
  } catch (...) {
    return false;
  }
  *width = surface->width;
  *height = surface->height;
  return true;
}

}  // namespace kestrel

extern "C" {

KRESULT srfCreate(int32_t width, int32_t height, int32_t flags, KSURFACE* surface) {
  return kit::Guard([&]() -> KRESULT {
    if (!surface || flags != KSRF_DEFAULT) return KIT_ERR_BAD_ARGUMENT;
    if (width < 1 || width > KSRF_MAX_SIDE || height < 1 || height > KSRF_MAX_SIDE) {
      return KIT_ERR_BAD_ARGUMENT;
    }
    auto item = std::make_shared<Surface>();
    item->width = width;
    item->height = height;
    // Computed in size_t; with both sides at most KSRF_MAX_SIDE the count is at most 8192 * 8192 =
    // 67,108,864.
    item->pixels.assign(std::size_t(width) * std::size_t(height), 0u);
    const std::uint32_t handle = kit::Register(item);
    // Register gives 0 when handles are exhausted or its insertion throws; the new surface is then
    // released.
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *surface = handle;
    return KIT_OK;
  });
}

KRESULT srfSetDestWindow(KSURFACE surface, HWND window) {
  return kit::Guard([&]() -> KRESULT {
    auto item = FindSurface(surface);
    if (!item) return KIT_ERR_BAD_HANDLE;
    // The window is checked here and again in srfDraw, because it can be destroyed between the two
    // calls.
    if (!window || !Win32BridgeIsWindow(window)) return KIT_ERR_NO_WINDOW;
    item->window = window;
    return KIT_OK;
  });
}

KRESULT srfDraw(KSURFACE surface) {
  return kit::Guard([&]() -> KRESULT {
    auto item = FindSurface(surface);
    if (!item) return KIT_ERR_BAD_HANDLE;
    if (!item->window || !Win32BridgeIsWindow(item->window)) return KIT_ERR_NO_WINDOW;
    Compose(*item, surface);
    // The last argument is the row pitch in bytes: 4 per packed pixel.
    if (!Win32BridgePresent(item->window, item->pixels.data(), item->width, item->height,
                            item->width * 4)) {
      return KIT_ERR_PRESENT_FAILED;
    }
    return KIT_OK;
  });
}

// Drawables keep this handle as their destination. Because handles are never reused, no later
// surface composes them, and objPrepare reports KIT_ERR_BAD_STATE for them.
KRESULT srfDelete(KSURFACE surface) {
  return kit::Remove(surface, Kind::Surface) ? KIT_OK : KIT_ERR_BAD_HANDLE;
}

// Only the handle is stored. The surface must be live now, but a later srfDelete is not reflected
// back into the drawable.
KRESULT objSetDestination(KOBJECT object, KSURFACE surface) {
  auto drawable = kit::FindDrawable(object);
  if (!drawable || !FindSurface(surface)) return KIT_ERR_BAD_HANDLE;
  drawable->destination = surface;
  return KIT_OK;
}

// The order is read only at composition time, when Compose sorts drawables by descending order.
KRESULT objSetDrawOrder(KOBJECT object, int32_t order) {
  auto drawable = kit::FindDrawable(object);
  if (!drawable) return KIT_ERR_BAD_HANDLE;
  drawable->order = order;
  return KIT_OK;
}

KRESULT objSetPosition(KOBJECT object, int32_t x, int32_t y) {
  auto drawable = kit::FindDrawable(object);
  if (!drawable) return KIT_ERR_BAD_HANDLE;
  drawable->x = x;
  drawable->y = y;
  return KIT_OK;
}

KRESULT objPrepare(KOBJECT object) {
  auto drawable = kit::FindDrawable(object);
  if (!drawable) return KIT_ERR_BAD_HANDLE;
  // A pure check: nothing is modified, and the destination is looked up again because the surface
  // may have been deleted since objSetDestination.
  if (!FindSurface(drawable->destination) || !drawable->HasContent()) return KIT_ERR_BAD_STATE;
  return KIT_OK;
}

KRESULT objApplyEffect(KOBJECT object, KEFFECTID effect, const void* parameters,
                       int32_t* effectId) {
  // One counter for all surfaces; the first identifier returned is 1, and each successful
  // application takes the next value.
  static int32_t lastEffectId = 0;
  auto surface = FindSurface(object);
  // A drawable handle gives KIT_ERR_UNSUPPORTED instead of KIT_ERR_BAD_HANDLE, telling a valid
  // object that cannot take effects apart from an unknown handle.
  if (!surface) return kit::FindDrawable(object) ? KIT_ERR_UNSUPPORTED : KIT_ERR_BAD_HANDLE;
  if (std::memcmp(&effect, &FX_MAP_CLUT8, sizeof effect) != 0) return KIT_ERR_UNSUPPORTED;
  if (!parameters) return KIT_ERR_BAD_ARGUMENT;
  const auto* table = static_cast<const KCLUTENTRY*>(parameters);
  for (int i = 0; i < KCLUT_ENTRIES; ++i) {
    // The index field is ignored. Example: red 0x12, green 0x34, blue 0x56 packs to 0x123456, the
    // same layout as the composed pixels.
    surface->clut[i] =
        (std::uint32_t(table[i].red) << 16) | (std::uint32_t(table[i].green) << 8) | table[i].blue;
  }
  // Cached answers were computed against the old table and would be wrong for the new one.
  surface->nearest.clear();
  surface->mapClut = true;
  if (effectId) *effectId = ++lastEffectId;
  return KIT_OK;
}

KRESULT timerCreate(int32_t periodMs, KTIMER* timer) {
  return kit::Guard([&]() -> KRESULT {
    // Checked before allocating anything, so a bad argument never consumes a handle.
    if (!timer || periodMs < 1 || periodMs > KTIMER_MAX_PERIOD) return KIT_ERR_BAD_ARGUMENT;
    auto item = std::make_shared<Timer>();
    item->state = std::make_shared<kit::TimerState>();
    item->state->periodMs = periodMs;
    const std::uint32_t handle = kit::Register(item);
    if (handle == 0) return KIT_ERR_NO_MEMORY;
    *timer = handle;
    return KIT_OK;
  });
}

KRESULT timerStart(KTIMER timer) {
  auto state = kit::FindTimer(timer);
  if (!state) return KIT_ERR_BAD_HANDLE;
  // A second start keeps the original startMs, so the timer's time keeps counting from its first
  // start.
  if (!state->started) {
    state->started = true;
    state->startMs = kit::NowMs();
  }
  return KIT_OK;
}

KRESULT timerDelete(KTIMER timer) {
  // Any TimerState held by players outlives this removal, so their clocks keep running.
  return kit::Remove(timer, Kind::Timer) ? KIT_OK : KIT_ERR_BAD_HANDLE;
}

}  // extern "C"
