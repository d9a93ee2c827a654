// Files with Windows-style paths, path mapping and wsprintfA formatting.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "win32_bridge.h"
#include "win32_test_support.h"

namespace win32_test {
namespace {

TEST(PathMappingTest, BackslashesBecomeSlashes) {
  // Only backslashes change; a null or empty path becomes an empty string.
  EXPECT_EQ(Win32BridgeMapPath("..\\avifiles\\dolphin.avi"), "../avifiles/dolphin.avi");
  EXPECT_EQ(Win32BridgeMapPath("space.bmp"), "space.bmp");
  EXPECT_EQ(Win32BridgeMapPath("a/b\\c"), "a/b/c");
  EXPECT_EQ(Win32BridgeMapPath(""), "");
  EXPECT_EQ(Win32BridgeMapPath(nullptr), "");
}

// Each test gets a per-process temporary directory holding avifiles/clip.bin, 15 bytes long.
// TearDown removes it before the base class tears down.
class FileTest : public Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("win32_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "avifiles");
    std::FILE* f = std::fopen((dir_ / "avifiles" / "clip.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("BMxyz0123456789", 1, 15, f);
    std::fclose(f);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    Win32Test::TearDown();
  }
  // The test file's path in Windows form.
  std::string WindowsPath(const char* name) const { return dir_.string() + "\\avifiles\\" + name; }
  std::filesystem::path dir_;
};

TEST_F(FileTest, ReadsAFileNamedInWindowsForm) {
  const HANDLE file = CreateFileA(WindowsPath("clip.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD got = 99;
  // got starts at 99, so the test can see it set.
  ASSERT_TRUE(ReadFile(file, buffer, 2, &got, nullptr));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buffer, 2), "BM");
  // 13 of the 15 bytes remain after the first two, so a 16-byte read returns 13. A read at the end
  // still succeeds, with 0 bytes.
  ASSERT_TRUE(ReadFile(file, buffer, 16, &got, nullptr));  // short read at the end
  EXPECT_EQ(got, 13u);
  EXPECT_EQ(std::string(buffer, 13), "xyz0123456789");
  ASSERT_TRUE(ReadFile(file, buffer, 16, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));
  // A read on a closed handle fails and sets got to 0.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
}

TEST_F(FileTest, RefusesWhatItCannotOpenForReading) {
  const std::string good = WindowsPath("clip.bin");
  const std::string missing = WindowsPath("missing.bin");
  const std::string directory = dir_.string() + "\\avifiles";
  // Only a read-only open of an existing regular file succeeds. A missing file, a directory, write
  // access, zero access, CREATE_ALWAYS and a null path are each refused.
  struct Case {
    const char* what;
    const char* path;
    DWORD access;
    DWORD disposition;
  } cases[] = {
      {"missing file", missing.c_str(), GENERIC_READ, OPEN_EXISTING},
      {"directory", directory.c_str(), GENERIC_READ, OPEN_EXISTING},
      {"writing", good.c_str(), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {"no access", good.c_str(), 0, OPEN_EXISTING},
      {"creating", good.c_str(), GENERIC_READ, CREATE_ALWAYS},
      {"null path", nullptr, GENERIC_READ, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFileA(c.path, c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE)
        << c.what;
  }
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  // got starts at 5, so the test can see the failed read reset it to 0.
  DWORD got = 5;
  char byte;
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
}

struct FormatCase {
  const char* expected;
  int (*format)(char* buffer);
};

TEST(WsprintfTest, FormatsLikeTheSystem) {
  // Worked values: -1 as %lu is 4294967295. 70000 as %hd wraps to 70000 - 65536 = 4464, and 0xFFFF
  // wraps to -1. A null %s prints "(null)". An unknown %q is copied as it stands.
  const FormatCase cases[] = {
      {"Play 1", [](char* b) { return wsprintfA(b, "Play %ld", 1L); }},
      {"Play 8", [](char* b) { return wsprintfA(b, "Play %ld", 8); }},
      {"Play 3", [](char* b) { return wsprintfA(b, "Play %ld", static_cast<LONG>(3)); }},
      {"-42|42   |   42|00042",
       [](char* b) { return wsprintfA(b, "%d|%-5d|%5i|%05d", -42, 42, 42, 42); }},
      {"4294967295 ffff 0XAB 00ff",
       [](char* b) { return wsprintfA(b, "%lu %x %#X %.4x", -1, 0xFFFFu, 0xAB, 255); }},
      {"4464 -1", [](char* b) { return wsprintfA(b, "%hd %hd", 70000, 0xFFFF); }},
      {"ab|abc  |(null)",
       [](char* b) { return wsprintfA(b, "%.2s|%-5s|%s", "abc", "abc", nullptr); }},
      {"x 100% q", [](char* b) { return wsprintfA(b, "%c %d%% %q", 'x', 100); }},
      {"0 ", [](char* b) { return wsprintfA(b, "%d %s"); }},
      {"", [](char* b) { return wsprintfA(b, ""); }},
  };
  for (const FormatCase& c : cases) {
    char buffer[1024];
    // The '#' fill shows whether a terminator was written.
    std::memset(buffer, '#', sizeof buffer);
    const int length = c.format(buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST(WsprintfTest, OutputIsCutToTheBufferLimit) {
  const std::string long_text(3000, 'a');
  std::vector<char> buffer(2048, '#');
  // Output stops at 1023 characters plus the terminator, 1024 bytes in all, and byte 1024 of the
  // buffer is untouched.
  EXPECT_EQ(wsprintfA(buffer.data(), "%s%s", long_text.c_str(), "tail"), 1023);
  EXPECT_EQ(buffer[1022], 'a');
  EXPECT_EQ(buffer[1023], '\0');
  EXPECT_EQ(buffer[1024], '#');
  // A padded field is cut the same way.
  EXPECT_EQ(wsprintfA(buffer.data(), "%2000d", 5), 1023);
  // A null buffer writes nothing and returns 0.
  EXPECT_EQ(wsprintfA(nullptr, "x"), 0);
}

}  // namespace
}  // namespace win32_test
