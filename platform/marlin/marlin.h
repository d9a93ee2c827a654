// marlin: the kit's 2-D bitmap library.
//
// Bitmaps hold 8-bit pictures (one palette index per pixel and a 256-entry palette);
// backgrounds are kestrel drawable objects (KOBJECT) that show a bitmap. Result codes and
// handle rules are those of kestrel.h, plus the codes below.
#pragma once

#include <stdint.h>

#include "../kestrel/kestrel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t MBITMAP;

// The BMP file is valid but does not hold 8 bits per pixel.
#define MRL_ERR_NOT_8BIT (-120)

// Flags of hbmpCreate.
#define MBMP_DEFAULT 0  // 8-bit bitmap with a 256-entry palette

// Largest bitmap side, in pixels.
#define MBMP_MAX_SIDE 8192

// Creates a bitmap of width x |height| pixels (a negative height, as in a top-down BMP header,
// counts by its magnitude; each side 1..MBMP_MAX_SIDE), all index 0, palette all black.
// `flags` must be MBMP_DEFAULT.
KRESULT hbmpCreate(int32_t width, int32_t height, int32_t flags, MBITMAP* bitmap);
// Loads an uncompressed 8-bit BMP file (a Windows-style relative path is accepted) into the
// bitmap: the rectangle of the picture at (srcX, srcY) of srcWidth x srcHeight pixels (0 for
// either size: up to the picture's edge) is copied to (destX, destY) of the bitmap, clipped to
// both, and the bitmap takes the file's palette. KIT_ERR_FILE_OPEN when the file cannot be
// read, KIT_ERR_FILE_FORMAT when it is not a BMP file SDL can read, MRL_ERR_NOT_8BIT when it
// does not hold 8 bits per pixel, KIT_ERR_BAD_ARGUMENT for a negative offset or size.
KRESULT hbmpLoad(MBITMAP bitmap, int32_t destX, int32_t destY, const char* path, int32_t srcX,
                 int32_t srcY, int32_t srcWidth, int32_t srcHeight);
// Deletes the bitmap handle; backgrounds showing it keep showing its picture.
KRESULT hbmpDelete(MBITMAP bitmap);

// Creates a background: a drawable object (kestrel's objSet* calls apply) with no bitmap.
KRESULT bkgCreate(KOBJECT* background);
// Makes the background show the bitmap (later loads into the bitmap show too).
KRESULT bkgSetData(KOBJECT background, MBITMAP bitmap);

#ifdef __cplusplus
}
#endif
