#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "picopak/common/alloc.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"

namespace picopak {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

void WriteAll(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A header (format id, 3 x 2 pixels, 8 bits, key 7, the given dataSize) followed by `after`.
Bytes FileBytes(std::uint32_t dataSize, const Bytes& after) {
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

class SpriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("sprite_file_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads `path` into `sprite`, returning the result and the text written to standard error.
  static std::pair<bool, std::string> Read(EncodedSprite& sprite, const std::string& path) {
    ::testing::internal::CaptureStderr();
    const bool ok = sprite.ReadFromFile(path);
    return {ok, ::testing::internal::GetCapturedStderr()};
  }
  static std::pair<bool, std::string> Write(const EncodedSprite& sprite, const std::string& path) {
    ::testing::internal::CaptureStderr();
    const bool ok = sprite.WriteToFile(path);
    return {ok, ::testing::internal::GetCapturedStderr()};
  }
  std::size_t Entries() const { return std::distance(fs::directory_iterator(dir_), {}); }

  fs::path dir_;
};

TEST_F(SpriteFileTest, WriteThenReadReproducesEveryFieldAndByte) {
  const EncodedSprite sprite = SampleSprite();
  const std::string path = (dir_ / "a.spr").string();
  const auto [written, writeErrors] = Write(sprite, path);
  ASSERT_TRUE(written);
  EXPECT_EQ(writeErrors, "");

  // The file is the header, little-endian, then the data, and nothing else.
  const Bytes file = ReadAll(path);
  ASSERT_EQ(file.size(), kSpriteHeaderSize + 300);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), Bytes(SpriteFormatId, SpriteFormatId + 16));
  const Bytes fields = {4, 3, 2,    1, 0x0D, 0x0C, 0x0B, 0x0A, 24, 0,
                        0, 0, 0xFF, 0, 0xFF, 0,    0x2C, 1,    0,  0};
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 36), fields);
  EXPECT_EQ(Bytes(file.begin() + 36, file.end()),
            Bytes(sprite.data.get(), sprite.data.get() + 300));
  EXPECT_EQ(Entries(), 1u);  // no temporary file left behind

  EncodedSprite back;
  const auto [read, readErrors] = Read(back, path);
  ASSERT_TRUE(read);
  EXPECT_EQ(readErrors, "");
  EXPECT_EQ(0, std::memcmp(back.formatId, SpriteFormatId, 16));
  EXPECT_EQ(back.width, sprite.width);
  EXPECT_EQ(back.height, sprite.height);
  EXPECT_EQ(back.bitsPerPixel, sprite.bitsPerPixel);
  EXPECT_EQ(back.colorKey, sprite.colorKey);
  ASSERT_EQ(back.dataSize, sprite.dataSize);
  ASSERT_TRUE(back.data);
  EXPECT_EQ(0, std::memcmp(back.data.get(), sprite.data.get(), 300));
}

TEST_F(SpriteFileTest, EncodedImageSurvivesTheFile) {
  Image image;
  image.pixels = std::make_unique<std::uint8_t[]>(12);
  const std::uint8_t row[12] = {1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(image.pixels.get(), row, 12);
  image.stride = 12;
  image.width = 12;
  image.height = 1;
  image.bitsPerPixel = 8;
  EncodedSprite sprite;
  sprite.EncodeFast(image, 0);
  const std::string path = (dir_ / "e.spr").string();
  ASSERT_TRUE(Write(sprite, path).first);
  EncodedSprite back;
  ASSERT_TRUE(Read(back, path).first);
  auto decoded = back.Decode(nullptr);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(0, std::memcmp(decoded->pixels.get(), row, 12));
}

TEST_F(SpriteFileTest, ReadingFailuresPrintTheirMessage) {
  const Bytes data(10, 0x55);
  struct Case {
    const char* what;
    Bytes file;
    const char* message;  // %s is the path
  };
  Bytes badId = FileBytes(10, data);
  badId[15] ^= 1;
  Bytes header35 = FileBytes(10, {});
  header35.resize(35);
  const Case cases[] = {
      {"empty file", {}, "ERROR: could not read file %s\n"},
      {"35 bytes", header35, "ERROR: could not read file %s\n"},
      {"other format id", badId, "ERROR: not an encoded sprite: %s\n"},
      {"dataSize beyond the file", FileBytes(11, data), "ERROR: could not read file %s\n"},
      {"dataSize of 4 GiB - 1", FileBytes(0xFFFFFFFF, data), "ERROR: could not read file %s\n"},
      {"dataSize 0", FileBytes(0, data), "ERROR: could not read file %s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir_ / "in.spr";
    WriteAll(path, c.file);
    EncodedSprite sprite = SampleSprite();
    const auto [ok, errors] = Read(sprite, path.string());
    EXPECT_FALSE(ok);
    char expected[512];
    std::snprintf(expected, sizeof expected, c.message, path.string().c_str());
    EXPECT_EQ(errors, expected);
    EXPECT_FALSE(sprite.data);  // the old data was released, no new data kept
  }
}

TEST_F(SpriteFileTest, EveryFormatIdByteIsChecked) {
  for (int i = 0; i < 16; ++i) {
    Bytes file = FileBytes(4, {9, 0, 0, 0});
    file[i] ^= 0x80;
    WriteAll(dir_ / "id.spr", file);
    EncodedSprite sprite;
    const auto [ok, errors] = Read(sprite, (dir_ / "id.spr").string());
    EXPECT_FALSE(ok) << i;
    EXPECT_EQ(errors, "ERROR: not an encoded sprite: " + (dir_ / "id.spr").string() + "\n");
  }
}

TEST_F(SpriteFileTest, FailedReadKeepsTheHeaderAsRead) {
  WriteAll(dir_ / "short.spr", FileBytes(50, Bytes(20, 1)));
  EncodedSprite sprite;
  EXPECT_FALSE(Read(sprite, (dir_ / "short.spr").string()).first);
  EXPECT_EQ(sprite.width, 3u);
  EXPECT_EQ(sprite.height, 2u);
  EXPECT_EQ(sprite.colorKey, 7u);
  EXPECT_EQ(sprite.dataSize, 50u);
  EXPECT_FALSE(sprite.data);
  EXPECT_FALSE(sprite.Decode(nullptr));
}

TEST_F(SpriteFileTest, MissingFileLeavesRecordUnchanged) {
  EncodedSprite sprite = SampleSprite();
  const std::string path = (dir_ / "missing.spr").string();
  const auto [ok, errors] = Read(sprite, path);
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: unable to open file " + path + "\n");
  ASSERT_TRUE(sprite.data);
  EXPECT_EQ(sprite.dataSize, 300u);
  EXPECT_EQ(sprite.width, 0x01020304u);
}

TEST_F(SpriteFileTest, BytesAfterTheDataAreIgnored) {
  WriteAll(dir_ / "tail.spr", FileBytes(4, {1, 2, 3, 4, 5, 6, 7}));
  EncodedSprite sprite;
  const auto [ok, errors] = Read(sprite, (dir_ / "tail.spr").string());
  ASSERT_TRUE(ok);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(sprite.dataSize, 4u);
  EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + 4), Bytes({1, 2, 3, 4}));
}

TEST_F(SpriteFileTest, OversizedDataSizeIsRefusedBeforeAllocating) {
  // The failure armed here would turn an allocation into "out of memory": the message shows
  // that the length was refused first.
  WriteAll(dir_ / "big.spr", FileBytes(2000000000, Bytes(100, 0)));
  EncodedSprite sprite;
  FailAllocationAt(1);
  const auto [ok, errors] = Read(sprite, (dir_ / "big.spr").string());
  FailAllocationAt(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: could not read file " + (dir_ / "big.spr").string() + "\n");
}

TEST_F(SpriteFileTest, AllocationFailureIsOutOfMemory) {
  WriteAll(dir_ / "ok.spr", FileBytes(4, {1, 2, 3, 4}));
  EncodedSprite sprite;
  FailAllocationAt(1);
  const auto [ok, errors] = Read(sprite, (dir_ / "ok.spr").string());
  FailAllocationAt(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: out of memory\n");
  EXPECT_FALSE(sprite.data);
}

TEST_F(SpriteFileTest, ReadsFromAPipe) {
  // A pipe's length is unknown in advance: the data is read as it comes, and a pipe that
  // closes early is a short file.
  struct Case {
    std::uint32_t dataSize;
    std::size_t sent;
    bool ok;
  };
  const Case cases[] = {{200000, 200000, true}, {200000, 150000, false}, {5, 5, true}};
  for (const Case& c : cases) {
    const fs::path fifo = dir_ / "pipe.spr";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes payload(c.sent);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    std::thread writer([&] { WriteAll(fifo, FileBytes(c.dataSize, payload)); });
    EncodedSprite sprite;
    const auto [ok, errors] = Read(sprite, fifo.string());
    writer.join();
    EXPECT_EQ(ok, c.ok) << c.sent;
    if (c.ok) {
      ASSERT_TRUE(sprite.data);
      EXPECT_EQ(Bytes(sprite.data.get(), sprite.data.get() + sprite.dataSize), payload);
    } else {
      EXPECT_EQ(errors, "ERROR: could not read file " + fifo.string() + "\n");
    }
  }
}

TEST_F(SpriteFileTest, WritingWithoutDataFailsAndKeepsTheTarget) {
  const fs::path path = dir_ / "old.spr";
  WriteAll(path, {1, 2, 3});
  EncodedSprite sprite = SampleSprite();
  sprite.dataSize = 0;
  auto [ok, errors] = Write(sprite, path.string());
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: unable to write entire encoded image\n");

  sprite = SampleSprite();
  sprite.data.reset();
  std::tie(ok, errors) = Write(sprite, path.string());
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: unable to write entire encoded image\n");

  EXPECT_EQ(ReadAll(path), Bytes({1, 2, 3}));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SpriteFileTest, UncreatableFileFails) {
  const std::string path = (dir_ / "no_such_dir" / "x.spr").string();
  const auto [ok, errors] = Write(SampleSprite(), path);
  EXPECT_FALSE(ok);
  EXPECT_EQ(errors, "ERROR: unable to create output file '" + path + "'\n");
}

}  // namespace
}  // namespace picopak
