/*
 * Copies and clears palette entries; old entries are replaced only after the copy is allocated, so
 * a failure leaves them in place.
 */
#include "picopak/common/palette.h"

#include <algorithm>

#include "picopak/common/alloc.h"

namespace picopak {

bool Palette::CopyFrom(const Palette& source) {
  // Self-copy returns early, skipping a needless allocation.
  if (&source == this) return true;
  return CopyFrom(source.entries.get(), source.count);
}

bool Palette::CopyFrom(const std::uint32_t* source, std::int32_t sourceCount) {
  // A null source or a count of zero or less empties the palette and still succeeds.
  if (sourceCount <= 0 || source == nullptr) {
    Clear();
    return true;
  }
  auto copy = AllocArray<std::uint32_t>(static_cast<std::size_t>(sourceCount));
  if (!copy) return false;
  std::copy_n(source, sourceCount, copy.get());
  entries = std::move(copy);
  count = sourceCount;
  return true;
}

void Palette::Clear() {
  entries.reset();
  count = 0;
}

}  // namespace picopak
