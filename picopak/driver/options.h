// Options: the switches of the command line with their values, and the operations that read
// and check them.
#pragma once

#include <cstdint>
#include <string>

namespace picopak {

// Bits of Options::flags, one per switch (bit 11 and bits 14 to 30 are never set).
inline constexpr std::uint32_t FLAG_OUTPUT_DIR = 1u << 0;        // -o path
inline constexpr std::uint32_t FLAG_DECODE_OPTIMIZED = 1u << 1;  // -d
inline constexpr std::uint32_t FLAG_SIZE_OPTIMIZED = 1u << 2;    // -s
inline constexpr std::uint32_t FLAG_FAST = 1u << 3;              // -e (also the default)
inline constexpr std::uint32_t FLAG_EXTRACT = 1u << 4;           // -x
inline constexpr std::uint32_t FLAG_24BIT = 1u << 5;             // -24
inline constexpr std::uint32_t FLAG_8BIT = 1u << 6;              // -8
inline constexpr std::uint32_t FLAG_WRITE_PALETTE = 1u << 7;     // -p
inline constexpr std::uint32_t FLAG_WINDOWS_PALETTE = 1u << 8;   // -w
inline constexpr std::uint32_t FLAG_QUANTIZE_COMMON = 1u << 9;   // -q file
inline constexpr std::uint32_t FLAG_USE_COMMON = 1u << 10;       // -u file
inline constexpr std::uint32_t FLAG_COLOR_KEY = 1u << 12;        // -c R G B
inline constexpr std::uint32_t FLAG_KEY_LOCATION = 1u << 13;     // -l X Y
inline constexpr std::uint32_t FLAG_ERROR = 1u << 31;            // a switch error was printed

struct Options {
  std::uint32_t flags = 0;
  // Receives every output file; once set it always ends in a directory separator.
  std::string outputDir;
  // Command-line words given to -q and -u (not copied), or null.
  const char* quantizePaletteFile = nullptr;
  const char* commonPaletteFile = nullptr;
  // Values of -c, in the order given.
  std::int32_t keyRed = 0;
  std::int32_t keyGreen = 0;
  std::int32_t keyBlue = 0;
  // Location of -l: column and row, row 0 at the top.
  std::int32_t keyX = 0;
  std::int32_t keyY = 0;

  bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
  // The -c color as 0x00RRGGBB (meaningful once validation has checked the three values).
  std::uint32_t KeyColor() const;
};

// Number of set bits of `value`.
int CountBits(std::uint32_t value);

// Reads a switch value like a signed decimal integer: leading blanks skipped, an optional sign,
// then digits up to the first other character; no leading digits gives 0. Values beyond the
// signed 32-bit range saturate.
std::int32_t ParseSwitchValue(const char* word);

// Reads the switch word words[0], taking the values its letters need from words[1..count-1],
// and ORs the switch bits into options.flags. Prints every error to standard error and sets
// FLAG_ERROR for it. Returns the number of words used (at least 1).
int ParseSwitches(int count, const char* const* words, Options& options);

// Checks the combination of switches in order, printing the first failure to standard error.
// On success adds the implied switches (-8 or -w without -p/-q/-u gives -p; -q or -u gives -8).
[[nodiscard]] bool ValidateOptions(Options& options);

// Sets `outputDir` to `path`, or to the current working directory when `path` is null or
// empty, and makes it end in a directory separator.
void SetOutputDirectory(std::string& outputDir, const char* path);

// Prints the program's two-line banner to standard output.
void PrintBanner();
// Prints the usage text to standard output.
void PrintUsage();

}  // namespace picopak
