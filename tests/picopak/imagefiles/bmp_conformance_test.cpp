// Runs the reader over every file of the BMP conformance corpus and checks what the corpus's
// expect-all-kinds.tsv says: `load` files give exactly the reference colors, `refuse` files are
// refused with a reason, `load-or-refuse` files may do either. The corpus lives in
// tests/data/bmpsuite.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles_test_support.h"
#include "picopak/imagefiles/bmp_read.h"

namespace picopak {
namespace {

using namespace testing_support;

const fs::path kCorpus = fs::path(PICOPAK_TEST_DATA_DIR) / "bmpsuite";

struct Expectation {
  std::string file;       // relative to the corpus
  std::string expect;     // load, refuse or load-or-refuse
  std::string reference;  // PPM file relative to the corpus, or "-"
};

std::vector<Expectation> LoadExpectations() {
  std::vector<Expectation> lines;
  std::ifstream in(kCorpus / "expect-all-kinds.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Expectation e;
    std::getline(fields, e.file, '\t');
    std::getline(fields, e.expect, '\t');
    std::getline(fields, e.reference, '\t');
    if (!e.reference.empty() && e.reference.back() == '\r') e.reference.pop_back();
    lines.push_back(e);
  }
  return lines;
}

// The invariants of every image the reader hands out.
void ExpectWellFormed(const Image& image) {
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_GT(image.width, 0);
  EXPECT_GT(image.height, 0);
  ASSERT_TRUE(image.bitsPerPixel == 8 || image.bitsPerPixel == 24);
  EXPECT_EQ(image.stride, ((image.width * image.bitsPerPixel / 8) + 3) & ~3);
  if (image.bitsPerPixel == 8) {
    ASSERT_NE(image.palette, nullptr);
    EXPECT_EQ(image.palette->count, 256);
  } else {
    EXPECT_EQ(image.palette, nullptr);
  }
  if (image.transparent) {
    // A mask is made only for pictures with a transparent pixel.
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    EXPECT_TRUE(std::any_of(image.transparent.get(), image.transparent.get() + pixels,
                            [](std::uint8_t t) { return t != 0; }));
  }
}

const std::set<StatusCode> kRefusals = {StatusCode::kBadHeader, StatusCode::kUnsupported,
                                        StatusCode::kTruncated, StatusCode::kInvalidData,
                                        StatusCode::kOutOfMemory};

void ExpectRefusal(const Status& status, const Image& image) {
  EXPECT_TRUE(kRefusals.count(status.code())) << StatusCodeName(status.code());
  EXPECT_STRNE(status.detail(), "");
  EXPECT_EQ(image.pixels, nullptr);
}

class BmpConformance : public ::testing::TestWithParam<Expectation> {};

TEST_P(BmpConformance, ReaderDoesWhatTheCorpusExpects) {
  const Expectation& e = GetParam();
  Image image;
  const Status status = ReadBmp(image, (kCorpus / e.file).string());

  if (e.expect == "refuse") {
    EXPECT_FALSE(status.ok());
    ExpectRefusal(status, image);
  } else if (e.expect == "load") {
    ASSERT_TRUE(status.ok()) << status.detail();
    ExpectWellFormed(image);
    if (e.reference != "-") {
      Ppm reference;
      ASSERT_TRUE(ReadPpm(kCorpus / e.reference, reference)) << e.reference;
      ExpectColorsOf(image, reference);
    }
  } else {
    ASSERT_EQ(e.expect, "load-or-refuse");
    if (status.ok()) {
      ExpectWellFormed(image);
    } else {
      ExpectRefusal(status, image);
    }
  }
}

std::string NameOf(const ::testing::TestParamInfo<Expectation>& info) {
  std::string name = info.param.file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, BmpConformance, ::testing::ValuesIn(LoadExpectations()), NameOf);

// Guards against a missing or emptied corpus, which would otherwise make the suite above empty.
TEST(BmpConformanceCorpus, IsPresentAndCoversEveryKindOfLine) {
  const std::vector<Expectation> lines = LoadExpectations();
  ASSERT_GE(lines.size(), 80u) << "corpus not found at " << kCorpus;
  std::set<std::string> kinds;
  for (const Expectation& e : lines) {
    kinds.insert(e.expect);
    EXPECT_TRUE(fs::exists(kCorpus / e.file)) << e.file;
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"load", "refuse", "load-or-refuse"}));
}

}  // namespace
}  // namespace picopak
