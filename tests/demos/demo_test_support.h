// Helpers shared by the demos' logic tests: reading the fakes' call log.
#pragma once

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_log.h"

namespace demo_test {

// A call as text: "name(a, b, c)" and, when it has one, its text argument in quotes.
inline std::string Describe(const fake::Call& call) {
  std::ostringstream out;
  out << call.function << '(';
  for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
  out << ')';
  if (!call.text.empty()) out << " \"" << call.text << '"';
  return out.str();
}

// The logged calls to any of `functions`, in order, as text.
inline std::vector<std::string> CallsTo(const std::set<std::string>& functions) {
  std::vector<std::string> calls;
  for (const fake::Call& call : fake::Calls()) {
    if (functions.count(call.function)) calls.push_back(Describe(call));
  }
  return calls;
}

// Names of the logged calls to any of `functions`, in order.
inline std::vector<std::string> NamesOf(const std::set<std::string>& functions) {
  std::vector<std::string> names;
  for (const fake::Call& call : fake::Calls()) {
    if (functions.count(call.function)) names.push_back(call.function);
  }
  return names;
}

// The logged calls of `function`, in order.
inline std::vector<fake::Call> CallsOf(const std::string& function) {
  std::vector<fake::Call> calls;
  for (const fake::Call& call : fake::Calls()) {
    if (call.function == function) calls.push_back(call);
  }
  return calls;
}

// The name of the last logged call, empty when there is none.
inline std::string LastCall() {
  return fake::Calls().empty() ? std::string() : fake::Calls().back().function;
}

template <class T>
std::int64_t H(T handle) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
  } else {
    return static_cast<std::int64_t>(handle);
  }
}

}  // namespace demo_test
