#include "picopak/imagefiles/picture_read.h"

#include "picopak/imagefiles/bmp_read.h"

namespace picopak {

Status ReadPicture(Image& image, const std::string& fileName) {
  return ReadBmp(image, fileName);
}

}  // namespace picopak
