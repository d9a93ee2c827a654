// The fast encoder's sweep compiled for AVX-512 with byte permutes, and BMI1/BMI2 (this unit
// alone is built with those flags): a word of single-byte pixels is one compare, a word of
// 24-bit pixels four loads and eight permutes. Called only where the processor has them all.
#include "picopak/sprite/encode_fast.h"

#if defined(__AVX512BW__) && defined(__AVX512VBMI__) && defined(__BMI2__) && \
    !defined(PICOPAK_SCALAR_CODEC)
#include "picopak/sprite/fast_encoder.h"
#endif

namespace picopak {

#if defined(PICOPAK_CODEC_AVX512) && defined(__BMI2__)

bool Avx512FastRowsCompiled() {
  return true;
}

std::uint64_t FastRowsAvx512(int bytesPerPixel, const FastRows& rows) {
  return SweepRows(bytesPerPixel, rows);
}

#else

bool Avx512FastRowsCompiled() {
  return false;
}

std::uint64_t FastRowsAvx512(int, const FastRows&) {
  return 0;
}

#endif

}  // namespace picopak
