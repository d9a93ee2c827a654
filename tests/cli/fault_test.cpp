// Failures around the files: a full disk or a file-size limit while each kind of output is
// written, outputs of every kind (read-only, links, devices, FIFOs, directories, other
// owners), runs interrupted by a signal in the middle of a write, inputs that never end, a
// working directory deeper than the system's path limit, and a file that disappears between
// the two passes of a common-palette run. Nothing partial may be left behind and nothing
// existing may be damaged.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/bmp_fixtures.h"
#include "tests/cli/cli_runner.h"

namespace picopak::testing {
namespace {

namespace fs = std::filesystem;

// A limit below every palette file of these tests and above the small sprites.
constexpr std::uint64_t kSmallDisk = 1024;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.work() / "out");
    WriteBmpFile(dir_.work() / "noise.bmp", NoisePicture(16, 16, 7));
  }
  CliResult RunOnSmallDisk(const std::vector<std::string>& args) {
    CliRunSettings settings;
    settings.fileSizeLimit = kSmallDisk;
    return dir_.Run(args, settings);
  }
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const std::string& name : dir_.Listing()) {
      if (name.rfind("out/", 0) == 0) names.push_back(name);
    }
    return names;
  }
  TempDir dir_;
};

TEST_F(FullDisk, PaletteBesideSpriteFailsAloneAndKeepsTheOldOne) {
  // -8 turns the noise into a 256-color sprite of about 300 bytes with a larger palette.
  WriteFile(dir_.work() / "out/noise.pal", "old palette");
  const CliResult result = RunOnSmallDisk({"-8", "-o", "out", "noise.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") + Line("noise.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to write palette file: out/noise.pal: File too large\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFile(dir_.work() / "out/noise.pal"), "old palette");
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"out/noise.pal", "out/noise.spr"}));
  SpriteHeader header;
  ASSERT_TRUE(ReadSpriteHeader(dir_.work() / "out/noise.spr", header));
  EXPECT_EQ(header.bitsPerPixel, 8u);
}

TEST_F(FullDisk, CommonPaletteFailureIsReportedAndTheRunGoesOn) {
  WriteFile(dir_.work() / "out/common.pal", "old common palette");
  WriteBmpFile(dir_.work() / "sprite.bmp", SpritePicture(24));
  const CliResult result =
      RunOnSmallDisk({"-q", "common.pal", "-o", "out", "sprite.bmp", "noise.bmp"});
  EXPECT_EQ(result.out, kBanner + std::string("\nAnalyzing images...\n") + Line("noise.bmp") +
                            Line("sprite.bmp") + "\nEncoding images...\n" + Line("noise.bmp") +
                            Line("sprite.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to write palette file: out/common.pal: File too large\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFile(dir_.work() / "out/common.pal"), "old common palette");
  EXPECT_EQ(OutputNames(),
            (std::vector<std::string>{"out/common.pal", "out/noise.spr", "out/sprite.spr"}));
}

// Inputs and outputs that are directories, or files where a directory is expected.
TEST(WrongKindOfFile, IsReportedAsAFailedFile) {
  const struct {
    const char* title;
    std::vector<std::string> args;
    std::string out;  // after the banner
    const char* err;  // the start of the one line on standard error
  } cases[] = {
      {"image input is a directory",
       {"dir.bmp"},
       "\nEncoding images...\n" + Line("dir.bmp"),
       "ERROR: unable to read file header: 'dir.bmp'"},
      {"sprite input is a directory",
       {"-x", "dir.spr"},
       Line("dir.spr"),
       "ERROR: could not read file dir.spr: "},
      {"common palette is a directory",
       {"-u", "dir.pal", "sprite.bmp"},
       "",
       "ERROR: unrecognized palette file format: use JASC-PAL files: 'dir.pal'"},
      {"output directory is a file",
       {"-o", "plain", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'plain/sprite.spr': Not a directory"},
      {"sprite output is a directory",
       {"-o", "taken", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'taken/sprite.spr': Is a directory"},
      {"picture output is a directory",
       {"-x", "-o", "taken", "made.spr"},
       Line("made.spr"),
       "ERROR: could not write file taken/made.bmp: Is a directory"},
      {"output directory does not exist",
       {"-o", "missing", "sprite.bmp"},
       "\nEncoding images...\n" + Line("sprite.bmp"),
       "ERROR: unable to create output file 'missing/sprite.spr': No such file or directory"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* name : {"dir.bmp", "dir.spr", "dir.pal"}) {
      fs::create_directory(dir.work() / name);
    }
    WriteFile(dir.work() / "plain", "a file");
    WriteBmpFile(dir.work() / "sprite.bmp", SpritePicture(8));
    WriteBmpFile(dir.work() / "made.bmp", SpritePicture(24));
    ASSERT_EQ(dir.Run({"made.bmp"}).exitCode, 0);
    fs::create_directories(dir.work() / "taken/sprite.spr");
    fs::create_directories(dir.work() / "taken/made.bmp");
    const std::vector<std::string> before = dir.Listing();
    const CliResult result = dir.Run(c.args);
    EXPECT_EQ(result.out, kBanner + c.out) << c.title;
    EXPECT_TRUE(LinesStartWith(result.err, {c.err})) << c.title;
    EXPECT_EQ(result.exitCode, 2) << c.title;
    EXPECT_EQ(dir.Listing(), before) << c.title;
    EXPECT_EQ(ReadFile(dir.work() / "plain"), "a file") << c.title;
  }
}

// A file-size limit (ulimit -f) makes the write that passes it fail: the file gets the write
// message, the run goes on with the remaining names, and no partial file is left.
TEST(FileSizeLimit, IsAWriteErrorAndTheRunGoesOn) {
  TempDir dir;
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(24));
  WriteBmpFile(dir.work() / "big.bmp", NoisePicture(64, 64, 3));  // about 12 KiB of sprite
  WriteBmpFile(dir.work() / "c.bmp", SpritePicture(24));
  CliRunSettings settings;
  settings.fileSizeLimit = 4096;
  const CliResult result = dir.Run({"c.bmp", "big.bmp", "a.bmp"}, settings);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "ERROR: unable to write entire encoded image: 'big.spr': File too large\n");
  EXPECT_EQ(result.out, kBanner + std::string("\nEncoding images...\n") + Line("a.bmp") +
                            Line("big.bmp") + Line("c.bmp"));
  EXPECT_EQ(dir.Listing(),
            (std::vector<std::string>{"a.bmp", "a.spr", "big.bmp", "c.bmp", "c.spr"}));
}

constexpr int kNobody = 65534;

// A character device at `path`: our own null device when we may make one, else a link to the
// system's (which a process that is not root cannot replace anyway).
void MakeDevice(const fs::path& path) {
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  } else {
    fs::create_symlink("/dev/null", path);
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

const std::string kOld = "old contents";

struct TargetCase {
  const char* title;
  std::function<void(const TempDir&)> setup;  // after out/, back/, a.bmp, b.bmp and b.spr
  std::vector<std::string> args;
  int umask;
  bool asAnotherUser;  // as root: run as nobody, who owns the files
  bool rootOnly;
  int exitCode;
  std::vector<std::string> errStarts;
  std::function<void(const TempDir&)> check;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.title;
}

class OutputTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTargets, AreReplacedOnlyWhenTheyAreWritableRegularFiles) {
  const TargetCase& c = GetParam();
  if (c.rootOnly && geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  fs::create_directories(dir.work() / "out");
  fs::create_directories(dir.work() / "back");
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(8));
  WriteBmpFile(dir.work() / "b.bmp", SpritePicture(24));
  ASSERT_EQ(dir.Run({"b.bmp"}).exitCode, 0);
  c.setup(dir);
  CliRunSettings settings;
  settings.umask = c.umask;
  settings.timeoutSeconds = 30;  // a FIFO opened for writing would wait for a reader
  if (c.asAnotherUser && geteuid() == 0) {
    dir.GiveTo(kNobody);
    settings.user = kNobody;
  }
  const CliResult result = dir.Run(c.args, settings);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_TRUE(LinesStartWith(result.err, c.errStarts));
  EXPECT_EQ(dir.TemporaryFiles(), std::vector<std::string>());
  c.check(dir);
}

bool IsSprite(const fs::path& path) {
  SpriteHeader header;
  return ReadSpriteHeader(path, header) && header.width == 12 && header.height == 9;
}

INSTANTIATE_TEST_SUITE_P(
    , OutputTargets,
    ::testing::Values(
        TargetCase{"NewFilesUnderUmask027",
                   [](const TempDir&) {},
                   {"-p", "-o", "out", "a.bmp"},
                   027,
                   false,
                   false,
                   0,
                   {},
                   [](const TempDir& d) {
                     EXPECT_EQ(ModeOf(d.work() / "out/a.spr"), 0640u);
                     EXPECT_EQ(ModeOf(d.work() / "out/a.pal"), 0640u);
                   }},
        TargetCase{"ReadOnlySprite",
                   [](const TempDir& d) {
                     WriteFile(d.work() / "out/b.spr", kOld);
                     fs::permissions(d.work() / "out/b.spr", fs::perms::owner_read |
                                                                 fs::perms::group_read |
                                                                 fs::perms::others_read);
                   },
                   {"-o", "out", "b.bmp"},
                   -1,
                   true,
                   false,
                   2,
                   {"ERROR: unable to create output file 'out/b.spr': Permission denied"},
                   [](const TempDir& d) {
                     EXPECT_EQ(ReadFile(d.work() / "out/b.spr"), kOld);
                     EXPECT_EQ(ModeOf(d.work() / "out/b.spr"), 0444u);
                   }},
        TargetCase{"ReadOnlyPalette",
                   [](const TempDir& d) {
                     WriteFile(d.work() / "out/a.pal", kOld);
                     fs::permissions(d.work() / "out/a.pal", fs::perms::owner_read);
                   },
                   {"-p", "-o", "out", "a.bmp"},
                   -1,
                   true,
                   false,
                   2,
                   {"ERROR: unable to write palette file: out/a.pal: Permission denied"},
                   [](const TempDir& d) {
                     EXPECT_EQ(ReadFile(d.work() / "out/a.pal"), kOld);
                     EXPECT_TRUE(fs::exists(d.work() / "out/a.spr"));
                   }},
        TargetCase{"LinkToARegularFile",
                   [](const TempDir& d) {
                     fs::create_directories(d.work() / "elsewhere");
                     WriteFile(d.work() / "elsewhere/real.spr", kOld);
                     fs::create_symlink("../elsewhere/real.spr", d.work() / "out/a.spr");
                   },
                   {"-o", "out", "a.bmp"},
                   -1,
                   false,
                   false,
                   0,
                   {},
                   [](const TempDir& d) {
                     EXPECT_TRUE(fs::is_symlink(d.work() / "out/a.spr"));
                     EXPECT_TRUE(IsSprite(d.work() / "elsewhere/real.spr"));
                   }},
        TargetCase{
            "Device",
            [](const TempDir& d) { MakeDevice(d.work() / "out/b.spr"); },
            {"-o", "out", "b.bmp"},
            -1,
            false,
            false,
            2,
            {"ERROR: unable to create output file 'out/b.spr': "},
            [](const TempDir& d) { EXPECT_TRUE(fs::is_character_file(d.work() / "out/b.spr")); }},
        TargetCase{"LinkToADevice",
                   [](const TempDir& d) {
                     fs::create_directories(d.work() / "dev");
                     MakeDevice(d.work() / "dev/null");
                     fs::create_symlink("../dev/null", d.work() / "back/b.bmp");
                   },
                   {"-x", "-o", "back", "b.spr"},
                   -1,
                   false,
                   false,
                   2,
                   {"ERROR: could not write file back/b.bmp: "},
                   [](const TempDir& d) {
                     EXPECT_TRUE(fs::is_symlink(d.work() / "back/b.bmp"));
                     EXPECT_TRUE(fs::is_character_file(d.work() / "dev/null"));
                   }},
        TargetCase{
            "Fifo",
            [](const TempDir& d) { ASSERT_EQ(mkfifo((d.work() / "out/a.pal").c_str(), 0644), 0); },
            {"-p", "-o", "out", "a.bmp"},
            -1,
            false,
            false,
            2,
            {"ERROR: unable to write palette file: out/a.pal: "},
            [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.work() / "out/a.pal")); }},
        TargetCase{
            "Directory",
            [](const TempDir& d) { fs::create_directories(d.work() / "out/b.spr/inside"); },
            {"-o", "out", "b.bmp"},
            -1,
            false,
            false,
            2,
            {"ERROR: unable to create output file 'out/b.spr': Is a directory"},
            [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d.work() / "out/b.spr/inside")); }},
        TargetCase{"AnotherUsersFileKeepsItsOwner",
                   [](const TempDir& d) {
                     const fs::path target = d.work() / "out/b.spr";
                     WriteFile(target, kOld);
                     ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
                     ASSERT_EQ(chmod(target.c_str(), 0640), 0);
                   },
                   {"-o", "out", "b.bmp"},
                   -1,
                   false,
                   true,
                   0,
                   {},
                   [](const TempDir& d) {
                     const fs::path target = d.work() / "out/b.spr";
                     struct stat st;
                     ASSERT_EQ(stat(target.c_str(), &st), 0);
                     EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
                     EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
                     EXPECT_EQ(st.st_mode & 07777, 0640u);
                     EXPECT_TRUE(IsSprite(target));
                   }}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.title); });

// The preloaded library stops the program in the middle of a large write into its temporary
// file; the test then signals it from outside, as a user or a system would.
CliRunSettings PausingInWrite(const fs::path& marker) {
  CliRunSettings settings;
  settings.environment = {{"LD_PRELOAD", PICOPAK_PAUSE_IN_WRITE},
                          {"PICOPAK_TEST_PAUSED_MARKER", marker.string()}};
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.environment.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                        (asan != nullptr && *asan ? ":" : "") +
                                                        "verify_asan_link_order=0");
  return settings;
}

// With two workers the second one has written the small file's output to its temporary file,
// waiting for its turn behind the big one: the signal removes the temporary files of both.
TEST(Interrupted, RunRemovesItsTemporaryFilesAndEndsWithTheSignal) {
  const struct {
    int signalNumber;
    std::vector<std::string> args;
    const char* target;
  } cases[] = {
      {SIGINT, {"-o", "out", "small.bmp", "big.bmp"}, "out/big.spr"},
      {SIGTERM, {"-x", "-o", "out", "small.spr", "big.spr"}, "out/big.bmp"},
      {SIGHUP, {"-d", "-o", "out", "small.bmp", "big.bmp"}, "out/big.spr"},
  };
  for (const auto& c : cases) {
    for (const std::size_t jobs : {1u, 2u}) {
      const std::string what = std::string(c.target) + ", --jobs " + std::to_string(jobs);
      TempDir dir;
      fs::create_directories(dir.work() / "out");
      WriteBmpFile(dir.work() / "big.bmp", NoisePicture(2000, 20, 5));  // rows of 6000 bytes
      WriteBmpFile(dir.work() / "small.bmp", SpritePicture(24));
      ASSERT_EQ(dir.Run({"big.bmp", "small.bmp"}).exitCode, 0);
      WriteFile(dir.work() / c.target, kOld);
      const fs::path marker = dir.work().parent_path() / "paused";
      std::vector<std::string> args = {"--jobs", std::to_string(jobs)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunningCli running = dir.Start(args, PausingInWrite(marker));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while ((!fs::exists(marker) || dir.TemporaryFiles().size() < jobs) &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(fs::exists(marker)) << what << ": the run never reached the write";
      // The run is in the middle of writing its temporary file; a second worker's waits.
      ASSERT_EQ(dir.TemporaryFiles().size(), jobs) << what;
      kill(running.pid, c.signalNumber);
      const CliResult result = dir.Finish(running);
      EXPECT_EQ(result.signal, c.signalNumber) << what << "\n" << result.err;
      EXPECT_EQ(dir.TemporaryFiles(), std::vector<std::string>()) << what;
      EXPECT_EQ(ReadFile(dir.work() / c.target), kOld) << what;
      // The name after it never had its turn.
      EXPECT_FALSE(fs::exists(dir.work() / "out/small.spr")) << what;
      EXPECT_FALSE(fs::exists(dir.work() / "out/small.bmp")) << what;
    }
  }
}

// /dev/zero holds no white space: its first token never ends. Reading it stops at once.
TEST(EndlessInput, PaletteThatNeverEndsIsRefused) {
  TempDir dir;
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(8));
  ASSERT_EQ(dir.Run({"-p", "a.bmp"}).exitCode, 0);
  fs::remove(dir.work() / "a.pal");
  fs::create_symlink("/dev/zero", dir.work() / "a.pal");
  fs::create_directory(dir.work() / "back");
  CliRunSettings settings;
  settings.timeoutSeconds = 60;
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-u", "/dev/zero", "a.bmp"},
       "ERROR: unrecognized palette file format: use JASC-PAL files: '/dev/zero'"},
      {{"-x", "-u", "a.pal", "-o", "back", "a.spr"},
       "ERROR: unrecognized palette file format: use JASC-PAL files: 'a.pal'"},
      {{"-x", "-o", "back", "a.spr"},
       "ERROR: unrecognized palette file format: use JASC-PAL files: 'a.pal'"},
  };
  for (const auto& c : cases) {
    const CliResult result = dir.Run(c.args, settings);
    ASSERT_FALSE(result.timedOut) << c.args[1];
    EXPECT_EQ(result.exitCode, 2) << c.args[1];
    EXPECT_TRUE(LinesStartWith(result.err, {c.err})) << c.args[1];
  }
  EXPECT_TRUE(fs::is_empty(dir.work() / "back"));
}

// The absolute name of the working directory plus an output's name passes the system's path
// limit, while the relative names are short: outputs are named relatively.
TEST(DeepWorkingDirectory, OutputsAreNamedRelatively) {
  TempDir dir;
  const std::string component(200, 'd');
  fs::path deep = dir.work();
  std::string relative, up;
  while (deep.string().size() < 3850) {
    deep /= component;
    relative += component + "/";
    up += "../";
  }
  ASSERT_LT(deep.string().size(), 4090u);
  fs::create_directories(deep);
  const std::string name = std::string(200, 'n');
  WriteBmpFile(dir.work() / (name + ".bmp"), SpritePicture(24));
  ASSERT_GT(deep.string().size() + 1 + name.size() + 4, 4096u) << "the setup is too shallow";

  CliRunSettings settings;
  settings.directory = relative;
  const CliResult result = dir.Run({"-p", up + name + ".bmp"}, settings);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(deep)) {
    written.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{name + ".spr"});
}

// The analysis pass reads a.bmp; it is gone when the encoding pass comes to it.
TEST(CommonPaletteRun, FileRemovedBetweenThePassesIsReportedAndSkipped) {
  TempDir dir;
  WriteBmpFile(dir.work() / "a.bmp", SpritePicture(24));
  WriteBmpFile(dir.work() / "b.bmp", NoisePicture(6, 5, 3));
  CliRunSettings settings;
  settings.environment = {{"LD_PRELOAD", PICOPAK_REMOVE_ON_REOPEN},
                          {"PICOPAK_TEST_REMOVE_ON_REOPEN", "a.bmp"}};
  // The preloaded library comes before the sanitizer runtime in sanitizer builds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  settings.environment.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                        (asan != nullptr && *asan ? ":" : "") +
                                                        "verify_asan_link_order=0");
  const CliResult result = dir.Run({"-q", "common.pal", "b.bmp", "a.bmp"}, settings);
  EXPECT_EQ(result.out, kBanner + std::string("\nAnalyzing images...\n") + Line("a.bmp") +
                            Line("b.bmp") + "\nEncoding images...\n" + Line("a.bmp") +
                            Line("b.bmp"));
  EXPECT_EQ(result.err, "ERROR: unable to option file 'a.bmp': No such file or directory\n");
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(dir.Listing(), (std::vector<std::string>{"b.bmp", "b.spr", "common.pal"}));
  // The common palette still holds the colors of the file that disappeared.
  std::vector<std::uint32_t> common;
  ASSERT_TRUE(ReadPalFile(dir.work() / "common.pal", common));
  EXPECT_NE(std::find(common.begin(), common.end(), 0xFF0000u), common.end());
}

}  // namespace
}  // namespace picopak::testing
