/*
 * Tests the sprite record's file reader and writer against the in-memory ParseSprite and
 * SerializeSprite, over a format of a 36-byte little-endian header followed by dataSize data
 * bytes. SetUp gives each test its own empty temporary folder, and TearDown removes it. FileBytes
 * builds raw files whose declared dataSize need not match the bytes that follow. ReadEach runs the
 * file reader and ParseSprite on the same bytes, so each read case is checked on both paths. The
 * failure tests also check what is left of the record, of the target file and of the folder.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "tests/picopak/sprite/test_images.h"

namespace picopak {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A stream that cannot be opened inserts no characters, so the result is then an empty vector.
Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

// Truncates an existing file. On a FIFO the open blocks until a reader opens the other end.
void WriteAll(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A header (format id, 3 x 2 pixels, 8 bits, key 7, the given dataSize) followed by `after`.
Bytes FileBytes(std::uint32_t dataSize, const Bytes& after) {
  // Header fields sit at offsets 16 (width), 20 (height), 24 (bits), 28 (key) and 32 (dataSize).
  // Passing a dataSize different from after.size() builds the short-file and trailing-bytes cases.
  Bytes bytes(kSpriteHeaderSize + after.size());
  std::memcpy(bytes.data(), SpriteFormatId, 16);
  StoreU32(bytes.data() + 16, 3);
  StoreU32(bytes.data() + 20, 2);
  StoreU32(bytes.data() + 24, 8);
  StoreU32(bytes.data() + 28, 7);
  StoreU32(bytes.data() + 32, dataSize);
  std::copy(after.begin(), after.end(), bytes.begin() + kSpriteHeaderSize);
  return bytes;
}

// Every byte of width and height differs, so the byte order of the header written to disk is
// visible. The data bytes are i*7 mod 256, so byte 37 holds 3.
EncodedSprite SampleSprite() {
  EncodedSprite sprite;
  std::memcpy(sprite.formatId, SpriteFormatId, 16);
  sprite.width = 0x01020304;
  sprite.height = 0x0A0B0C0D;
  sprite.bitsPerPixel = 24;
  sprite.colorKey = 0x00FF00FF;
  sprite.dataSize = 300;
  sprite.data = std::make_unique<std::uint8_t[]>(300);
  for (int i = 0; i < 300; ++i) sprite.data[i] = static_cast<std::uint8_t>(i * 7);
  return sprite;
}

// Every header field and data byte of `actual` equals those of `expected`.
void ExpectSameSprite(const EncodedSprite& actual, const EncodedSprite& expected) {
  EXPECT_EQ(0, std::memcmp(actual.formatId, expected.formatId, 16));
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.bitsPerPixel, expected.bitsPerPixel);
  EXPECT_EQ(actual.colorKey, expected.colorKey);
  // Asserted rather than expected, so the memcmp below never reads past a shorter actual buffer.
  ASSERT_EQ(actual.dataSize, expected.dataSize);
  ASSERT_TRUE(actual.data);
  EXPECT_EQ(0, std::memcmp(actual.data.get(), expected.data.get(), expected.dataSize));
}

class SpriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and test name keep concurrent runs and tests apart, and remove_all clears anything
    // left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("sprite_file_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads `path` into `sprite`; the library never prints, which is checked here too.
  static Status Read(EncodedSprite& sprite, const std::string& path) {
    ::testing::internal::CaptureStderr();
    Status status = sprite.ReadFromFile(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return status;
  }
  // Same stderr check as Read, for the writer.
  static Status Write(const EncodedSprite& sprite, const std::string& path) {
    ::testing::internal::CaptureStderr();
    Status status = sprite.WriteToFile(path);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return status;
  }
  // Counts the top-level entries of the test folder, which shows whether a write left a temporary
  // file behind.
  std::size_t Entries() const { return std::distance(fs::directory_iterator(dir_), {}); }

  // Reads the file `bytes` with each reader, from a file and from memory, into a copy of
  // `start`, and hands the status and the record to `check`.
  template <class Check>
  void ReadEach(const Bytes& bytes, const EncodedSprite& start, Check check) {
    const fs::path path = dir_ / "in.spr";
    WriteAll(path, bytes);
    {
      SCOPED_TRACE("ReadFromFile");
      // Each reader gets a fresh deep copy of start, so a reader that releases data cannot affect
      // the other reader's starting record.
      EncodedSprite sprite = Copy(start);
      const Status status = Read(sprite, path.string());
      check(status, sprite);
    }
    {
      SCOPED_TRACE("ParseSprite");
      EncodedSprite sprite = Copy(start);
      const Status status = ParseSprite(bytes.data(), bytes.size(), sprite);
      check(status, sprite);
    }
  }

  // Deep copy, since data is uniquely owned. A source without data yields a copy without data.
  static EncodedSprite Copy(const EncodedSprite& sprite) {
    EncodedSprite copy;
    std::memcpy(copy.formatId, sprite.formatId, 16);
    copy.width = sprite.width;
    copy.height = sprite.height;
    copy.bitsPerPixel = sprite.bitsPerPixel;
    copy.colorKey = sprite.colorKey;
    copy.dataSize = sprite.dataSize;
    if (sprite.data) {
      copy.data = std::make_unique<std::uint8_t[]>(sprite.dataSize);
      std::memcpy(copy.data.get(), sprite.data.get(), sprite.dataSize);
    }
    return copy;
  }

  fs::path dir_;
};

TEST_F(SpriteFileTest, WriteThenReadReproducesEveryFieldAndByte) {
  const EncodedSprite sprite = SampleSprite();
  const std::string path = (dir_ / "a.spr").string();
  ASSERT_OK(Write(sprite, path));

  // The file is the header, little-endian, then the data, and nothing else.
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), kSpriteHeaderSize + 300);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(SpriteFormatId, SpriteFormatId + 16));
  // Traced from SampleSprite: width 0x01020304 becomes 04 03 02 01, bitsPerPixel 24 becomes 24 0 0
  // 0, colorKey 0x00FF00FF becomes FF 00 FF 00, and dataSize 300 (0x12C) becomes 2C 01 00 00.
  const Bytes fields = {4, 3, 2,    1, 0x0D, 0x0C, 0x0B, 0x0A, 24, 0,
                        0, 0, 0xFF, 0, 0xFF, 0,    0x2C, 1,    0,  0};
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 36), fields);
  EXPECT_EQ(Bytes(file.begin() + 36, file.end()),
            Bytes(sprite.data.get(), sprite.data.get() + 300));
  EXPECT_EQ(Entries(), 1u);  // no temporary file left behind

  EncodedSprite back;
  ASSERT_OK(Read(back, path));
  ExpectSameSprite(back, sprite);
}

TEST_F(SpriteFileTest, EncodedImageSurvivesTheFile) {
  Image image;
  image.pixels = std::make_unique<std::uint8_t[]>(12);
  // Twelve 8-bit pixels with stride 12, so the row has no padding. The zeros match key 0 given to
  // EncodeFast, so the decoded key pixels must come back as zero bytes.
  const std::uint8_t row[12] = {1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(image.pixels.get(), row, 12);
  image.stride = 12;
  image.width = 12;
  image.height = 1;
  image.bitsPerPixel = 8;
  EncodedSprite sprite;
  EXPECT_OK(sprite.EncodeFast(image, 0));
  const std::string path = (dir_ / "e.spr").string();
  ASSERT_OK(Write(sprite, path));
  EncodedSprite back;
  ASSERT_OK(Read(back, path));
  auto decoded = testimages::DecodeImage(back);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(0, std::memcmp(decoded->pixels.get(), row, 12));
}

TEST_F(SpriteFileTest, ReadingFailuresReportTheirStatus) {
  const Bytes data(10, 0x55);
  struct Case {
    const char* what;
    Bytes file;
    StatusCode code;
    const char* detail;
  };
  // Flipping the low bit of the last format id byte leaves the header long enough but
  // unrecognised. header35 is one byte short of the header.
  Bytes badId = FileBytes(10, data);
  badId[15] ^= 1;
  Bytes header35 = FileBytes(10, {});
  header35.resize(35);
  // The 0xFFFFFFFF case shows the declared size printed in full as 4294967295. A dataSize of 0 is
  // refused as truncated, with its own detail.
  const Case cases[] = {
      {"empty file", {}, StatusCode::kTruncated, "shorter than the 36-byte header"},
      {"35 bytes", header35, StatusCode::kTruncated, "shorter than the 36-byte header"},
      {"other format id", badId, StatusCode::kBadHeader, ""},
      {"dataSize beyond the file", FileBytes(11, data), StatusCode::kTruncated,
       "the header declares 11 bytes of data, 10 follow"},
      {"dataSize of 4 GiB - 1", FileBytes(0xFFFFFFFF, data), StatusCode::kTruncated,
       "the header declares 4294967295 bytes of data, 10 follow"},
      {"dataSize 0", FileBytes(0, data), StatusCode::kTruncated, "the header declares no data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SampleSprite starts with 300 data bytes, so each case also checks that a failed read drops
    // the previous data.
    ReadEach(c.file, SampleSprite(), [&](const Status& status, const EncodedSprite& sprite) {
      EXPECT_EQ(status.code(), c.code);
      EXPECT_STREQ(status.detail(), c.detail);
      EXPECT_FALSE(sprite.data);  // the old data was released, no new data kept
    });
  }
  // No bytes at all.
  EncodedSprite sprite = SampleSprite();
  // A null pointer with a nonzero size counts as no bytes at all.
  EXPECT_EQ(ParseSprite(nullptr, 100, sprite).code(), StatusCode::kTruncated);
  EXPECT_FALSE(sprite.data);
}

TEST_F(SpriteFileTest, EveryFormatIdByteIsChecked) {
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    Bytes file = FileBytes(4, {9, 0, 0, 0});
    // Flipping the high bit of one id byte at a time shows that all 16 bytes are compared.
    file[i] ^= 0x80;
    ReadEach(file, EncodedSprite(), [](const Status& status, const EncodedSprite&) {
      EXPECT_EQ(status.code(), StatusCode::kBadHeader);
    });
  }
}

TEST_F(SpriteFileTest, FailedReadKeepsTheHeaderAsRead) {
  // 50 bytes are declared and 20 follow. The header fields are still stored, but no data is kept,
  // and Decode then refuses the record.
  ReadEach(FileBytes(50, Bytes(20, 1)), EncodedSprite(),
           [](const Status& status, const EncodedSprite& sprite) {
             EXPECT_EQ(status.code(), StatusCode::kTruncated);
             EXPECT_EQ(sprite.width, 3u);
             EXPECT_EQ(sprite.height, 2u);
             EXPECT_EQ(sprite.colorKey, 7u);
             EXPECT_EQ(sprite.dataSize, 50u);
             EXPECT_FALSE(sprite.data);
             EXPECT_FALSE(testimages::DecodeImage(sprite));
           });
}

// Unlike the truncated cases, an open failure leaves the whole record, data included, as it was.
TEST_F(SpriteFileTest, MissingFileLeavesRecordUnchanged) {
  EncodedSprite sprite = SampleSprite();
  const std::string path = (dir_ / "missing.spr").string();
  const Status status = Read(sprite, path);
  EXPECT_EQ(status.code(), StatusCode::kOpenFailed);
  EXPECT_STREQ(status.detail(), std::strerror(ENOENT));
  ASSERT_TRUE(sprite.data);
  EXPECT_EQ(sprite.dataSize, 300u);
  EXPECT_EQ(sprite.width, 0x01020304u);
}

// dataSize 4 with seven bytes following, so three trailing bytes must be dropped without error.
TEST_F(SpriteFileTest, BytesAfterTheDataAreIgnored) {
  ReadEach(FileBytes(4, {1, 2, 3, 4, 5, 6, 7}), EncodedSprite(),
           [](const Status& status, const EncodedSprite& sprite) {
             ASSERT_OK(status);
             ASSERT_EQ(sprite.dataSize, 4u);
             EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + 4), Bytes({1, 2, 3, 4}));
           });
}

TEST_F(SpriteFileTest, OversizedDataSizeIsRefusedBeforeAllocating) {
  // The failure armed here would turn an allocation into "out of memory": the status shows
  // that the length was refused first.
  const Bytes file = FileBytes(2000000000, Bytes(100, 0));
  WriteAll(dir_ / "big.spr", file);
  FailAllocationAt(1);
  EncodedSprite fromFile, fromMemory;
  const Status fileStatus = Read(fromFile, (dir_ / "big.spr").string());
  const Status memoryStatus = ParseSprite(file.data(), file.size(), fromMemory);
  FailAllocationAt(0);
  // Truncated and not out of memory, so the short length was detected before any allocation took
  // place.
  EXPECT_EQ(fileStatus.code(), StatusCode::kTruncated);
  EXPECT_EQ(memoryStatus.code(), StatusCode::kTruncated);
}

TEST_F(SpriteFileTest, AllocationFailureIsOutOfMemory) {
  const Bytes file = FileBytes(4, {1, 2, 3, 4});
  WriteAll(dir_ / "ok.spr", file);
  EncodedSprite fromFile, fromMemory;
  FailAllocationAt(1);
  const Status fileStatus = Read(fromFile, (dir_ / "ok.spr").string());
  // Armed again before the second reader, so that ParseSprite also runs with the failure armed.
  FailAllocationAt(1);
  const Status memoryStatus = ParseSprite(file.data(), file.size(), fromMemory);
  FailAllocationAt(0);
  EXPECT_EQ(fileStatus.code(), StatusCode::kOutOfMemory);
  EXPECT_EQ(memoryStatus.code(), StatusCode::kOutOfMemory);
  EXPECT_FALSE(fromFile.data);
  EXPECT_FALSE(fromMemory.data);
}

TEST_F(SpriteFileTest, SerializedBytesAreTheFileAndParseBack) {
  const EncodedSprite sprite = SampleSprite();
  ASSERT_OK(Write(sprite, (dir_ / "a.spr").string()));
  const Bytes file = ReadAll(dir_ / "a.spr");
  ASSERT_EQ(SerializedSpriteSize(sprite), file.size());
  // Four extra bytes of 0xEE past the size offered reveal any write beyond it.
  Bytes bytes(file.size() + 4, 0xEE);
  ASSERT_OK(SerializeSprite(sprite, bytes.data(), file.size()));
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + file.size()), file);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), Bytes(4, 0xEE));  // nothing past the size

  EncodedSprite back;
  ASSERT_OK(ParseSprite(bytes.data(), file.size(), back));
  std::fill(bytes.begin(), bytes.end(), 0);  // the record holds a copy of the data
  ExpectSameSprite(back, sprite);
}

TEST_F(SpriteFileTest, SerializingFailuresReportTheirStatusAndWriteNothing) {
  struct Case {
    const char* what;
    bool hasData;
    std::uint32_t dataSize;
    std::size_t room;  // bytes of the buffer offered
    bool buffer;
    StatusCode code;
    const char* detail;
  };
  // 336 is the 36-byte header plus 300 data bytes, so 335 is one byte short. A null buffer is
  // reported as 0 bytes even though 400 are offered.
  const Case cases[] = {
      {"no data", false, 300, 400, true, StatusCode::kInvalidData,
       "the sprite holds no encoded data"},
      {"dataSize 0", true, 0, 400, true, StatusCode::kInvalidData,
       "the sprite holds no encoded data"},
      {"a buffer one byte short", true, 300, 335, true, StatusCode::kInvalidArgument,
       "a buffer of 335 bytes cannot hold the sprite's 336 bytes"},
      {"no buffer", true, 300, 400, false, StatusCode::kInvalidArgument,
       "a buffer of 0 bytes cannot hold the sprite's 336 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedSprite sprite = SampleSprite();
    if (!c.hasData) sprite.data.reset();
    sprite.dataSize = c.dataSize;
    Bytes buffer(400, 0xEE);
    const Status status = SerializeSprite(sprite, c.buffer ? buffer.data() : nullptr, c.room);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_STREQ(status.detail(), c.detail);
    // Every failure must leave the buffer untouched.
    EXPECT_EQ(buffer, Bytes(400, 0xEE));
  }
}

TEST_F(SpriteFileTest, ReadsFromAPipe) {
  // A pipe's length is unknown in advance: the data is read as it comes, and a pipe that
  // closes early is a short file.
  struct Case {
    std::uint32_t dataSize;
    std::size_t sent;
    bool ok;
  };
  // 200000 bytes exceed a pipe's usual buffer, so the reader must loop over partial reads. 150000
  // sent against 200000 declared is a short file. 5 bytes fit in one read.
  const Case cases[] = {{200000, 200000, true}, {200000, 150000, false}, {5, 5, true}};
  for (const Case& c : cases) {
    const fs::path fifo = dir_ / "pipe.spr";
    // Removes the FIFO from the previous case, since mkfifo fails on an existing path.
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes payload(c.sent);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    // Writes on its own thread because opening a FIFO blocks until both ends are open. It is
    // joined only after the read, which drains the pipe.
    std::thread writer([&] { WriteAll(fifo, FileBytes(c.dataSize, payload)); });
    EncodedSprite sprite;
    const Status status = Read(sprite, fifo.string());
    writer.join();
    EXPECT_EQ(status.ok(), c.ok) << c.sent;
    if (c.ok) {
      ASSERT_TRUE(sprite.data);
      EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize), payload);
    } else {
      EXPECT_EQ(status.code(), StatusCode::kTruncated);
    }
  }
}

TEST_F(SpriteFileTest, WritingFailuresReportTheirStatusAndKeepTheTarget) {
  struct Case {
    const char* what;
    const char* name;  // the target, in the test's folder
    bool hasData;
    std::uint32_t dataSize;
    StatusCode code;
    std::string detail;
  };
  // A folder named like a sprite makes a write aimed at it fail with EISDIR.
  fs::create_directories(dir_ / "folder.spr");
  const Case cases[] = {
      {"no data", "old.spr", false, 300, StatusCode::kInvalidData,
       "the sprite holds no encoded data"},
      {"dataSize 0", "old.spr", true, 0, StatusCode::kInvalidData,
       "the sprite holds no encoded data"},
      {"missing folder", "no_such_dir/x.spr", true, 300, StatusCode::kCreateFailed,
       std::strerror(ENOENT)},
      {"target is a folder", "folder.spr", true, 300, StatusCode::kCreateFailed,
       std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten before each case. In the first two cases old.spr is itself the target, so a
    // refused write must leave its old bytes in place.
    WriteAll(dir_ / "old.spr", {1, 2, 3});
    EncodedSprite sprite = SampleSprite();
    if (!c.hasData) sprite.data.reset();
    sprite.dataSize = c.dataSize;
    const Status status = Write(sprite, (dir_ / c.name).string());
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.detail(), c.detail);
    EXPECT_EQ(ReadAll(dir_ / "old.spr"), Bytes({1, 2, 3}));
    EXPECT_EQ(Entries(), 2u);  // old.spr and folder.spr: no temporary file left
  }
}

TEST_F(SpriteFileTest, FileSizeLimitIsAWriteFailure) {
  // In a child process, whose file-size limit and signal disposition the test may change.
  const std::string path = (dir_ / "limited.spr").string();
  WriteAll(path, {1, 2, 3});
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // Runs in a child process so that the file-size limit and the ignored SIGXFSZ do not reach the
  // test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(channel[0]);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A 100-byte limit is below the sample sprite's 336-byte file, so the write must fail partway.
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Status status = SampleSprite().WriteToFile(path);
    // Sends code:detail through the pipe, because the child's EXPECTs would not reach the parent.
    const std::string report =
        std::to_string(static_cast<int>(status.code())) + ":" + status.detail();
    (void)!write(channel[1], report.data(), report.size());
    // _exit skips the exit handlers the child inherited from the test process.
    _exit(0);
  }
  // Closes the parent's copy of the write end, so the read loop ends once the child exits.
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(channel[0]);
  int childStatus = 0;
  waitpid(child, &childStatus, 0);
  EXPECT_EQ(report, std::to_string(static_cast<int>(StatusCode::kWriteFailed)) + ":" +
                        std::strerror(EFBIG));
  // The existing target keeps its bytes, and the folder holds only that file after the failed
  // write.
  EXPECT_EQ(ReadAll(path), Bytes({1, 2, 3}));
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace picopak
