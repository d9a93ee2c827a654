/*
 * Chooses BMP or PNG reading by the first bytes; a named file is first offered to the readers that
 * take a large regular file directly, else its bytes are loaded and read from memory.
 */
#include "picopak/imagefiles/picture_read.h"

#include "picopak/imagefiles/bmp_header.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/file_bytes.h"
#include "picopak/imagefiles/picture_signature.h"
#include "picopak/imagefiles/png_file.h"
#include "picopak/imagefiles/png_read.h"

namespace picopak {

namespace {

bool StartsLikePicture(const std::uint8_t* data, std::size_t size) {
  return StartsLikeBmp(data, size) || StartsLikePng(data, size);
}

// The readers that take a picture straight from its file, for the kinds they know.
bool ReadPictureFromFile(Image& image, int fd, std::uint64_t fileSize, Status& status) {
  // PNG is tried only when the BMP reader declines; when both decline, the file is read through
  // its bytes instead.
  return ReadBmpFile(image, fd, fileSize, status) || ReadPngFile(image, fd, fileSize, status);
}

}  // namespace

Status ReadPicture(Image& image, const std::uint8_t* data, std::size_t size) {
  if (StartsLikeBmp(data, size)) return ReadBmp(image, data, size);
  if (StartsLikePng(data, size)) return ReadPng(image, data, size);
  image.Clear();
  return Status(StatusCode::kBadHeader, "neither a BMP nor a PNG file");
}

Status ReadPicture(Image& image, const std::string& fileName) {
  // The declared type selects the in-memory overload of ReadPicture.
  const PictureReader fromMemory = ReadPicture;
  return ReadPictureFile(image, fileName, StartsLikePicture, fromMemory, ReadPictureFromFile);
}

}  // namespace picopak
