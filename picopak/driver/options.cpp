/*
 * Turns the command-line switch words into an Options value and checks the combination.
 * ParseSwitches reads one switch word per call, takes any values from the words after it, and ORs
 * the switch bits into options.flags. Every error is appended to the caller's text and marked with
 * FLAG_ERROR. ValidateOptions must then run once over the whole set: it refuses any recorded error
 * or forbidden pair and adds the implied switches. The print functions write the fixed banner,
 * usage, help and version texts to standard output.
 */
#include "picopak/driver/options.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <thread>

#include "picopak/driver/messages.h"
#include "picopak/driver/path_rules.h"
#include "picopak/version.h"

namespace picopak {

// Packs the three -c values into 0x00RRGGBB with weights 65536, 256 and 1, so (255,128,0) gives
// 0xFF8000. The channels stay apart only for values from 0 to 255, which ValidateOptions requires.
std::uint32_t Options::KeyColor() const {
  return static_cast<std::uint32_t>(keyRed) * 65536u + static_cast<std::uint32_t>(keyGreen) * 256u +
         static_cast<std::uint32_t>(keyBlue);
}

int CountBits(std::uint32_t value) {
  return std::popcount(value);
}

// ReadJobs stores only values of 1 or more, so 0 means --jobs was not given. hardware_concurrency
// may report 0 when the count is unknown, which becomes one job, and a larger count is capped at
// 1024.
int Options::JobCount() const {
  if (jobs > 0) return jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 1024u));
}

std::optional<std::int32_t> ParseSwitchValue(const char* word) {
  const char* p = word;
  bool negative = false;
  // A sign is consumed once. A lone "-" or "+" then meets the digit check and is refused.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  // Accumulate in 64 bits and stop growing past the 32-bit range, so that long digit strings
  // saturate instead of wrapping.
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  // Digits past the limit are still walked, so a trailing non-digit is still caught. They are no
  // longer added once magnitude reaches kLimit, and the last product stays far below 64-bit
  // overflow.
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (magnitude < kLimit) magnitude = magnitude * 10 + (*p - '0');
  }
  if (*p != '\0') return std::nullopt;
  // Saturation example: "99999999999" stops growing at 9999999999, is cut to 2147483648 and
  // returns INT32_MAX. With a leading '-' it returns INT32_MIN, which is exactly -kLimit.
  if (magnitude > kLimit) magnitude = kLimit;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

namespace {

constexpr std::string_view kError = "ERROR: ";

// Takes `needed` value words for one letter. False (nothing taken) when too few remain.
bool TakeValues(int count, int& used, int needed, int& first) {
  // `used` counts the words this switch word has consumed, itself included, so each letter's
  // values follow those of earlier letters. For example, count 3, used 1 and needed 3 is refused.
  if (count - used < needed) return false;
  first = used;
  used += needed;
  return true;
}

void ReportSwitchError(std::uint32_t& bits, std::string& errors, std::string_view message) {
  MessageLine(errors, kError).Text(message).End();
  bits |= FLAG_ERROR;
}

// Reads the value `word` of the switch `name` into `value`; a word that is no decimal integer
// is an error and leaves `value` as it was.
void ReadNumber(const char* word, std::string_view name, std::int32_t& value, std::uint32_t& bits,
                std::string& errors) {
  if (const std::optional<std::int32_t> number = ParseSwitchValue(word)) {
    value = *number;
    return;
  }
  MessageLine(errors, kError)
      .Text("invalid value '")
      .Name(word)
      .Text("' for ")
      .Text(name)
      .Text(": expected a decimal integer")
      .End();
  bits |= FLAG_ERROR;
}

// Reads the value of --jobs: a whole number from 1 up.
void ReadJobs(const char* word, Options& options, std::uint32_t& bits, std::string& errors) {
  // Zero, negative numbers and non-numbers all get the same message.
  const std::optional<std::int32_t> jobs = ParseSwitchValue(word);
  if (jobs && *jobs >= 1) {
    options.jobs = *jobs;
    return;
  }
  MessageLine(errors, kError)
      .Text("invalid value '")
      .Name(word)
      .Text("' for --jobs: expected a whole number from 1 up")
      .End();
  bits |= FLAG_ERROR;
}

// One word that begins with "--". Returns the number of words used.
int ParseLongOption(int count, const char* const* words, Options& options, std::uint32_t& bits,
                    std::string& errors) {
  const std::string_view word = words[0];
  if (word == "--help") {
    options.help = true;
  } else if (word == "--version") {
    options.version = true;
  } else if (word == "--quiet") {
    options.quiet = true;
  } else if (word == "--verbose") {
    options.verbose = true;
  } else if (word.substr(0, 7) == "--jobs=") {
    ReadJobs(words[0] + 7, options, bits, errors);
  } else if (word == "--jobs") {
    // The value word is counted only when it exists, so a --jobs at the end of the words uses just
    // itself.
    if (count < 2) {
      ReportSwitchError(bits, errors, "expected a number of jobs for --jobs");
      return 1;
    }
    ReadJobs(words[1], options, bits, errors);
    return 2;
  } else {
    MessageLine(errors, kError).Text("unknown option '").Name(word).Text("'").End();
    bits |= FLAG_ERROR;
  }
  return 1;
}

}  // namespace

int ParseSwitches(int count, const char* const* words, Options& options, std::string& errors) {
  const char* word = words[0];
  // Index 0 is taken to be the prefix and is never inspected. A word made only of the prefix uses
  // one word and sets nothing.
  if (word[1] == '\0') return 1;  // a lone prefix is ignored
  std::uint32_t bits = 0;
  if (word[1] == '-') {
    // "--" alone ends the switches; the caller's walk sees to that.
    const int used = word[2] == '\0' ? 1 : ParseLongOption(count, words, options, bits, errors);
    // Long-option errors use the same FLAG_ERROR bit, so ValidateOptions refuses them as well.
    options.flags |= bits;
    return used;
  }

  // All letters of one word share `used`, so each letter that takes values reads the next unread
  // words in letter order. For example, "-8plw 0 0" gives l the words at 1 and 2 and returns 3.
  int used = 1;
  int first = 0;
  for (const char* p = word + 1; *p != '\0'; ++p) {
    // Letters match case-insensitively, so "-X" acts as "-x".
    switch (std::tolower(static_cast<unsigned char>(*p))) {
      case '2':
        // '2' is valid only as the start of "24". The '4' is stepped over so it is not read as a
        // letter of its own.
        if (p[1] == '4') {
          bits |= FLAG_24BIT;
          ++p;
        } else {
          ReportSwitchError(bits, errors, "invalid switch '2' specified");
        }
        break;
      case '8':
        bits |= FLAG_8BIT;
        break;
      case 'c':
        bits |= FLAG_COLOR_KEY;
        // The flag is set even when the values are missing, next to FLAG_ERROR.
        if (TakeValues(count, used, 3, first)) {
          ReadNumber(words[first], "-c", options.keyRed, bits, errors);
          ReadNumber(words[first + 1], "-c", options.keyGreen, bits, errors);
          ReadNumber(words[first + 2], "-c", options.keyBlue, bits, errors);
        } else {
          ReportSwitchError(bits, errors, "expected R,G,B values for -c");
        }
        break;
      case 'd':
        bits |= FLAG_DECODE_OPTIMIZED;
        break;
      case 'e':
        bits |= FLAG_FAST;
        break;
      case 'l':
        bits |= FLAG_KEY_LOCATION;
        if (TakeValues(count, used, 2, first)) {
          ReadNumber(words[first], "-l", options.keyX, bits, errors);
          ReadNumber(words[first + 1], "-l", options.keyY, bits, errors);
        } else {
          ReportSwitchError(bits, errors, "expected X,Y location for -l");
        }
        break;
      case 'o':
        bits |= FLAG_OUTPUT_DIR;
        if (TakeValues(count, used, 1, first)) {
          // The -o word is copied with a separator added, whereas -q and -u keep a pointer to
          // their word.
          SetOutputDirectory(options.outputDir, words[first]);
        } else {
          ReportSwitchError(bits, errors, "expected output path for -o");
        }
        break;
      case 'p':
        bits |= FLAG_WRITE_PALETTE;
        break;
      case 'q':
        bits |= FLAG_QUANTIZE_COMMON;
        if (TakeValues(count, used, 1, first)) {
          options.quantizePaletteFile = words[first];
        } else {
          ReportSwitchError(bits, errors, "expected output palette file name for -q");
        }
        break;
      case 's':
        bits |= FLAG_SIZE_OPTIMIZED;
        break;
      case 'u':
        bits |= FLAG_USE_COMMON;
        if (TakeValues(count, used, 1, first)) {
          options.commonPaletteFile = words[first];
        } else {
          ReportSwitchError(bits, errors, "expected input palette file namefor -u");
        }
        break;
      case 'w':
        bits |= FLAG_WINDOWS_PALETTE;
        break;
      case 'x':
        bits |= FLAG_EXTRACT;
        break;
      // The message shows the character as written, before lowercasing.
      default:
        MessageLine(errors, kError)
            .Text("invalid switch '")
            .Name(std::string_view(p, 1))
            .Text("' specified")
            .End();
        bits |= FLAG_ERROR;
        break;
    }
  }
  // Bits reach options only after the whole word is read and are ORed onto those of earlier words,
  // so repeating a switch sets nothing new.
  options.flags |= bits;
  return used;
}

// Checks run in a fixed order and only the first failure prints. Parse errors were already
// appended by ParseSwitches, so FLAG_ERROR returns false without a new message.
bool ValidateOptions(Options& options) {
  // `flags` is a snapshot, so bits added below are never tested. For example, -q alone gains
  // FLAG_8BIT but not FLAG_WRITE_PALETTE, because -8 was not in the snapshot.
  const std::uint32_t flags = options.flags;
  const auto fail = [](const char* message) {
    std::fputs(message, stderr);
    return false;
  };
  if (flags & FLAG_ERROR) return false;
  // -x allows only -o and -u beside it. Any other bit fails, FLAG_FAST and FLAG_24BIT included.
  if ((flags & FLAG_EXTRACT) && (flags & ~(FLAG_EXTRACT | FLAG_OUTPUT_DIR | FLAG_USE_COMMON))) {
    return fail("ERROR: -x can only be used with -o and -u\n");
  }
  // At most one encoding bit may be set, and giving none passes.
  if (CountBits(flags & (FLAG_FAST | FLAG_DECODE_OPTIMIZED | FLAG_SIZE_OPTIMIZED)) > 1) {
    return fail("ERROR: must specify only one encoding method: -e, -d, or -s\n");
  }
  if ((flags & FLAG_8BIT) && (flags & FLAG_24BIT)) {
    return fail("ERROR: -8 and -24 can not be used together\n");
  }
  if ((flags & FLAG_COLOR_KEY) && (flags & FLAG_KEY_LOCATION)) {
    return fail("ERROR: -c and -l can not be used together\n");
  }
  constexpr std::uint32_t kPaletteOptions =
      FLAG_WRITE_PALETTE | FLAG_WINDOWS_PALETTE | FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON;
  if ((flags & FLAG_24BIT) && (flags & kPaletteOptions)) {
    return fail("ERROR: -24 can not be used with palette options, use -8 instead\n");
  }
  if ((flags & FLAG_QUANTIZE_COMMON) && (flags & FLAG_USE_COMMON)) {
    return fail("ERROR: -q and -u are incompatible options\n");
  }
  if ((flags & FLAG_KEY_LOCATION) && (options.keyX < 0 || options.keyY < 0)) {
    std::fprintf(stderr, "ERROR: invalid location (%d,%d) for -l\n", options.keyX, options.keyY);
    return false;
  }
  // Each -c value must fit in a byte, 0 to 255, before KeyColor packs them.
  const auto outsideByte = [](std::int32_t v) { return v < 0 || v > 255; };
  if ((flags & FLAG_COLOR_KEY) && (outsideByte(options.keyRed) || outsideByte(options.keyGreen) ||
                                   outsideByte(options.keyBlue))) {
    std::fprintf(stderr, "ERROR: invalid color key (%d,%d,%d) for -c\n", options.keyRed,
                 options.keyGreen, options.keyBlue);
    return false;
  }

  // The implied -p is added before the --quiet/--verbose check, so a failure there returns false
  // with the bit already set.
  if ((flags & (FLAG_8BIT | FLAG_WINDOWS_PALETTE)) &&
      !(flags & (FLAG_WRITE_PALETTE | FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON))) {
    options.flags |= FLAG_WRITE_PALETTE;
  }
  if (options.quiet && options.verbose) {
    return fail("ERROR: --quiet and --verbose can not be used together\n");
  }

  if (flags & (FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) options.flags |= FLAG_8BIT;
  return true;
}

void SetOutputDirectory(std::string& outputDir, const char* path) {
  // The current directory is named by relative paths: its absolute name may be too long to
  // prefix to every output, or gone.
  if (path == nullptr || *path == '\0') {
    outputDir.clear();
    return;
  }
  outputDir = path;
  const char last = outputDir.back();
  // On Windows a path ending in ':' names a drive and gets no separator: "c:" stays "c:", while
  // "out" becomes "out\".
  if (!IsDirectorySeparator(last) && !(kWindowsPaths && last == ':')) {
    outputDir += kDirectorySeparator;
  }
}

void PrintBanner() {
  std::fputs("Corvex Sprite Compression Utility v" PICOPAK_VERSION_STRING
             "\n"
             "Copyright (c) 2026 the picopak authors. MIT License.\n",
             stdout);
}

void PrintUsage() {
  std::fputs(
      " picopak [switches] files\n"
      "  -o path  output directory\n"
      "  -e       fast encoding of images (default)\n"
      "  -d       optimize encoding for decode performance\n"
      "  -s       optimize encoding for small image size\n"
      "  -x       extract/decode images into Windows BMP format\n"
      "  -24      output 24-bit color encoded images; expands 8-bit images\n"
      "  -8       output 8-bit palette encoded images; quantizes 24-bit images\n"
      "  -c R G B specify a red, green, blue color value for transparency\n"
      "  -l X Y   use the pixel color at (X,Y) for transparency\n"
      "  -p       output a color palette for each compressed file\n"
      "  -w       make palette compatible with Microsoft Windows\n"
      "  -q file  color quantize all images and output common color palette\n"
      "  -u file  use common color palette\n"
      "\n"
      " Example:\n"
      "   picopak -8plw 0 0 *.bmp\n"
      "or\n"
      "   picopak -xo c:\\images *.spr\n"
      "\n",
      stdout);
}

// The long-options text follows the usage text, which does not list them.
void PrintHelp() {
  PrintUsage();
  std::fputs(
      " Long options, anywhere among the switches:\n"
      "  --quiet    no banner and no progress lines (errors and warnings stay)\n"
      "  --verbose  per file: the key chosen, the palette's size, the bytes written\n"
      "  --jobs N   files worked on at once (default: the number of cores)\n"
      "  --help     this text\n"
      "  --version  the version\n"
      "  --         every later word is a file name\n"
      "\n",
      stdout);
}

void PrintVersion() {
  std::fputs("picopak " PICOPAK_VERSION_STRING "\n", stdout);
}

}  // namespace picopak
