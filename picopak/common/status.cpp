/*
 * Turns status codes into short English names and builds Status values whose detail is copied,
 * printf-formatted or taken from the system's error text, always cut to fit the fixed detail
 * buffer and terminated.
 */
#include "picopak/common/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace picopak {

const char* StatusCodeName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk:
      return "success";
    case StatusCode::kOpenFailed:
      return "cannot open";
    case StatusCode::kBadHeader:
      return "bad header";
    case StatusCode::kUnsupported:
      return "unsupported";
    case StatusCode::kTruncated:
      return "cut short";
    case StatusCode::kInvalidData:
      return "invalid data";
    case StatusCode::kOutOfMemory:
      return "out of memory";
    case StatusCode::kCreateFailed:
      return "cannot create";
    case StatusCode::kWriteFailed:
      return "write failed";
    case StatusCode::kInvalidArgument:
      return "invalid argument";
    case StatusCode::kTooLarge:
      return "too large";
  }
  // Reached only for a value outside the enumerators, such as one cast from a stray byte.
  return "unknown";
}

Status::Status(StatusCode code, const char* detail) : code_(code) {
  // A null detail is stored as an empty string; passing the detail through "%s" keeps any percent
  // signs in it literal.
  std::snprintf(detail_, sizeof detail_, "%s", detail != nullptr ? detail : "");
}

Status Status::Format(StatusCode code, const char* format, ...) {
  Status status(code);
  va_list args;
  va_start(args, format);
  std::vsnprintf(status.detail_, sizeof status.detail_, format, args);
  va_end(args);
  return status;
}

Status Status::FromErrno(StatusCode code, int error) {
  Status status(code);
  // The GNU strerror_r may return a static string instead of filling the buffer.
  char buffer[kDetailRoom];
#if defined(_GNU_SOURCE) && !defined(__APPLE__)
  const char* text = strerror_r(error, buffer, sizeof buffer);
#else
  // The XSI form returns zero on success and fills the buffer; any other result gives a fixed
  // text.
  const char* text = strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : "unknown error";
#endif
  std::snprintf(status.detail_, sizeof status.detail_, "%s", text);
  return status;
}

}  // namespace picopak
