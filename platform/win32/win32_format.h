// The formatting of wsprintfA, shared by the layer and its fake.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "windows.h"

namespace win32 {

// Size of the output buffer including the terminating null, so at most 1,023 characters are kept.
inline constexpr std::size_t kFormatBufferSize = 1024;

// Formats like wsprintfA into a string (not cut to the buffer size).
inline std::string FormatToString(const char* format, const Win32FormatArg* args,
                                  std::size_t count) {
  std::string out;
  if (format == nullptr) return out;
  std::size_t next = 0;
  // Stands in when the arguments run out or a conversion takes none, so a missing number prints as
  // 0 and a missing string prints nothing.
  const Win32FormatArg none;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    ++p;
    // A lone '%' at the end of the format ends the output.
    if (*p == '\0') break;
    if (*p == '%') {
      out.push_back('%');
      continue;
    }
    bool left = false, zero = false, alternate = false;
    for (;; ++p) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        zero = true;
      } else if (*p == '#') {
        alternate = true;
      } else {
        break;
      }
    }
    std::size_t width = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      width = std::min<std::size_t>(width * 10 + (*p - '0'), 1024);
    bool hasPrecision = false;
    std::size_t precision = 0;
    if (*p == '.') {
      hasPrecision = true;
      for (++p; *p >= '0' && *p <= '9'; ++p) {
        precision = std::min<std::size_t>(precision * 10 + (*p - '0'), 1024);
      }
    }
    bool shortSize = false;
    // 'l' is accepted and ignored because values are 32 bits, while 'h' narrows to 16 bits.
    if (*p == 'l') {
      ++p;
    } else if (*p == 'h') {
      shortSize = true;
      ++p;
    }
    const char type = *p;
    if (type == '\0') break;
    // Only these conversions consume an argument. An unknown letter takes none and is printed as
    // itself, so "%q" gives "q".
    const Win32FormatArg& arg = (type == 'd' || type == 'i' || type == 'u' || type == 'x' ||
                                 type == 'X' || type == 'c' || type == 's' || type == 'S')
                                    ? (next < count ? args[next++] : none)
                                    : none;
    std::string body;
    std::string prefix;
    const bool numeric =
        arg.kind == Win32FormatArg::kSigned || arg.kind == Win32FormatArg::kUnsigned;
    // A non-numeric argument given to a numeric conversion formats as 0.
    const long long number = numeric ? arg.number : 0;
    switch (type) {
      case 'd':
      case 'i': {
        // LONG and int are 32 bits wide in this interface; 'h' narrows to 16.
        long long v =
            shortSize ? static_cast<std::int16_t>(number) : static_cast<std::int32_t>(number);
        if (v < 0) {
          prefix = "-";
          // The value is negated as a long long, so -2147483648 becomes 2147483648 without
          // overflow.
          v = -v;
        }
        body = std::to_string(v);
        break;
      }
      case 'u':
        body = std::to_string(shortSize ? static_cast<std::uint16_t>(number)
                                        : static_cast<std::uint32_t>(number));
        break;
      case 'x':
      case 'X': {
        const std::uint32_t v =
            shortSize ? static_cast<std::uint16_t>(number) : static_cast<std::uint32_t>(number);
        const char* digits = type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        std::uint32_t rest = v;
        // The do-while loop emits at least one digit, so zero prints as "0".
        do {
          body.insert(body.begin(), digits[rest & 0xF]);
          rest >>= 4;
        } while (rest != 0);
        // For example, "%#x" of 255 gives "0xff", while "%#x" of 0 gives "0".
        if (alternate && v != 0) prefix = type == 'x' ? "0x" : "0X";
        break;
      }
      case 'c':
        body.push_back(static_cast<char>(number));
        break;
      case 's':
      case 'S':
        if (arg.kind == Win32FormatArg::kString && arg.text != nullptr) {
          body = arg.text;
        } else if (arg.kind != Win32FormatArg::kNone) {
          // A null text or a non-string argument prints "(null)".
          body = "(null)";
        }
        if (hasPrecision && body.size() > precision) body.resize(precision);
        break;
      default:
        out.push_back(type);
        continue;
    }
    // Precision pads digits with zeros after any sign: "%.4d" of -7 gives "-0007".
    if (hasPrecision && type != 's' && type != 'S' && type != 'c' && body.size() < precision) {
      body.insert(0, precision - body.size(), '0');
    }
    const std::size_t length = prefix.size() + body.size();
    const std::size_t pad = width > length ? width - length : 0;
    if (left) {
      out += prefix + body;
      out.append(pad, ' ');
    } else if (zero && type != 's' && type != 'S' && type != 'c' && !hasPrecision) {
      out += prefix;
      out.append(pad, '0');
      out += body;
    } else {
      out.append(pad, ' ');
      out += prefix + body;
    }
  }
  return out;
}

// Writes the formatted text into `buffer` (cut to 1,023 characters) and returns its length.
inline int FormatToBuffer(char* buffer, const char* format, const Win32FormatArg* args,
                          std::size_t count) {
  // A null buffer receives nothing, and the result is 0.
  if (buffer == nullptr) return 0;
  std::string text = FormatToString(format, args, count);
  // The text is cut so the terminating null still fits within kFormatBufferSize.
  if (text.size() > kFormatBufferSize - 1) text.resize(kFormatBufferSize - 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

}  // namespace win32
