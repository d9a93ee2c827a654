// The call log and the scripted results shared by every fake of the platform layer.
//
// Each faked function records its name and arguments, then returns the result scripted for
// that function and call number (0 when nothing was scripted). Out-parameters that receive a
// value (a handle, an information item) take the value scripted with ScriptValue, else a
// fresh handle from NextHandle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Call {
  std::string function;
  std::vector<std::int64_t> args;  // numeric arguments, in order
  std::string text;                // a string argument (file name, caption), if any
};

// Forgets every call, script and handle counter.
void Reset();
const std::vector<Call>& Calls();
// Names of the calls made so far, in order.
std::vector<std::string> CallNames();
// How often `function` was called.
int CallCount(const std::string& function);

// The `callNumber`-th call (1-based) of `function` returns `result`.
void ScriptResult(const std::string& function, int callNumber, std::int32_t result);
// Every call of `function` returns `result` unless a numbered script says otherwise.
void ScriptResultAlways(const std::string& function, std::int32_t result);
// The `callNumber`-th call of `function` writes `value` into its out-parameter.
void ScriptValue(const std::string& function, int callNumber, std::int64_t value);
void ScriptValueAlways(const std::string& function, std::int64_t value);

// Logs the call and returns its scripted result.
std::int32_t Record(const std::string& function, std::vector<std::int64_t> args,
                    std::string text = {});
// The value scripted for the call of `function` that was logged last, or `fallback`.
std::int64_t ValueFor(const std::string& function, std::int64_t fallback);
// A new handle value, distinct from every other one since the last Reset (starts at 0x1000).
std::uint32_t NextHandle();

}  // namespace fake
