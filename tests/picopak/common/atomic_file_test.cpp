#include "picopak/common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

// Every allocation of this test program can be made to fail, to show that no exception leaves
// the writer when memory runs out.
namespace {
thread_local bool failAllocations = false;
}

// Every form is replaced, so that allocation and release always pair up (sanitizers check).
// The releases are never inlined: GCC would otherwise see free() meet operator new's pointer.
void* operator new(std::size_t size) {
  if (!failAllocations) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace picopak {
namespace {

struct FailingAllocations {
  FailingAllocations() { failAllocations = true; }
  ~FailingAllocations() { failAllocations = false; }
};

struct Umask {
  explicit Umask(mode_t mask) : previous(umask(mask)) {}
  ~Umask() { umask(previous); }
  mode_t previous;
};

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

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

TEST_F(AtomicFileTest, RelativeLinkIsFollowedFromItsOwnDirectory) {
  fs::create_directories(dir_ / "d" / "elsewhere");
  std::ofstream(dir_ / "d" / "elsewhere" / "real.bin") << "old";
  fs::create_symlink("elsewhere/real.bin", dir_ / "d" / "link.bin");
  AtomicFile file;
  ASSERT_TRUE(file.Open((dir_ / "d" / "link.bin").string()));
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_symlink(dir_ / "d" / "link.bin"));
  EXPECT_EQ(ReadAll(dir_ / "d" / "elsewhere" / "real.bin"), "new");
}

TEST_F(AtomicFileTest, NewFileGetsWhatTheUmaskAllows) {
  const Umask mask(027);
  AtomicFile file;
  ASSERT_TRUE(file.Open((dir_ / "new.bin").string()));
  file.Write("x", 1);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ModeOf(dir_ / "new.bin"), 0640u);
}

// The old way of learning the umask set it to 0 for a moment: a file another thread created
// then was writable by everyone.
TEST_F(AtomicFileTest, TheUmaskIsNeverChanged) {
  const Umask mask(027);
  std::atomic<bool> done{false};
  std::atomic<int> wrongModes{0};
  std::thread watcher([&] {
    for (int i = 0; !done; ++i) {
      const fs::path p = dir_ / ("watch" + std::to_string(i % 4));
      const int fd = open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
      if (fd < 0) continue;
      struct stat st;
      if (fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0640) ++wrongModes;
      close(fd);
      unlink(p.c_str());
    }
  });
  const std::string target = (dir_ / "often.bin").string();
  int committed = 0;
  for (int i = 0; i < 3000; ++i) {
    AtomicFile file;
    if (!file.Open(target)) break;
    file.Write("x", 1);
    if (file.Commit()) ++committed;
  }
  done = true;
  watcher.join();
  EXPECT_EQ(committed, 3000);
  EXPECT_EQ(wrongModes, 0);
  EXPECT_EQ(ModeOf(target), 0640u);
}

TEST_F(AtomicFileTest, RunningOutOfMemoryIsAFailureNotAnException) {
  AtomicFile file;
  const std::string target = (dir_ / "out.bin").string();
  bool opened = true;
  bool threw = false;
  {
    const FailingAllocations failing;
    try {
      opened = file.Open(target);
    } catch (...) {
      threw = true;
    }
  }
  EXPECT_FALSE(threw);
  EXPECT_FALSE(opened);
  EXPECT_EQ(file.Error(), ENOMEM);
  EXPECT_EQ(file.Failure(StatusCode::kCreateFailed).code(), StatusCode::kOutOfMemory);
  EXPECT_EQ(Entries(), 0u);
}

// Targets that are not regular files are refused and left as they are, directly or through a
// link; so is a file this process may not write (root may write any).
TEST_F(AtomicFileTest, OnlyRegularWritableFilesAreReplaced) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir_ / "fifo", dir_ / "to_fifo");
  // A device of our own when we may make one (a null device), else a link to the system's.
  if (geteuid() == 0) {
    ASSERT_EQ(mknod((dir_ / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  } else {
    fs::create_symlink("/dev/null", dir_ / "device");
  }
  fs::create_symlink(dir_ / "device", dir_ / "to_device");
  for (const char* name : {"fifo", "to_fifo", "device", "to_device"}) {
    AtomicFile file;
    EXPECT_FALSE(file.Open((dir_ / name).string())) << name;
    EXPECT_EQ(file.Failure(StatusCode::kCreateFailed).detail(), std::string("not a regular file"))
        << name;
    EXPECT_EQ(file.Failure(StatusCode::kCreateFailed).code(), StatusCode::kCreateFailed);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_character_file(dir_ / "device"));
  EXPECT_EQ(Entries(), 4u);

  const fs::path readOnly = dir_ / "read_only.bin";
  std::ofstream(readOnly) << "old";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  AtomicFile file;
  const bool opened = file.Open(readOnly.string());
  if (geteuid() == 0) {
    EXPECT_TRUE(opened);
  } else {
    EXPECT_FALSE(opened);
    EXPECT_EQ(file.Error(), EACCES);
    EXPECT_EQ(ReadAll(readOnly), "old");
  }
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  const fs::path target = dir_ / "theirs.bin";
  std::ofstream(target) << "old";
  ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  file.Write("new", 3);
  ASSERT_TRUE(file.Commit());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(target), "new");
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

// Pieces of every size, gathered or written through, arrive whole and in order.
TEST_F(AtomicFileTest, PiecesOfEverySizeArriveInOrder) {
  const fs::path target = dir_ / "pieces.bin";
  std::string expected;
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  for (std::size_t size : {36u, 100000u, 1u, 8000u, 8192u, 3u, 20000u, 0u, 5u}) {
    std::string piece(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      piece[i] = static_cast<char>('a' + (expected.size() + i) % 23);
    file.Write(piece.data(), piece.size());
    expected += piece;
  }
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), expected);
}

// Pieces given together (few and small, large ones, more than one system call takes, empty
// ones, with Write between them) arrive whole and in order.
TEST_F(AtomicFileTest, PiecesGivenTogetherArriveInOrder) {
  const fs::path target = dir_ / "together.bin";
  std::string expected;
  std::deque<std::string> keep;  // the pieces' bytes, in place until the commit
  AtomicFile file;
  ASSERT_TRUE(file.Open(target.string()));
  for (std::size_t count : {3u, 0u, 1500u, 1u, 4000u}) {
    std::vector<AtomicFile::Piece> pieces;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = i % 500 == 7 ? 20000 : (i * 37 + count) % 29;
      std::string& piece = keep.emplace_back(size, '\0');
      for (std::size_t j = 0; j < size; ++j) piece[j] = static_cast<char>('A' + (i + j) % 26);
      pieces.push_back({piece.data(), piece.size()});
      expected += piece;
    }
    file.WritePieces(pieces.data(), pieces.size());
    file.Write("|", 1);
    expected += "|";
  }
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadAll(target), expected);
}

// A commit under HeldRenames leaves the target as it was until the rename is finished.
TEST_F(AtomicFileTest, HeldRenameReplacesTheTargetOnlyWhenFinished) {
  const fs::path target = dir_ / "held.bin";
  std::ofstream(target) << "old";
  PendingRename pending;
  {
    HeldRenames held;
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.string()));
    file.Write("new contents", 12);
    ASSERT_TRUE(file.Commit());
    pending = held.TakeLast();
    EXPECT_TRUE(held.TakeLast().empty());  // taken once
  }
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.bytes(), 12u);
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(Entries(), 2u);  // the target and the finished temporary file
  ASSERT_TRUE(pending.Finish());
  EXPECT_EQ(ReadAll(target), "new contents");
  EXPECT_EQ(Entries(), 1u);
  // Without a HeldRenames the rename is immediate again.
  AtomicFile again;
  ASSERT_TRUE(again.Open(target.string()));
  again.Write("x", 1);
  ASSERT_TRUE(again.Commit());
  EXPECT_EQ(ReadAll(target), "x");
}

// A held rename that is never finished, or that its holder drops, leaves nothing behind.
TEST_F(AtomicFileTest, DroppedHeldRenameRemovesItsFile) {
  const fs::path target = dir_ / "dropped.bin";
  std::ofstream(target) << "old";
  {
    HeldRenames held;
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.string()));
    file.Write("lost", 4);
    ASSERT_TRUE(file.Commit());
  }
  {
    HeldRenames held;
    AtomicFile file;
    ASSERT_TRUE(file.Open(target.string()));
    file.Write("lost too", 8);
    ASSERT_TRUE(file.Commit());
    PendingRename pending = held.TakeLast();
    pending.Discard();
    EXPECT_FALSE(pending.Finish());
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(Entries(), 1u);
}

// Threads that each hold their renames write their files at once and rename them in any order.
TEST_F(AtomicFileTest, ThreadsHoldTheirOwnRenames) {
  constexpr int kThreads = 4;
  PendingRename pending[kThreads];
  std::thread threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = std::thread([&, t] {
      HeldRenames held;
      AtomicFile file;
      if (!file.Open((dir_ / "shared.bin").string())) return;
      const char text = static_cast<char>('0' + t);
      file.Write(&text, 1);
      if (file.Commit()) pending[t] = held.TakeLast();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = kThreads - 1; t >= 0; --t) ASSERT_TRUE(pending[t].Finish()) << t;
  EXPECT_EQ(ReadAll(dir_ / "shared.bin"), "0");  // renamed last
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace picopak
