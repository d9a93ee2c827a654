// Helpers shared by the image and palette file tests: a scratch directory per test, whole-file
// reads and writes, a file size limit that provokes write errors, PPM pictures with a color
// comparison, and a builder of BMP file bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picopak/common/image.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/picture_read.h"
#include "picture_truth.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace picopak::testing_support {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFileText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string BytesAsText(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (std::uint32_t{b.at(at + 3)} << 24);
}
inline std::uint16_t GetU16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutU16(Bytes& b, std::size_t at, std::uint32_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// While alive, files of this process cannot grow beyond `bytes`: writes past the limit fail
// (EFBIG) as on a full disk, so write errors can be provoked on demand.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Active() const { return active_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool active_ = false;
};

// A fresh directory per test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ =
        fs::temp_directory_path() / ("picopak_imagefiles_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // Names of the entries of the scratch directory, to prove that no temporary file is left.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
};

struct Ppm {
  int width = 0;
  int height = 0;
  Bytes rgb;  // top row first
};

// Reads a binary PPM (P6, maxval 255). False when the file is not one.
inline bool ReadPpm(const fs::path& path, Ppm& ppm) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> ppm.width >> ppm.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || ppm.width <= 0 || ppm.height <= 0) return false;
  in.get();  // the single white-space character before the raster
  ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
  in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
  return static_cast<std::size_t>(in.gcount()) == ppm.rgb.size();
}

// Writes a binary PPM (P6, maxval 255).
inline void WritePpm(const fs::path& path, const Ppm& ppm) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << ppm.width << " " << ppm.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(ppm.rgb.data()),
            static_cast<std::streamsize>(ppm.rgb.size()));
}

// Red, green and blue of the picture's pixel: its palette entry for 8-bit images, its bytes
// (blue, green, red) for 24-bit images.
inline void ColorAt(const Image& image, int x, int y, std::uint8_t rgb[3]) {
  std::uint32_t color = 0;
  if (image.bitsPerPixel == 8) {
    color = image.palette->entries[image.Row(y)[x]];
  } else {
    const std::uint8_t* p = image.Row(y) + 3 * x;
    color = MakeColor(p[2], p[1], p[0]);
  }
  rgb[0] = static_cast<std::uint8_t>(RedOf(color));
  rgb[1] = static_cast<std::uint8_t>(GreenOf(color));
  rgb[2] = static_cast<std::uint8_t>(BlueOf(color));
}

// Every pixel of `image` has the color of the same pixel of `reference`.
inline void ExpectColorsOf(const Image& image, const Ppm& reference) {
  ASSERT_EQ(image.width, reference.width);
  ASSERT_EQ(image.height, reference.height);
  int mismatches = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t rgb[3];
      ColorAt(image, x, y, rgb);
      const std::uint8_t* want =
          &reference.rgb[(static_cast<std::size_t>(y) * reference.width + x) * 3];
      if (rgb[0] != want[0] || rgb[1] != want[1] || rgb[2] != want[2]) {
        if (++mismatches <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The file way and the bytes way read the same: the same status and reason, and on success the
// same image, palette and transparency.
inline void ExpectSameRead(const Status& fileStatus, const Image& fromFile,
                           const Status& bytesStatus, const Image& fromBytes) {
  ASSERT_EQ(fileStatus.code(), bytesStatus.code()) << fileStatus.detail();
  ASSERT_STREQ(fileStatus.detail(), bytesStatus.detail());
  if (!bytesStatus.ok()) {
    EXPECT_EQ(fromFile.pixels, nullptr);
    return;
  }
  ASSERT_EQ(fromFile.width, fromBytes.width);
  ASSERT_EQ(fromFile.height, fromBytes.height);
  ASSERT_EQ(fromFile.stride, fromBytes.stride);
  ASSERT_EQ(fromFile.bitsPerPixel, fromBytes.bitsPerPixel);
  const auto bytes = static_cast<std::size_t>(fromFile.stride) * fromFile.height;
  EXPECT_TRUE(
      std::equal(fromFile.pixels.get(), fromFile.pixels.get() + bytes, fromBytes.pixels.get()));
  ASSERT_EQ(fromFile.palette == nullptr, fromBytes.palette == nullptr);
  if (fromFile.palette != nullptr) {
    ASSERT_EQ(fromFile.palette->count, fromBytes.palette->count);
    const std::uint32_t* entries = fromFile.palette->entries.get();
    EXPECT_TRUE(
        std::equal(entries, entries + fromFile.palette->count, fromBytes.palette->entries.get()));
  }
  ASSERT_EQ(fromFile.transparent == nullptr, fromBytes.transparent == nullptr);
  if (fromFile.transparent != nullptr) {
    const auto pixels = static_cast<std::size_t>(fromFile.width) * fromFile.height;
    EXPECT_TRUE(std::equal(fromFile.transparent.get(), fromFile.transparent.get() + pixels,
                           fromBytes.transparent.get()));
  }
}

using FileReader = Status (*)(Image& image, const std::string& fileName);
using BytesReader = Status (*)(Image& image, const std::uint8_t* data, std::size_t size);

// Writes `form` to `path`, reads it from the file and from its bytes with the reader of its kind
// and then, into the same images, with the reader of every kind, and expects each pair to read
// the same (ExpectSameRead).
inline void ExpectFileReadsAsItsBytes(const fs::path& path, const Bytes& form, FileReader readFile,
                                      BytesReader readBytes) {
  WriteFileBytes(path, form);
  Image fromFile, fromBytes;
  Status fileStatus = readFile(fromFile, path.string());
  Status bytesStatus = readBytes(fromBytes, form.data(), form.size());
  ExpectSameRead(fileStatus, fromFile, bytesStatus, fromBytes);
  fileStatus = ReadPicture(fromFile, path.string());
  bytesStatus = ReadPicture(fromBytes, form.data(), form.size());
  ExpectSameRead(fileStatus, fromFile, bytesStatus, fromBytes);
}

// Damaged forms of a good file, for comparing the ways a reader takes: cut at several places,
// each of the first `headBytes` bytes changed by each of `changes` (xor), bytes changed at a few
// places further on, and garbage after the end.
inline std::vector<Bytes> DamagedForms(const Bytes& file, std::size_t headBytes,
                                       const std::vector<std::uint8_t>& changes) {
  std::vector<Bytes> forms;
  for (const std::size_t keep : {file.size() - 1, file.size() - 100, file.size() / 2,
                                 std::size_t{128 * 1024}, std::size_t{128 * 1024 - 1}}) {
    if (keep < file.size()) forms.emplace_back(file.begin(), file.begin() + keep);
  }
  for (std::size_t at = 0; at < std::min(headBytes, file.size()); ++at) {
    for (const std::uint8_t change : changes) {
      Bytes damaged = file;
      damaged[at] ^= change;
      forms.push_back(std::move(damaged));
    }
  }
  for (const std::size_t at : {file.size() / 3, file.size() / 2, file.size() - 20}) {
    Bytes damaged = file;
    damaged[at] ^= 0x5A;
    forms.push_back(std::move(damaged));
  }
  Bytes longer = file;
  longer.resize(file.size() + 5000, 0xAB);
  forms.push_back(std::move(longer));
  return forms;
}

// `image` is the picture `want` describes: size, depth, palette, every pixel's color (and index
// for 8-bit results), and its transparency mask.
inline void ExpectPicture(const Image& image, const PictureTruth& want) {
  ASSERT_NE(image.pixels, nullptr);
  ASSERT_EQ(image.width, want.width);
  ASSERT_EQ(image.height, want.height);
  ASSERT_EQ(image.bitsPerPixel, want.indexed ? 8 : 24);
  EXPECT_GE(image.stride, static_cast<std::ptrdiff_t>(want.width) * image.BytesPerPixel());
  if (want.indexed) {
    ASSERT_NE(image.palette, nullptr);
    ASSERT_EQ(image.palette->count, static_cast<int>(want.palette.size()));
    for (int i = 0; i < image.palette->count; ++i) {
      ASSERT_EQ(image.palette->entries[i] & 0xFFFFFFu, want.palette[i]) << "entry " << i;
    }
  } else {
    EXPECT_EQ(image.palette, nullptr);
  }
  int mismatches = 0;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * want.width + x;
      std::uint8_t rgb[3];
      ColorAt(image, x, y, rgb);
      const std::uint32_t got = MakeColor(rgb[0], rgb[1], rgb[2]);
      bool same = got == want.colors[at];
      if (want.indexed) same = same && image.Row(y)[x] == want.indexes[at];
      if (!same && ++mismatches <= 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of "
                      << want.colors[at];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  if (want.transparent.empty()) {
    EXPECT_EQ(image.transparent, nullptr);
  } else {
    ASSERT_NE(image.transparent, nullptr);
    EXPECT_TRUE(
        std::equal(want.transparent.begin(), want.transparent.end(), image.transparent.get()));
  }
}

// Describes a BMP file to build; every header field can be set to any value, so that files
// with a single defect are easy to make.
struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::uint32_t infoSize = 40;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> colorTable;  // written right after the info header
  Bytes pixelArray;                       // as stored in the file, rows bottom-up or top-down
  std::int64_t pixelOffset = -1;          // -1: right after the color table
};

inline Bytes BuildBmp(const BmpSpec& spec) {
  const std::size_t tableAt = 14 + spec.infoSize;
  const std::size_t tableEnd = tableAt + 4 * spec.colorTable.size();
  const std::size_t pixelOffset =
      spec.pixelOffset < 0 ? tableEnd : static_cast<std::size_t>(spec.pixelOffset);
  Bytes b(std::max(tableEnd, pixelOffset) + spec.pixelArray.size(), 0);
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, static_cast<std::uint32_t>(b.size()));
  PutU32(b, 10, static_cast<std::uint32_t>(pixelOffset));
  PutU32(b, 14, spec.infoSize);
  if (b.size() >= 54) {
    PutU32(b, 18, static_cast<std::uint32_t>(spec.width));
    PutU32(b, 22, static_cast<std::uint32_t>(spec.height));
    PutU16(b, 26, 1);
    PutU16(b, 28, spec.bitsPerPixel);
    PutU32(b, 30, spec.compression);
    PutU32(b, 46, spec.colorsUsed);
  }
  for (std::size_t i = 0; i < spec.colorTable.size(); ++i)
    PutU32(b, tableAt + 4 * i, spec.colorTable[i]);
  std::copy(spec.pixelArray.begin(), spec.pixelArray.end(), b.begin() + pixelOffset);
  return b;
}

}  // namespace picopak::testing_support
