#include "picopak/common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace picopak {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("atomic_file_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  size_t Entries() const { return std::distance(fs::directory_iterator(dir_), {}); }
  fs::path dir_;
};

TEST_F(AtomicFileTest, CommitReplacesTargetAndLeavesNoTemporary) {
  const fs::path target = dir_ / "out.bin";
  std::ofstream(target) << "old";
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  file.Write("new", 3);
  EXPECT_EQ(ReadAll(target), "old");  // not visible before the commit
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AbortKeepsExistingTarget) {
  const fs::path target = dir_ / "out.bin";
  std::ofstream(target) << "old";
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.string()));
    file.Write("partial", 7);
  }  // destroyed without commit
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, OpenFailsInMissingDirectory) {
  AtomicFile file;
  EXPECT_FALSE(file.Open((dir_ / "missing" / "out.bin").string()));
  EXPECT_FALSE(file.Commit());
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsPermissions) {
  const fs::path target = dir_ / "private.bin";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFileTest, SymbolicLinkIsWrittenThrough) {
  fs::create_directories(dir_ / "elsewhere");
  const fs::path real = dir_ / "elsewhere" / "real.bin";
  std::ofstream(real) << "old";
  fs::create_symlink(real, dir_ / "link.bin");
  AtomicFile file;
  ASSERT_TRUE(file.Open((dir_ / "link.bin").string()));
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
  EXPECT_EQ(ReadAll(real), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), {}), 1);
}

TEST_F(AtomicFileTest, DirectoryIsNeverReplaced) {
  fs::create_directories(dir_ / "taken" / "inside");
  AtomicFile file;
  EXPECT_FALSE(file.Open((dir_ / "taken").string()));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, NameOfTheLongestLengthWorks) {
  const fs::path target = dir_ / std::string(255, 'n');  // the usual limit of one name
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  file.Write("x", 1);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), "x");
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace picopak
