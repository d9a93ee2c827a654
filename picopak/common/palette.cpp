#include "picopak/common/palette.h"

#include <algorithm>

#include "picopak/common/alloc.h"

namespace picopak {

bool Palette::CopyFrom(const Palette& source) {
  if (&source == this) return true;
  if (source.count <= 0 || !source.entries) {
    Clear();
    return true;
  }
  auto copy = AllocArray<std::uint32_t>(static_cast<std::size_t>(source.count));
  if (!copy) return false;
  std::copy_n(source.entries.get(), source.count, copy.get());
  entries = std::move(copy);
  count = source.count;
  return true;
}

void Palette::Clear() {
  entries.reset();
  count = 0;
}

}  // namespace picopak
