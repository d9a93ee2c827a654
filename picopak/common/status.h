// Status: what an operation of the library reports instead of printing. A code says what kind of
// failure it was; a short detail, where it helps, says why (the header kind, the part of a file
// that was cut short, the system's error text). The library never prints: its callers decide
// what to tell their users (the picopak tool turns statuses into its messages).
#pragma once

#include <cstddef>
#include <cstdint>

namespace picopak {

enum class StatusCode : std::uint8_t {
  kOk = 0,
  kOpenFailed,       // an input could not be opened (detail: the system's error text)
  kBadHeader,        // the header is missing, cut short or of another kind of file
  kUnsupported,      // a kind of file or data this reader does not take (detail: which)
  kTruncated,        // the data ends before a part it declares (detail: which part)
  kInvalidData,      // damaged contents: a record, a value or a size that cannot be
  kOutOfMemory,      // memory ran out
  kCreateFailed,     // an output could not be created or opened (detail: the system's text)
  kWriteFailed,      // writing an output failed (detail: the system's error text)
  kInvalidArgument,  // the call was given something it cannot work on (detail: what)
  kTooLarge,         // the result would pass a limit of its format (detail: which)
};

// A short English name of the code, such as "out of memory".
const char* StatusCodeName(StatusCode code);

class [[nodiscard]] Status {
 public:
  static constexpr std::size_t kDetailRoom = 160;  // bytes of detail kept, terminator included

  // Success. Only the detail's first byte is set: successes are returned on every fast path.
  Status() { detail_[0] = '\0'; }
  // A failure with a detail (copied, cut to fit; null or "" for none).
  explicit Status(StatusCode code, const char* detail = nullptr);

  // A failure whose detail is formatted like printf.
  static Status Format(StatusCode code, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // A failure whose detail is the system's text for the error number `error` (errno).
  static Status FromErrno(StatusCode code, int error);

  bool ok() const { return code_ == StatusCode::kOk; }
  explicit operator bool() const { return ok(); }
  StatusCode code() const { return code_; }
  // The detail, "" when there is none.
  const char* detail() const { return detail_; }

 private:
  StatusCode code_ = StatusCode::kOk;
  char detail_[kDetailRoom];
};

}  // namespace picopak
