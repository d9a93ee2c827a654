/*
 * Keeps one process-wide log of faked calls with a counter per function, and answers each call
 * from scripts keyed by function name and 1-based call number. Record bumps the counter, appends
 * the call and picks the result: a numbered script first, then a standing one, then 0. ValueFor,
 * called after Record, reads the same counter, so its numbered script applies to the call just
 * logged. Reset clears everything, including the handle counter.
 */
#include "fake_log.h"

#include <map>
#include <utility>

namespace fake {

namespace {

struct State {
  std::vector<Call> calls;
  std::map<std::string, int> counts;
  // Keyed by function and call number; checked before resultsAlways.
  std::map<std::pair<std::string, int>, std::int32_t> results;
  std::map<std::string, std::int32_t> resultsAlways;
  std::map<std::pair<std::string, int>, std::int64_t> values;
  std::map<std::string, std::int64_t> valuesAlways;
  // Starts at 0x1000 and only grows until Reset.
  std::uint32_t nextHandle = 0x1000;
};

State& S() {
  static State state;
  return state;
}

}  // namespace

void Reset() { S() = State(); }

const std::vector<Call>& Calls() { return S().calls; }

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const Call& c : S().calls) names.push_back(c.function);
  return names;
}

int CallCount(const std::string& function) {
  // Uses find rather than operator[], so asking about a function that was never called adds no
  // entry.
  auto it = S().counts.find(function);
  return it == S().counts.end() ? 0 : it->second;
}

void ScriptResult(const std::string& function, int callNumber, std::int32_t result) {
  S().results[{function, callNumber}] = result;
}

void ScriptResultAlways(const std::string& function, std::int32_t result) {
  S().resultsAlways[function] = result;
}

void ScriptValue(const std::string& function, int callNumber, std::int64_t value) {
  S().values[{function, callNumber}] = value;
}

void ScriptValueAlways(const std::string& function, std::int64_t value) {
  S().valuesAlways[function] = value;
}

std::int32_t Record(const std::string& function, std::vector<std::int64_t> args,
                    std::string text) {
  State& s = S();
  // operator[] starts a new counter at 0, so the first call gets number 1.
  const int n = ++s.counts[function];
  s.calls.push_back(Call{function, std::move(args), std::move(text)});
  if (auto it = s.results.find({function, n}); it != s.results.end()) return it->second;
  if (auto it = s.resultsAlways.find(function); it != s.resultsAlways.end()) return it->second;
  return 0;
}

std::int64_t ValueFor(const std::string& function, std::int64_t fallback) {
  State& s = S();
  // The count of calls already logged, which is the number of the latest Record of this function;
  // before any call it is 0.
  const int n = CallCount(function);
  if (auto it = s.values.find({function, n}); it != s.values.end()) return it->second;
  if (auto it = s.valuesAlways.find(function); it != s.valuesAlways.end()) return it->second;
  return fallback;
}

std::uint32_t NextHandle() { return S().nextHandle++; }

}  // namespace fake
