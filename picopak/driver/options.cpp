#include "picopak/driver/options.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "picopak/driver/path_rules.h"

namespace picopak {

std::uint32_t Options::KeyColor() const {
  return static_cast<std::uint32_t>(keyRed) * 65536u + static_cast<std::uint32_t>(keyGreen) * 256u +
         static_cast<std::uint32_t>(keyBlue);
}

int CountBits(std::uint32_t value) {
  return std::popcount(value);
}

std::int32_t ParseSwitchValue(const char* word) {
  const char* p = word;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Accumulate in 64 bits and stop growing past the 32-bit range, so that long digit strings
  // saturate instead of wrapping.
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (magnitude < kLimit) magnitude = magnitude * 10 + (*p - '0');
  }
  if (magnitude > kLimit) magnitude = kLimit;
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

namespace {

// Takes `needed` value words for one letter. False (nothing taken) when too few remain.
bool TakeValues(int count, int& used, int needed, int& first) {
  if (count - used < needed) return false;
  first = used;
  used += needed;
  return true;
}

void ReportSwitchError(std::uint32_t& bits, const char* message) {
  std::fputs(message, stderr);
  bits |= FLAG_ERROR;
}

}  // namespace

int ParseSwitches(int count, const char* const* words, Options& options) {
  const char* word = words[0];
  if (word[1] == '\0') return 1;  // a lone prefix is ignored

  int used = 1;
  int first = 0;
  std::uint32_t bits = 0;
  for (const char* p = word + 1; *p != '\0'; ++p) {
    switch (std::tolower(static_cast<unsigned char>(*p))) {
      case '2':
        if (p[1] == '4') {
          bits |= FLAG_24BIT;
          ++p;
        } else {
          ReportSwitchError(bits, "ERROR: invalid switch '2' specified\n");
        }
        break;
      case '8':
        bits |= FLAG_8BIT;
        break;
      case 'c':
        bits |= FLAG_COLOR_KEY;
        if (TakeValues(count, used, 3, first)) {
          options.keyRed = ParseSwitchValue(words[first]);
          options.keyGreen = ParseSwitchValue(words[first + 1]);
          options.keyBlue = ParseSwitchValue(words[first + 2]);
        } else {
          ReportSwitchError(bits, "ERROR: expected R,G,B values for -c\n");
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
          options.keyX = ParseSwitchValue(words[first]);
          options.keyY = ParseSwitchValue(words[first + 1]);
        } else {
          ReportSwitchError(bits, "ERROR: expected X,Y location for -l\n");
        }
        break;
      case 'o':
        bits |= FLAG_OUTPUT_DIR;
        if (TakeValues(count, used, 1, first)) {
          SetOutputDirectory(options.outputDir, words[first]);
        } else {
          ReportSwitchError(bits, "ERROR: expected output path for -o\n");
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
          ReportSwitchError(bits, "ERROR: expected output palette file name for -q\n");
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
          ReportSwitchError(bits, "ERROR: expected input palette file namefor -u\n");
        }
        break;
      case 'w':
        bits |= FLAG_WINDOWS_PALETTE;
        break;
      case 'x':
        bits |= FLAG_EXTRACT;
        break;
      default:
        std::fprintf(stderr, "ERROR: invalid switch '%c' specified\n", *p);
        bits |= FLAG_ERROR;
        break;
    }
  }
  options.flags |= bits;
  return used;
}

bool ValidateOptions(Options& options) {
  const std::uint32_t flags = options.flags;
  const auto fail = [](const char* message) {
    std::fputs(message, stderr);
    return false;
  };
  if (flags & FLAG_ERROR) return false;
  if ((flags & FLAG_EXTRACT) && (flags & ~(FLAG_EXTRACT | FLAG_OUTPUT_DIR | FLAG_USE_COMMON))) {
    return fail("ERROR: -x can only be used with -o and -u\n");
  }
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
  const auto outsideByte = [](std::int32_t v) { return v < 0 || v > 255; };
  if ((flags & FLAG_COLOR_KEY) && (outsideByte(options.keyRed) || outsideByte(options.keyGreen) ||
                                   outsideByte(options.keyBlue))) {
    std::fprintf(stderr, "ERROR: invalid color key (%d,%d,%d) for -c\n", options.keyRed,
                 options.keyGreen, options.keyBlue);
    return false;
  }

  if ((flags & (FLAG_8BIT | FLAG_WINDOWS_PALETTE)) &&
      !(flags & (FLAG_WRITE_PALETTE | FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON))) {
    options.flags |= FLAG_WRITE_PALETTE;
  }
  if (flags & (FLAG_QUANTIZE_COMMON | FLAG_USE_COMMON)) options.flags |= FLAG_8BIT;
  return true;
}

void SetOutputDirectory(std::string& outputDir, const char* path) {
  if (path != nullptr && *path != '\0') {
    outputDir = path;
  } else {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // A vanished working directory still has a usable relative name.
    outputDir = error ? std::string(".") : current.string();
  }
  const char last = outputDir.empty() ? '\0' : outputDir.back();
  if (!IsDirectorySeparator(last) && !(kWindowsPaths && last == ':')) {
    outputDir += kDirectorySeparator;
  }
}

void PrintBanner() {
  std::fputs(
      "Corvex Sprite Compression Utility v1.0\n"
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

}  // namespace picopak
