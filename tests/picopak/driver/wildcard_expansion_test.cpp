/*
 * Tests wildcard support. MatchesPattern knows only * and ?, with an optional case-insensitive
 * mode. ExpandWord replaces a pattern with the matching names in its directory, sorted without
 * regard to case, and keeps the word unchanged when nothing matches. Each result records whether
 * it came from a match.
 */
#include "picopak/driver/wildcard_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace picopak {
namespace {

namespace fs = std::filesystem;

TEST(MatchesPattern, StarAndQuestionMark) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "", true},
      {"*", "a.bmp", true},
      {"*.bmp", "a.bmp", true},
      {"*.bmp", "a.bmpx", false},
      {"?.bmp", "ab.bmp", false},
      {"??.bmp", "ab.bmp", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a*a*a*b", "aaaaaaaaaaaa", false},
      {"*.BMP", "a.bmp", false},
      {"[ab].bmp", "a.bmp", false},
      {"[ab].bmp", "[ab].bmp", true},
  };
  // [ab] is matched literally rather than as a set, and *a*a*a*b must fail on a long run of a's.
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name, false), c.match) << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(MatchesPattern("*.BMP", "a.bmp", true));
}

class ExpandWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own directory named after the test, removed first so leftovers from an
    // earlier run cannot change the matches.
    dir_ = fs::temp_directory_path() /
           ("picopak_wildcards_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    for (const char* name :
         {"b.bmp", "A.bmp", "c.BMP", "ab.bmp", "note.txt", ".hidden.bmp", ".picopak-Ab12Cd"}) {
      std::ofstream(dir_ / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Expand(const std::string& word) {
    std::vector<ExpandedWord> out;
    ExpandWord(word, out);
    std::vector<std::string> texts;
    for (const ExpandedWord& w : out) {
      // A result counts as matched exactly when it differs from the word; a word kept as written
      // is unmatched.
      EXPECT_EQ(w.matched, w.text != word) << w.text;
      texts.push_back(w.text);
    }
    return texts;
  }
  fs::path dir_;
};

TEST_F(ExpandWordTest, SortsMatchesIgnoringCaseAndKeepsDirectoryPart) {
  const std::string d = dir_.string() + "/";
  EXPECT_EQ(Expand(d + "*.bmp"),
            (std::vector<std::string>{d + "A.bmp", d + "ab.bmp", d + "b.bmp"}));
  EXPECT_EQ(Expand(d + "?.bmp"), (std::vector<std::string>{d + "A.bmp", d + "b.bmp"}));
  // Directories match too; "." and "..", and names with a leading "." (hidden and temporary
  // files), only to a pattern that begins with ".".
  EXPECT_EQ(Expand(d + "*"), (std::vector<std::string>{d + "A.bmp", d + "ab.bmp", d + "b.bmp",
                                                       d + "c.BMP", d + "note.txt", d + "sub"}));
  // ? does not match a leading dot, so .picopak-Ab12Cd is not found and the word stays as written.
  EXPECT_EQ(Expand(d + "?picopak-*"), (std::vector<std::string>{d + "?picopak-*"}));
  EXPECT_EQ(Expand(d + ".*"), (std::vector<std::string>{d + ".hidden.bmp", d + ".picopak-Ab12Cd"}));
}

TEST_F(ExpandWordTest, WordsThatStayAsWritten) {
  const std::string d = dir_.string() + "/";
  // Each comes back unchanged: no match, a leading quote, a wildcard in a directory part, no
  // wildcard, empty, and a missing directory.
  for (const std::string& word :
       {d + "none*.bmp", std::string("\"") + d + "*.bmp", d + "su?/x", std::string("plain.bmp"),
        std::string(""), d + "missing_dir/*.bmp"}) {
    EXPECT_EQ(Expand(word), std::vector<std::string>{word});
  }
}

TEST_F(ExpandWordTest, KeepsWordOrderAcrossPatterns) {
  const std::string d = dir_.string() + "/";
  const std::string first = "-o", second = d + "?.bmp", third = "tail";
  const char* words[] = {first.c_str(), second.c_str(), third.c_str()};
  // out starts with a stale entry to show that ExpandWildcards replaces the vector's contents
  // rather than appending to them.
  std::vector<ExpandedWord> out{{"stale", true}};
  ASSERT_TRUE(ExpandWildcards(3, words, out));
  ASSERT_EQ(out.size(), 4u);
  const std::string texts[] = {"-o", d + "A.bmp", d + "b.bmp", "tail"};
  const bool matched[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].text, texts[i]);
    EXPECT_EQ(out[i].matched, matched[i]) << texts[i];
  }
}

}  // namespace
}  // namespace picopak
