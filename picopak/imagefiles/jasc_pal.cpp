#include "picopak/imagefiles/jasc_pal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picopak/common/alloc.h"
#include "picopak/common/atomic_file.h"

namespace picopak {

namespace {

constexpr const char* kHeaderWord = "JASC-PAL";
constexpr const char* kVersion = "0100";
constexpr std::size_t kTokenRoom = 80;  // a token holds at most 79 characters

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class TokenResult { kToken, kEnd, kTooLong };
enum class NumberResult { kNumber, kEnd, kNotNumber, kTooLong };

// The palette text as a stream of white-space separated tokens, from memory or from a file read
// in pieces. No valid token is longer than 79 characters, so a longer one ends the reading at
// once: a file that never ends (a device) is refused, not read forever.
class TokenReader {
 public:
  TokenReader(const char* text, std::size_t size) : pos_(text), end_(text + size) {}
  explicit TokenReader(int fd) : fd_(fd) {}

  // Reads the next token into `out`, NUL-terminated. kTooLong leaves its first 79 characters.
  TokenResult ReadToken(char (&out)[kTokenRoom]) {
    out[0] = '\0';
    int c = SkipSpace();
    if (c == EOF) return TokenResult::kEnd;
    std::size_t n = 0;
    for (; c != EOF && !IsSpace(c); c = Get()) {
      if (n == kTokenRoom - 1) return TokenResult::kTooLong;
      out[n++] = static_cast<char>(c);
      out[n] = '\0';
    }
    return TokenResult::kToken;
  }

  // Reads the next token as a signed decimal number: `value` saturates to the 32-bit range,
  // `low8` is the lowest 8 bits of the exact (two's complement) value.
  NumberResult ReadNumber(std::int32_t& value, std::uint8_t& low8) {
    char token[kTokenRoom];
    switch (ReadToken(token)) {
      case TokenResult::kEnd:
        return NumberResult::kEnd;
      case TokenResult::kTooLong:
        return NumberResult::kTooLong;
      case TokenResult::kToken:
        break;
    }
    const char* c = token;
    const bool negative = *c == '-';
    if (*c == '+' || *c == '-') ++c;
    if (*c == '\0') return NumberResult::kNotNumber;
    std::int64_t magnitude = 0;  // saturates just above the 32-bit range
    std::uint8_t lowMagnitude = 0;
    for (; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') return NumberResult::kNotNumber;
      magnitude = std::min<std::int64_t>(magnitude * 10 + (*c - '0'), std::int64_t{1} << 32);
      lowMagnitude = static_cast<std::uint8_t>(lowMagnitude * 10 + (*c - '0'));
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(signedValue, INT32_MIN, INT32_MAX));
    low8 = negative ? static_cast<std::uint8_t>(0u - lowMagnitude) : lowMagnitude;
    return NumberResult::kNumber;
  }

 private:
  int Get() {
    if (pos_ == end_ && !Refill()) return EOF;
    return static_cast<unsigned char>(*pos_++);
  }
  // Reads the next piece of the file; a read error ends the text like its end.
  bool Refill() {
    if (fd_ < 0) return false;
    ssize_t n = 0;
    do {
      n = read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    pos_ = buffer_;
    end_ = buffer_ + n;
    return true;
  }
  int SkipSpace() {
    int c = Get();
    while (IsSpace(c)) c = Get();
    return c;
  }

  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  int fd_ = -1;
  char buffer_[4096];
};

// Entries are collected in a buffer that grows with what the file really holds, so a large
// declared count in a short file allocates no more than the file can fill.
class EntryBuffer {
 public:
  explicit EntryBuffer(std::int32_t count) : count_(count) {}

  [[nodiscard]] bool Append(std::uint32_t entry) {
    if (size_ == capacity_ && !Grow()) return false;
    entries_[size_++] = entry;
    return true;
  }
  std::unique_ptr<std::uint32_t[]> Release() { return std::move(entries_); }

 private:
  bool Grow() {
    constexpr std::int32_t kFirstCapacity = 1024;
    const std::int32_t capacity =
        capacity_ == 0 ? std::min(count_, kFirstCapacity)
                       : static_cast<std::int32_t>(std::min<std::int64_t>(count_, capacity_ * 2LL));
    auto grown = AllocArray<std::uint32_t>(static_cast<std::size_t>(capacity));
    if (!grown) return false;
    if (size_ > 0) std::copy_n(entries_.get(), size_, grown.get());
    entries_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }

  std::int32_t count_;
  std::unique_ptr<std::uint32_t[]> entries_;
  std::int32_t size_ = 0;
  std::int32_t capacity_ = 0;
};

Status CheckHeader(TokenReader& reader) {
  char token[kTokenRoom];
  if (reader.ReadToken(token) != TokenResult::kToken || std::strcmp(token, kHeaderWord) != 0) {
    return Status(StatusCode::kBadHeader, "no JASC-PAL header");
  }
  if (reader.ReadToken(token) == TokenResult::kEnd || std::strcmp(token, kVersion) != 0) {
    // The detail is the version token as read (at most 79 characters).
    return Status(StatusCode::kUnsupported, token);
  }
  return Status();
}

// Why a number could not be read: the file ended, or the token is no number.
Status NumberFailure(NumberResult result, const char* what) {
  switch (result) {
    case NumberResult::kEnd:
      return Status::Format(StatusCode::kTruncated, "the file ends before %s", what);
    case NumberResult::kTooLong:
      return Status::Format(StatusCode::kInvalidData, "%s is longer than 79 characters", what);
    default:
      return Status::Format(StatusCode::kInvalidData, "%s is not a number", what);
  }
}

Status ReadEntries(TokenReader& reader, Palette& palette) {
  std::int32_t count = 0;
  std::uint8_t ignored = 0;
  if (const NumberResult r = reader.ReadNumber(count, ignored); r != NumberResult::kNumber) {
    return NumberFailure(r, "the color count");
  }
  if (count < 0) return Status::Format(StatusCode::kOutOfMemory, "a count of %d colors", count);
  EntryBuffer entries(count);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t channel[3];  // red, green, blue
    for (std::uint8_t& value : channel) {
      std::int32_t unused = 0;
      if (const NumberResult r = reader.ReadNumber(unused, value); r != NumberResult::kNumber) {
        char what[48];
        std::snprintf(what, sizeof what, "color %d of %d", i + 1, count);
        return NumberFailure(r, what);
      }
    }
    if (!entries.Append(MakeColor(channel[0], channel[1], channel[2]))) {
      return Status(StatusCode::kOutOfMemory);
    }
  }
  palette.entries = count == 0 ? nullptr : entries.Release();
  palette.count = count;
  return Status();
}

// The whole palette: header, count and entries. `palette` changes only on success.
Status ReadTokens(TokenReader& reader, Palette& palette) {
  Palette read;
  if (Status header = CheckHeader(reader); !header) return header;
  if (Status entries = ReadEntries(reader, read); !entries) return entries;
  palette.entries = std::move(read.entries);
  palette.count = read.count;
  return Status();
}

// Formats the file in a small buffer that is handed to the file whenever it fills.
class TextOut {
 public:
  explicit TextOut(AtomicFile& file) : file_(file) {}
  ~TextOut() { Flush(); }

  // Writes a decimal number followed by a blank or by a line end (CR LF).
  void Number(long long value, char after) {
    char text[24];
    char* end = std::to_chars(text, text + 20, value).ptr;
    if (after == '\n') {
      *end++ = '\r';
      *end++ = '\n';
    } else {
      *end++ = after;
    }
    Append(text, static_cast<std::size_t>(end - text));
  }
  void Line(const char* text) {
    Append(text, std::strlen(text));
    Append("\r\n", 2);
  }
  void Append(const char* text, std::size_t n) {
    if (n > sizeof buffer_ - used_) Flush();
    if (n > sizeof buffer_) {
      file_.Write(text, n);
      return;
    }
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void Flush() {
    file_.Write(buffer_, used_);
    used_ = 0;
  }

 private:
  AtomicFile& file_;
  char buffer_[8192];
  std::size_t used_ = 0;
};

}  // namespace

Status ReadPalette(Palette& palette, const char* text, std::size_t size) {
  TokenReader reader(text, size);
  return ReadTokens(reader, palette);
}

Status ReadPaletteFile(Palette& palette, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  struct stat info {};
  const bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  TokenReader reader(fd);
  const Status read =
      directory ? Status(StatusCode::kBadHeader, "a directory") : ReadTokens(reader, palette);
  close(fd);
  return read;
}

Status WritePaletteFile(const Palette& palette, const std::string& path) {
  AtomicFile file;
  if (!file.Open(path)) return file.Failure(StatusCode::kCreateFailed);
  {
    TextOut out(file);
    out.Line(kHeaderWord);
    out.Line(kVersion);
    const std::int32_t count = palette.entries ? std::max(palette.count, 0) : 0;
    out.Number(count, '\n');
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t entry = palette.entries[i];
      out.Number(RedOf(entry), ' ');
      out.Number(GreenOf(entry), ' ');
      out.Number(BlueOf(entry), '\n');
    }
  }
  if (!file.Commit()) return file.Failure(StatusCode::kWriteFailed);
  return Status();
}

}  // namespace picopak
