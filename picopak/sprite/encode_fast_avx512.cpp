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

namespace {

template <int B>
std::uint64_t Rows(const FastRows& rows) {
  if (rows.out == nullptr) {
    return EncodeFastRows<B, false>(rows.firstRow, rows.stride, rows.width, rows.height, rows.first,
                                    rows.end, rows.keyValue, nullptr);
  }
  return EncodeFastRows<B, true>(rows.firstRow, rows.stride, rows.width, rows.height, rows.first,
                                 rows.end, rows.keyValue, rows.out);
}

}  // namespace

bool Avx512FastRowsCompiled() {
  return true;
}

std::uint64_t FastRowsAvx512(int bytesPerPixel, const FastRows& rows) {
  return bytesPerPixel == 1 ? Rows<1>(rows) : Rows<3>(rows);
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
