// Arbitrary command-line words (separated by NUL bytes) through switch parsing and validation,
// without touching any file: no word is ever read past its end, every parse uses at least its
// switch word and never more words than remain, and no undefined switch bit is ever set.
#include <cstdlib>
#include <string>
#include <vector>

#include "picopak/driver/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> storage(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      storage.emplace_back();
    else
      storage.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<const char*> words;
  for (const std::string& word : storage) words.push_back(word.c_str());

  picopak::Options options;
  const int count = static_cast<int>(words.size());
  for (int i = 0; i < count;) {
    if (words[i][0] != '-') {
      ++i;
      continue;
    }
    const int used = picopak::ParseSwitches(count - i, words.data() + i, options);
    if (used < 1 || used > count - i) std::abort();
    i += used;
  }
  constexpr std::uint32_t kUndefinedBits = (1u << 11) | (((1u << 17) - 1) << 14);
  if (options.flags & kUndefinedBits) std::abort();
  if (picopak::ValidateOptions(options)) {
    if (options.Has(picopak::FLAG_ERROR)) std::abort();
    if (options.Has(picopak::FLAG_QUANTIZE_COMMON) && !options.Has(picopak::FLAG_8BIT))
      std::abort();
  }
  return 0;
}
