#include "picopak/driver/entry_point.h"

namespace picopak {

int EntryPoint(int, char**) { return 1; }

}  // namespace picopak
