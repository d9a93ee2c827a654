// Options: the switches of the command line with their values, and the operations that read
// and check them.
#pragma once

#include <cstdint>
#include <optional>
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
  // Receives every output file: empty for the current directory (outputs then have relative
  // names), else a path that ends in a directory separator.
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

  // Long options.
  bool help = false;      // --help: the usage with the long options, then exit
  bool version = false;   // --version: "picopak VERSION", then exit
  bool quiet = false;     // --quiet: no banner, no progress lines
  bool verbose = false;   // --verbose: per file the key, the palette's size, the bytes written
  std::int32_t jobs = 0;  // --jobs N: files worked on at once; 0 until given (see JobCount)

  bool Has(std::uint32_t flag) const { return (flags & flag) != 0; }
  // The -c color as 0x00RRGGBB (meaningful once validation has checked the three values).
  std::uint32_t KeyColor() const;
  // The --jobs value, or the number of cores when it was not given.
  int JobCount() const;
};

// Number of set bits of `value`.
int CountBits(std::uint32_t value);

// Reads a switch value: a decimal integer with an optional sign and nothing else ("ff",
// "1.5", " 1" and "" are refused: empty). Values beyond the signed 32-bit range saturate.
std::optional<std::int32_t> ParseSwitchValue(const char* word);

// Reads the switch word words[0], taking the values its letters need from words[1..count-1],
// and ORs the switch bits into options.flags. A word that begins with "--" is a long option
// (--help, --version, --quiet, --verbose, --jobs N or --jobs=N). Appends a line to `errors`
// for every error and sets FLAG_ERROR for it. Returns the number of words used (at least 1).
int ParseSwitches(int count, const char* const* words, Options& options, std::string& errors);

// Checks the combination of switches in order, printing the first failure to standard error
// (last: --quiet and --verbose exclude each other). On success adds the implied switches (-8 or -w
// without -p/-q/-u gives -p; -q or -u gives -8).
[[nodiscard]] bool ValidateOptions(Options& options);

// Sets `outputDir` to `path` ending in a directory separator, or to "" (the current directory,
// named relatively) when `path` is null or empty.
void SetOutputDirectory(std::string& outputDir, const char* path);

// Prints the program's two-line banner to standard output.
void PrintBanner();
// Prints the usage text to standard output.
void PrintUsage();
// Prints the usage text followed by the long options to standard output (--help).
void PrintHelp();
// Prints "picopak VERSION" to standard output (--version).
void PrintVersion();

}  // namespace picopak
