/*
 * Turns command-line words holding "*" or "?" into the sorted names of the directory entries that
 * their last component matches. ExpandWildcards runs ExpandWord over each word in order.
 * ExpandWord splits a word just after the last character before its first wildcard that
 * EndsPatternDirectory accepts, lists that directory, filters entry names with MatchesPattern and
 * sorts them with LessIgnoringCase. Words without a wildcard, with a leading double quote, or with
 * no match pass through unchanged. Running out of memory anywhere becomes a false return.
 */
#include "picopak/driver/wildcard_expansion.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <system_error>

#include "picopak/driver/path_rules.h"

namespace picopak {

namespace {

char Fold(char c, bool ignoreCase) {
  return ignoreCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

// Compares lowercased bytes; on a shared prefix the shorter string comes first, so "ab" sorts
// before "AbC". The cast to unsigned char keeps std::tolower defined for bytes above 127.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i]));
    const int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Case-insensitive ascending order; names that differ only in case keep a fixed byte order so
// that the expansion does not depend on the directory's listing order.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const int order = CompareIgnoringCase(a, b);
  // Names equal but for case fall back to plain byte order, so "A.txt" precedes "a.txt" ('A' is
  // 65, 'a' is 97).
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name, bool ignoreCase) {
  // Greedy matching that remembers the last "*" and lets it absorb one more character on a
  // mismatch: linear in practice, never exponential.
  std::size_t p = 0, n = 0;
  // starP stays npos until a "*" is seen. starN is the name position up to which that star has
  // absorbed characters.
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || Fold(pattern[p], ignoreCase) == Fold(name[n], ignoreCase))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Backtrack: the star takes one more name character and the pattern resumes after it. Trace
      // of "a*c" against "abc": 'a' matches, then "*" sets starN=1, then 'c' misses 'b', so n
      // becomes 2, and 'c' matches 'c'.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void ExpandWord(const std::string& word, std::vector<ExpandedWord>& out) {
  const std::size_t wild = word.find_first_of("*?");
  // front() is reached only when a wildcard was found, so the word is never empty there.
  if (wild == std::string::npos || word.front() == '"') {
    out.push_back({word, false});
    return;
  }
  std::size_t split = 0;
  for (std::size_t i = wild; i > 0; --i) {
    if (EndsPatternDirectory(word[i - 1])) {
      split = i;
      break;
    }
  }
  const std::string directory = word.substr(0, split);
  const std::string_view pattern = std::string_view(word).substr(split);

  std::vector<std::string> matches;
  // A wildcard in a directory component can match no single entry name.
  if (std::none_of(pattern.begin(), pattern.end(), IsDirectorySeparator)) {
    std::error_code error;
    // The error_code overloads do not throw. A missing or unreadable directory leaves error set,
    // the loop runs zero times, and the word is kept as written.
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    const bool hiddenToo = !pattern.empty() && pattern.front() == '.';
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      std::string name = it->path().filename().string();
      if (name == "." || name == ".." || (name.front() == '.' && !hiddenToo)) continue;
      if (MatchesPattern(pattern, name, kWindowsPaths)) matches.push_back(directory + name);
    }
  }
  // An unmatched pattern is kept literally, with matched false.
  if (matches.empty()) {
    out.push_back({word, false});
    return;
  }
  std::sort(matches.begin(), matches.end(), LessIgnoringCase);
  for (std::string& match : matches) out.push_back({std::move(match), true});
}

bool ExpandWildcards(int count, const char* const* words, std::vector<ExpandedWord>& out) {
  // Only std::bad_alloc is caught; out may then hold a partial expansion.
  try {
    out.clear();
    for (int i = 0; i < count; ++i) ExpandWord(words[i], out);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace picopak
