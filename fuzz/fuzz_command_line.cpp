// Arbitrary command-line words (separated by NUL bytes) through the reading of switches, long
// options and file names, and validation, without touching any file: no word is read past its
// end, no undefined switch bit is set, every name not taken as a switch or value becomes a file
// name, and the switch errors are whole lines that begin with "ERROR: " and hold no control
// character (words from outside are escaped), present exactly when an error was flagged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picopak/driver/entry_point.h"
#include "picopak/driver/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<picopak::ExpandedWord> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back().text.push_back(static_cast<char>(data[i]));
    }
  }

  picopak::Options options;
  picopak::FileList files;
  std::string errors;
  if (!picopak::CollectArguments(words, options, files, errors)) return 0;  // out of memory

  std::size_t names = 0;
  while (files.PopFront() != nullptr) ++names;
  if (names > words.size()) std::abort();
  constexpr std::uint32_t kUndefinedBits = (1u << 11) | (((1u << 17) - 1) << 14);
  if (options.flags & kUndefinedBits) std::abort();
  if (options.Has(picopak::FLAG_ERROR) != !errors.empty()) std::abort();
  for (std::size_t start = 0; start < errors.size();) {
    const std::size_t end = errors.find('\n', start);
    if (end == std::string::npos || errors.compare(start, 7, "ERROR: ") != 0) std::abort();
    for (std::size_t i = start; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(errors[i]);
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    start = end + 1;
  }
  if (options.jobs < 0) std::abort();

  if (picopak::ValidateOptions(options)) {
    if (options.Has(picopak::FLAG_ERROR)) std::abort();
    if (options.quiet && options.verbose) std::abort();
    if (options.Has(picopak::FLAG_QUANTIZE_COMMON) && !options.Has(picopak::FLAG_8BIT))
      std::abort();
  }
  return 0;
}
