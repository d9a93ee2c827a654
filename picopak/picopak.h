// Everything a program that uses the picopak library includes: pictures and palettes in and
// out, sprites encoded, decoded and drawn, colors quantized and converted.
#pragma once

#include "picopak/color/color_quantizer.h"
#include "picopak/color/image_conversion.h"
#include "picopak/color/transparency.h"
#include "picopak/common/image.h"
#include "picopak/common/image_view.h"
#include "picopak/common/palette.h"
#include "picopak/common/status.h"
#include "picopak/imagefiles/bmp_read.h"
#include "picopak/imagefiles/bmp_write.h"
#include "picopak/imagefiles/jasc_pal.h"
#include "picopak/imagefiles/picture_read.h"
#include "picopak/imagefiles/png_read.h"
#include "picopak/sprite/draw.h"
#include "picopak/sprite/drawable_sprite.h"
#include "picopak/sprite/encoded_sprite.h"
#include "picopak/sprite/sprite_stream.h"
#include "picopak/version.h"
