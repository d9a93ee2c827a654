// The fast encoder's sweep compiled for AVX2 (this unit alone is built with -mavx2): single-byte
// pixels are compared 32 at a time. Called only where the processor has AVX2.
#include "picopak/sprite/encode_fast.h"

#if defined(__AVX2__) && !defined(PICOPAK_SCALAR_CODEC)
#include "picopak/sprite/fast_encoder.h"
#endif

namespace picopak {

#if defined(__AVX2__) && !defined(PICOPAK_SCALAR_CODEC)

bool Avx2FastRowsCompiled() {
  return true;
}

std::uint64_t FastRowsAvx2(int bytesPerPixel, const FastRows& rows) {
  return SweepRows(bytesPerPixel, rows);
}

#else

bool Avx2FastRowsCompiled() {
  return false;
}

std::uint64_t FastRowsAvx2(int, const FastRows&) {
  return 0;
}

#endif

}  // namespace picopak
