// Test access to kestrel's composition: the frame srfDraw would present, without a window.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrel.h"

namespace kestrel {

// Composes `surface` (objects and effect, as srfDraw does) into `pixels` (0x00RRGGBB, rows
// top-down, width x height). False for an unknown surface.
[[nodiscard]] bool ComposeForTest(KSURFACE surface, std::vector<std::uint32_t>* pixels, int* width,
                                  int* height);

}  // namespace kestrel
