// Expansion of "*" and "?" in command-line words into matching directory entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace picopak {

// Whether `name` matches `pattern`, where "*" stands for any run of characters and "?" for any
// one character. Letter case counts unless `ignoreCase`.
bool MatchesPattern(std::string_view pattern, std::string_view name, bool ignoreCase);

// A word of the command line after expansion.
struct ExpandedWord {
  std::string text;
  bool matched = false;  // a name a pattern matched: always a file name, never a switch word
};

// Appends the expansion of `word` to `out`: when the word holds "*" or "?" and does not begin
// with a double quote, the names of the entries (files and directories, never "." or "..") of
// the pattern's directory whose names match its last component, each with the pattern's
// directory part, sorted ascending ignoring letter case; otherwise, or when nothing matches,
// the word itself. Only the last component of a pattern is matched, and, as in the shell, a
// name that begins with "." only by a pattern that begins with "." (so hidden and temporary
// files are never taken by "*").
void ExpandWord(const std::string& word, std::vector<ExpandedWord>& out);

// Expands every one of `count` words in order into `out` (replacing its contents). False when
// memory runs out.
[[nodiscard]] bool ExpandWildcards(int count, const char* const* words,
                                   std::vector<ExpandedWord>& out);

}  // namespace picopak
