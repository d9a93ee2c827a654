// Recording fakes of the kit libraries; see fake_kit.h.
#include "fake_kit.h"

#include <cstring>
#include <optional>

#include "../marlin/marlin.h"
#include "../osprey/osprey.h"
#include "fake_log.h"

// Defined with C linkage so callers that name FX_MAP_CLUT8 reach this object; objApplyEffect
// compares the passed effect with it byte for byte and logs 1 only on an exact match.
extern "C" const KEFFECTID FX_MAP_CLUT8 = {
    0x8c1e5a30, 0x2f41, 0x4b7d, {0x9a, 0x12, 0x6e, 0x43, 0xc7, 0x08, 0x55, 0xd1}};

namespace fake::kit {

namespace {

// Scripts and captures of the kit fakes that the shared call log does not hold; fake::kit::Reset
// replaces the whole value, while fake::Reset leaves it alone.
struct KitState {
  // Empty until ScriptPalette is called. While it is empty, vidGetPalette writes 256 gray entries;
  // once it is set, vidGetPalette writes this count and paletteColors instead.
  std::optional<std::uint16_t> paletteCount;
  // Colors as 0x00RRGGBB. Entries past its size, up to 256, are written as zero, and entries
  // beyond the 256th are never read.
  std::vector<std::uint32_t> paletteColors;
  // Copy of the KCLUT_ENTRIES entries passed to the last objApplyEffect that had non-null
  // parameters; a call with null parameters keeps the previous table.
  std::vector<KCLUTENTRY> effectTable;
};

// A function-local static, so the state is built on first use and shared by every kit fake in the
// process.
KitState& K() {
  static KitState state;
  return state;
}

// Turns a window handle into the integer the call log stores: its address as a signed 64-bit
// value.
std::int64_t Window(HWND window) {
  return std::int64_t(reinterpret_cast<std::intptr_t>(window));
}

// Logs a create call and hands out its handle.
KRESULT Create(const char* function, std::vector<std::int64_t> args, std::uint32_t* out) {
  // Records first, so the call count, and with it the call number that ValueFor looks up, already
  // includes this call.
  const KRESULT result = fake::Record(function, std::move(args));
  // NextHandle is evaluated as the fallback argument even when a value is scripted, so every
  // create call uses up one handle. The out-parameter is written even when a failure result is
  // scripted.
  if (out) *out = std::uint32_t(fake::ValueFor(function, fake::NextHandle()));
  return result;
}

}  // namespace

void Reset() {
  // Assigning a default KitState clears the scripted palette, which brings back the gray default,
  // and clears the captured effect table.
  K() = KitState();
}

void ScriptPalette(std::uint16_t count, std::vector<std::uint32_t> colors) {
  K().paletteCount = count;
  K().paletteColors = std::move(colors);
}

const std::vector<KCLUTENTRY>& LastEffectTable() {
  return K().effectTable;
}

}  // namespace fake::kit

using fake::Record;
using fake::kit::Create;
using fake::kit::K;

extern "C" {

// --- kestrel ---

KRESULT srfCreate(int32_t width, int32_t height, int32_t flags, KSURFACE* surface) {
  return Create("srfCreate", {width, height, flags}, surface);
}
KRESULT srfSetDestWindow(KSURFACE surface, HWND window) {
  return Record("srfSetDestWindow", {surface, fake::kit::Window(window)});
}
KRESULT srfDraw(KSURFACE surface) {
  return Record("srfDraw", {surface});
}
KRESULT srfDelete(KSURFACE surface) {
  return Record("srfDelete", {surface});
}
KRESULT objSetDestination(KOBJECT object, KSURFACE surface) {
  return Record("objSetDestination", {object, surface});
}
KRESULT objSetDrawOrder(KOBJECT object, int32_t order) {
  return Record("objSetDrawOrder", {object, order});
}
KRESULT objSetPosition(KOBJECT object, int32_t x, int32_t y) {
  return Record("objSetPosition", {object, x, y});
}
KRESULT objPrepare(KOBJECT object) {
  return Record("objPrepare", {object});
}
KRESULT objApplyEffect(KOBJECT object, KEFFECTID effect, const void* parameters,
                       int32_t* effectId) {
  // KEFFECTID is a structure, so it is compared as raw bytes; the result only chooses whether 1 or
  // 0 is logged.
  const bool clut8 = std::memcmp(&effect, &FX_MAP_CLUT8, sizeof effect) == 0;
  if (parameters) {
    const auto* table = static_cast<const KCLUTENTRY*>(parameters);
    // The table is captured whatever the effect id and is always read as KCLUT_ENTRIES entries, so
    // a non-null parameters pointer must point at that many.
    K().effectTable.assign(table, table + KCLUT_ENTRIES);
  }
  const KRESULT result = Record("objApplyEffect", {object, clut8 ? 1 : 0});
  // Without a scripted value, the reported effect id is 1.
  if (effectId) *effectId = int32_t(fake::ValueFor("objApplyEffect", 1));
  return result;
}
KRESULT timerCreate(int32_t periodMs, KTIMER* timer) {
  return Create("timerCreate", {periodMs}, timer);
}
KRESULT timerStart(KTIMER timer) {
  return Record("timerStart", {timer});
}
KRESULT timerDelete(KTIMER timer) {
  return Record("timerDelete", {timer});
}

// --- marlin ---

KRESULT hbmpCreate(int32_t width, int32_t height, int32_t flags, MBITMAP* bitmap) {
  return Create("hbmpCreate", {width, height, flags}, bitmap);
}
KRESULT hbmpLoad(MBITMAP bitmap, int32_t destX, int32_t destY, const char* path, int32_t srcX,
                 int32_t srcY, int32_t srcWidth, int32_t srcHeight) {
  // The path goes into the call's text (empty for null) and stays out of the numeric arguments.
  return Record("hbmpLoad", {bitmap, destX, destY, srcX, srcY, srcWidth, srcHeight},
                path ? path : "");
}
KRESULT hbmpDelete(MBITMAP bitmap) {
  return Record("hbmpDelete", {bitmap});
}
KRESULT bkgCreate(KOBJECT* background) {
  return Create("bkgCreate", {}, background);
}
KRESULT bkgSetData(KOBJECT background, MBITMAP bitmap) {
  return Record("bkgSetData", {background, bitmap});
}

// --- osprey ---

KRESULT hfilCreate(OFILE* file) {
  return Create("hfilCreate", {}, file);
}
KRESULT hfilLoad(OFILE file, const char* path) {
  return Record("hfilLoad", {file}, path ? path : "");
}
KRESULT hfilDelete(OFILE file) {
  return Record("hfilDelete", {file});
}
KRESULT avCreate(KOBJECT* player) {
  return Create("avCreate", {}, player);
}
KRESULT avAddVideoTrack(KOBJECT player, OFILE file, int32_t index, OTRACK* track) {
  return Create("avAddVideoTrack", {player, file, index}, track);
}
KRESULT avSetData(KOBJECT player, OFILE file, int32_t index, int32_t flags) {
  return Record("avSetData", {player, file, index, flags});
}
KRESULT avConnectTimer(KOBJECT player, KTIMER timer) {
  return Record("avConnectTimer", {player, timer});
}
KRESULT avPlay(KOBJECT player, int32_t loop, int32_t startFrame, int32_t flags) {
  return Record("avPlay", {player, loop, startFrame, flags});
}
KRESULT avGetStatus(KOBJECT player, int32_t item, int32_t* value) {
  const KRESULT result = Record("avGetStatus", {player, item});
  // Unscripted, the status value is 0. It is written even when a failure result is scripted.
  if (value) *value = int32_t(fake::ValueFor("avGetStatus", 0));
  return result;
}
KRESULT avDelete(KOBJECT player) {
  return Record("avDelete", {player});
}
KRESULT vidGetInfo(OTRACK track, int32_t item, int32_t* value) {
  const KRESULT result = Record("vidGetInfo", {track, item});
  // These fallbacks apply only when no value is scripted for this call; ValueFor first looks for a
  // numbered script, then a standing one.
  const std::int64_t fallback = item == OSP_INFO_FRAME_PERIOD ? 67
                                : item == OSP_INFO_WIDTH      ? 160
                                : item == OSP_INFO_HEIGHT     ? 120
                                                              : 0;
  if (value) *value = int32_t(fake::ValueFor("vidGetInfo", fallback));
  return result;
}
KRESULT vidGetPalette(OTRACK track, void* buffer) {
  const KRESULT result = Record("vidGetPalette", {track});
  // A null buffer is still logged and keeps the scripted result, but nothing is written.
  if (!buffer) return result;
  const auto& state = K();
  // Zero-filled, so the fourth byte of each entry and any entries past the scripted colors stay
  // zero.
  std::uint8_t bytes[OSP_PALETTE_BYTES] = {};
  // Without a scripted palette, the count is 256.
  const std::uint16_t count = state.paletteCount.value_or(256);
  // The header holds the version and then the entry count, each as two bytes with the low byte
  // first; a count of 300 becomes the bytes 0x2C, 0x01.
  bytes[0] = OSP_PALETTE_VERSION & 0xFF;
  bytes[1] = OSP_PALETTE_VERSION >> 8;
  bytes[2] = count & 0xFF;
  bytes[3] = count >> 8;
  for (int i = 0; i < 256; ++i) {
    std::uint32_t color = 0;
    if (!state.paletteCount) {
      // Unscripted, entry i is the gray 0x00iiiiii, so entry 5 is 0x050505.
      color = std::uint32_t(i) * 0x010101u;
    } else if (std::size_t(i) < state.paletteColors.size()) {
      color = state.paletteColors[i];
    }
    // Each entry takes four bytes starting at offset 4: red, green, blue, then a zero byte. For
    // example, 0x00123456 at entry 1 fills bytes 8 to 10 with 0x12, 0x34, 0x56.
    bytes[4 + 4 * i] = (color >> 16) & 0xFF;
    bytes[5 + 4 * i] = (color >> 8) & 0xFF;
    bytes[6 + 4 * i] = color & 0xFF;
  }
  std::memcpy(buffer, bytes, sizeof bytes);
  return result;
}
KRESULT avSetSysAudioFormat(int32_t rate, int32_t bits, int32_t channels, HWND window) {
  return Record("avSetSysAudioFormat", {rate, bits, channels, fake::kit::Window(window)});
}
KRESULT avSetSysDefaultTimer(KTIMER timer) {
  return Record("avSetSysDefaultTimer", {timer});
}
KRESULT avDisconnectSysAudio(void) {
  return Record("avDisconnectSysAudio", {});
}
KRESULT avReconnectSysAudio(void) {
  return Record("avReconnectSysAudio", {});
}
KRESULT avDestroySys(int32_t flags) {
  return Record("avDestroySys", {flags});
}

}  // extern "C"
