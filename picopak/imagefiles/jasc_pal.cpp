#include "picopak/imagefiles/jasc_pal.h"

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
constexpr std::size_t kTokenRoom = 80;  // a header token keeps at most 79 characters


struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class NumberResult { kNumber, kEnd, kNotNumber };

// The palette file as a stream of white-space separated tokens, read through a buffer.
class TokenReader {
 public:
  explicit TokenReader(std::FILE* f) : file_(f) {}

  // Reads the next token into `out` (at most kTokenRoom - 1 characters kept, NUL-terminated).
  // `tooLong` tells whether characters were dropped. False when the file ended first.
  bool ReadWord(char (&out)[kTokenRoom], bool& tooLong) {
    out[0] = '\0';
    tooLong = false;
    int c = SkipSpace();
    if (c == EOF) return false;
    std::size_t n = 0;
    for (; c != EOF && !IsSpace(c); c = Get()) {
      if (n < kTokenRoom - 1) {
        out[n++] = static_cast<char>(c);
      } else {
        tooLong = true;
      }
    }
    out[n] = '\0';
    return true;
  }

  // Reads the next token as a signed decimal number: `value` saturates to the 32-bit range,
  // `low8` is the lowest 8 bits of the exact (two's complement) value.
  NumberResult ReadNumber(std::int32_t& value, std::uint8_t& low8) {
    int c = SkipSpace();
    if (c == EOF) return NumberResult::kEnd;
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = c == '-';
      c = Get();
    }
    std::int64_t magnitude = 0;  // saturates just above the 32-bit range
    std::uint8_t lowMagnitude = 0;
    bool digits = false;
    for (; c >= '0' && c <= '9'; c = Get()) {
      digits = true;
      magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), std::int64_t{1} << 32);
      lowMagnitude = static_cast<std::uint8_t>(lowMagnitude * 10 + (c - '0'));
    }
    if (!digits || (c != EOF && !IsSpace(c))) return NumberResult::kNotNumber;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(signedValue, INT32_MIN, INT32_MAX));
    low8 = negative ? static_cast<std::uint8_t>(0u - lowMagnitude) : lowMagnitude;
    return NumberResult::kNumber;
  }

 private:
  int Get() {
    if (pos_ == size_) {
      size_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      pos_ = 0;
      if (size_ == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int SkipSpace() {
    int c = Get();
    while (IsSpace(c)) c = Get();
    return c;
  }

  std::FILE* file_;
  char buffer_[4096];
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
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
  bool tooLong = false;
  if (!reader.ReadWord(token, tooLong) || tooLong || std::strcmp(token, kHeaderWord) != 0) {
    return Status(StatusCode::kBadHeader, "no JASC-PAL header");
  }
  if (!reader.ReadWord(token, tooLong) || tooLong || std::strcmp(token, kVersion) != 0) {
    // The detail is the version token as read (at most 79 characters).
    return Status(StatusCode::kUnsupported, token);
  }
  return Status();
}

// Why a number could not be read: the file ended, or the token is no number.
Status NumberFailure(NumberResult result, const char* what) {
  if (result == NumberResult::kEnd) {
    return Status::Format(StatusCode::kTruncated, "the file ends before %s", what);
  }
  return Status::Format(StatusCode::kInvalidData, "%s is not a number", what);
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

Status ReadPaletteFile(Palette& palette, const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "r"));
  if (!file) return Status::FromErrno(StatusCode::kOpenFailed, errno);
  TokenReader reader(file.get());
  Palette read;
  if (Status header = CheckHeader(reader); !header) return header;
  if (Status entries = ReadEntries(reader, read); !entries) return entries;
  palette.entries = std::move(read.entries);
  palette.count = read.count;
  return Status();
}

Status WritePaletteFile(const Palette& palette, const std::string& path) {
  AtomicFile file;
  if (!file.Open(path)) return Status::FromErrno(StatusCode::kCreateFailed, file.Error());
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
  if (!file.Commit()) return Status::FromErrno(StatusCode::kWriteFailed, file.Error());
  return Status();
}

}  // namespace picopak
