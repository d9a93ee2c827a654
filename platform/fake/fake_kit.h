// Test controls of the kit fakes (kestrel, marlin, osprey) beyond the shared call log.
//
// Every kit fake records its call through fake::Record: numeric arguments in order (handles,
// numbers, a HWND as its address), out-parameters left out, a path as the call's text. For
// objApplyEffect the arguments are the object and 1 when the effect is FX_MAP_CLUT8, else 0.
// The fake returns the scripted result. Its out-parameter is written whatever the result (so
// a status value can go with a failure code): with the value scripted for that call, else a
// fresh handle (create calls), 0 (avGetStatus), or for vidGetInfo 67, 160 or 120 for items 1,
// 2 and 3 (0 for other items).
#pragma once

#include <cstdint>
#include <vector>

#include "../kestrel/kestrel.h"

namespace fake::kit {

// Forgets the scripted palette and the recorded effect table (fake::Reset does not).
void Reset();
// vidGetPalette then writes version 0x300, `count` as the entry count and the entries of
// `colors` (0x00RRGGBB; at most 256, zero after them). Default: 256 entries of gray i.
void ScriptPalette(std::uint16_t count, std::vector<std::uint32_t> colors);
// The 256 entries of the table passed to the last objApplyEffect; empty before any.
const std::vector<KCLUTENTRY>& LastEffectTable();

}  // namespace fake::kit
