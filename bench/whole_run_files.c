/* Pictures and the floor for bench/whole_run.sh.
 *
 *   whole_run_files make DIR          writes the pictures of the benchmark into DIR
 *   whole_run_files floor IN OUT SIZE reads IN whole and writes SIZE bytes of it (repeated as
 *                                     needed) to OUT: the least any tool turning IN into an
 *                                     output of SIZE bytes must do
 *   whole_run_files batch-floor THREADS OUTDIR IN...
 *                                     the same for a batch, on THREADS threads: reads every IN
 *                                     whole and puts half as many bytes in place in OUTDIR the
 *                                     way a tool that never leaves a half-written output must
 *                                     (a new file, then renamed over the old one); the files
 *                                     are taken in any order
 *
 * The pictures are 24-bit bottom-up BMP files: a 4096 x 4096 sprite sheet (sprites on a
 * magenta background), a 4096 x 4096 photo (smooth color fields with grain), 300 sprites of
 * 48 to 96 pixels a side, and 1,000 photos of 32 x 32; and the sprite sheet as a 32-bit BMP
 * whose background is transparent (alpha.bmp).
 */
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t state = 12345;

static uint32_t Random(void) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

static uint8_t Clamp(double v) {
  return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v;
}

static void Die(const char* what, const char* name) {
  fprintf(stderr, "whole_run_files: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

static void WriteAll(int fd, const uint8_t* data, size_t size, const char* name) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Die("cannot write", name);
    }
    data += n;
    size -= (size_t)n;
  }
}

static void PutLittle(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = (uint8_t)(value >> (8 * i));
}

/* Writes `pixels` (rows top-down, blue green red, unpadded) as a bottom-up BMP file. */
static void WriteBmp(const char* name, int width, int height, const uint8_t* pixels) {
  const size_t row = ((size_t)width * 3 + 3) & ~(size_t)3;
  const size_t size = 54 + row * (size_t)height;
  uint8_t* file = calloc(1, size);
  if (file == NULL) Die("out of memory for", name);
  memcpy(file, "BM", 2);
  PutLittle(file + 2, (uint32_t)size, 4);
  PutLittle(file + 10, 54, 4);
  PutLittle(file + 14, 40, 4);
  PutLittle(file + 18, (uint32_t)width, 4);
  PutLittle(file + 22, (uint32_t)height, 4);
  PutLittle(file + 26, 1, 2);
  PutLittle(file + 28, 24, 2);
  for (int y = 0; y < height; ++y) {
    memcpy(file + 54 + row * (size_t)(height - 1 - y), pixels + (size_t)y * width * 3,
           (size_t)width * 3);
  }
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("cannot create", name);
  WriteAll(fd, file, size, name);
  close(fd);
  free(file);
}

/* Writes `pixels` (as WriteBmp's) as a bottom-up 32-bit BMP with an alpha channel (a V4 header
   with channel masks), the pixels of color `clear` (0xRRGGBB) fully transparent and the others
   opaque: a sprite sheet as painting programs save one with transparency. */
static void WriteBmpWithAlpha(const char* name, int width, int height, const uint8_t* pixels,
                              uint32_t clear) {
  const size_t header = 14 + 108, row = (size_t)width * 4;
  const size_t size = header + row * (size_t)height;
  uint8_t* file = calloc(1, size);
  if (file == NULL) Die("out of memory for", name);
  memcpy(file, "BM", 2);
  PutLittle(file + 2, (uint32_t)size, 4);
  PutLittle(file + 10, (uint32_t)header, 4);
  PutLittle(file + 14, 108, 4);
  PutLittle(file + 18, (uint32_t)width, 4);
  PutLittle(file + 22, (uint32_t)height, 4);
  PutLittle(file + 26, 1, 2);
  PutLittle(file + 28, 32, 2);
  PutLittle(file + 30, 3, 4); /* BI_BITFIELDS */
  PutLittle(file + 54, 0x00FF0000, 4);
  PutLittle(file + 58, 0x0000FF00, 4);
  PutLittle(file + 62, 0x000000FF, 4);
  PutLittle(file + 66, 0xFF000000, 4);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = file + header + row * (size_t)(height - 1 - y);
    const uint8_t* in = pixels + (size_t)y * width * 3;
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      const uint32_t color = (uint32_t)in[2] << 16 | (uint32_t)in[1] << 8 | in[0];
      memcpy(out, in, 3);
      out[3] = color == clear ? 0 : 255;
    }
  }
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("cannot create", name);
  WriteAll(fd, file, size, name);
  close(fd);
  free(file);
}

static void Put(uint8_t* pixel, double red, double green, double blue) {
  pixel[0] = Clamp(blue);
  pixel[1] = Clamp(green);
  pixel[2] = Clamp(red);
}

/* A shaded ball with an outline and a band of detail, centred in a size x size cell. */
static void DrawSprite(uint8_t* pixels, int stride, int left, int top, int size) {
  const double hue = (Random() % 360) * 3.14159265 / 180;
  const double cx = size / 2.0, cy = size / 2.0, radius = size * (0.3 + (Random() % 15) / 100.0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = x - cx, dy = y - cy, d = sqrt(dx * dx + dy * dy);
      uint8_t* pixel = pixels + (size_t)(top + y) * stride + (size_t)(left + x) * 3;
      if (d > radius + 1.5) continue;
      if (d > radius) {
        Put(pixel, 20, 20, 30);
        continue;
      }
      const double light = 0.55 + 0.45 * (1 - d / radius) - 0.2 * (dx + dy) / (2 * radius);
      const double band = (y / 3) % 4 == 0 ? 0.8 : 1.0;
      Put(pixel, 255 * light * band * (0.6 + 0.4 * cos(hue)),
          255 * light * band * (0.6 + 0.4 * cos(hue - 2.1)),
          255 * light * band * (0.6 + 0.4 * cos(hue + 2.1)));
    }
  }
}

static uint8_t* Magenta(int width, int height) {
  uint8_t* pixels = malloc((size_t)width * height * 3);
  if (pixels == NULL) Die("out of memory for", "pictures");
  for (size_t i = 0; i < (size_t)width * height; ++i) Put(pixels + 3 * i, 255, 0, 255);
  return pixels;
}

/* The sprite sheet as a 24-bit BMP `name` on a magenta background, and the same sheet as a
   32-bit BMP `alphaName` whose background is transparent. */
static void MakeSheet(const char* name, const char* alphaName) {
  const int size = 4096, cell = 64;
  uint8_t* pixels = Magenta(size, size);
  for (int top = 0; top < size; top += cell) {
    for (int left = 0; left < size; left += cell) {
      if (Random() % 8 != 0) DrawSprite(pixels, size * 3, left, top, cell);
    }
  }
  WriteBmp(name, size, size, pixels);
  WriteBmpWithAlpha(alphaName, size, size, pixels, 0xFF00FF);
  free(pixels);
}

/* Smooth fields of color with fine grain: many colors, as a photograph has. */
static void FillPhoto(uint8_t* pixels, int width, int height, double scale) {
  const double a = Random() % 100, b = Random() % 100;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x * scale, v = y * scale;
      const double grain = (double)(Random() % 13) - 6;
      Put(pixels + ((size_t)y * width + x) * 3,
          128 + 90 * sin(u / 300 + a) + 30 * sin(v / 70) + grain,
          128 + 80 * sin(v / 250 + b) + 25 * cos((u + v) / 90) + grain,
          110 + 70 * cos((u - v) / 400) + 40 * sin(u / 50 + v / 130) + grain);
    }
  }
}

static void MakePhoto(const char* name) {
  const int size = 4096;
  uint8_t* pixels = malloc((size_t)size * size * 3);
  if (pixels == NULL) Die("out of memory for", name);
  FillPhoto(pixels, size, size, 1.0);
  WriteBmp(name, size, size, pixels);
  free(pixels);
}

static void Make(const char* dir) {
  char name[4096], alphaName[4096];
  snprintf(name, sizeof name, "%s/sheet.bmp", dir);
  snprintf(alphaName, sizeof alphaName, "%s/alpha.bmp", dir);
  MakeSheet(name, alphaName);
  snprintf(name, sizeof name, "%s/photo.bmp", dir);
  MakePhoto(name);
  snprintf(name, sizeof name, "%s/sprites", dir);
  mkdir(name, 0755);
  for (int i = 0; i < 300; ++i) {
    const int size = 48 + (int)(Random() % 49);
    uint8_t* pixels = Magenta(size, size);
    DrawSprite(pixels, size * 3, 0, 0, size);
    snprintf(name, sizeof name, "%s/sprites/s%03d.bmp", dir, i);
    WriteBmp(name, size, size, pixels);
    free(pixels);
  }
  snprintf(name, sizeof name, "%s/small", dir);
  mkdir(name, 0755);
  uint8_t pixels[32 * 32 * 3];
  for (int i = 0; i < 1000; ++i) {
    FillPhoto(pixels, 32, 32, 20.0);
    snprintf(name, sizeof name, "%s/small/p%04d.bmp", dir, i);
    WriteBmp(name, 32, 32, pixels);
  }
}

static void Floor(const char* in, const char* out, const char* sizeText) {
  const unsigned long long size = strtoull(sizeText, NULL, 10);
  const int from = open(in, O_RDONLY);
  if (from < 0) Die("cannot open", in);
  struct stat info;
  if (fstat(from, &info) != 0) Die("cannot stat", in);
  const size_t length = info.st_size > 0 ? (size_t)info.st_size : 1;
  uint8_t* bytes = malloc(length);
  if (bytes == NULL) Die("out of memory for", in);
  size_t got = 0;
  while (got < (size_t)info.st_size) {
    const ssize_t n = read(from, bytes + got, length - got);
    if (n <= 0) Die("cannot read", in);
    got += (size_t)n;
  }
  close(from);
  const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (to < 0) Die("cannot create", out);
  for (unsigned long long left = size; left > 0;) {
    const size_t part = left < length ? (size_t)left : length;
    WriteAll(to, bytes, part, out);
    left -= part;
  }
  close(to);
  free(bytes);
}

struct Batch {
  const char* outDir;
  char** inputs;
  int count;
  atomic_int next;
};

static void* BatchWorker(void* argument) {
  struct Batch* batch = argument;
  size_t capacity = 0;
  uint8_t* bytes = NULL;
  for (;;) {
    const int i = atomic_fetch_add(&batch->next, 1);
    if (i >= batch->count) break;
    const char* in = batch->inputs[i];
    const int from = open(in, O_RDONLY);
    struct stat info;
    if (from < 0 || fstat(from, &info) != 0) Die("cannot open", in);
    const size_t length = (size_t)info.st_size;
    if (length > capacity) {
      free(bytes);
      capacity = length;
      bytes = malloc(capacity);
      if (bytes == NULL) Die("out of memory for", in);
    }
    size_t got = 0;
    while (got < length) {
      const ssize_t n = read(from, bytes + got, length - got);
      if (n <= 0) Die("cannot read", in);
      got += (size_t)n;
    }
    close(from);
    const char* base = strrchr(in, '/');
    base = base != NULL ? base + 1 : in;
    char temporary[4096], target[4096];
    snprintf(temporary, sizeof temporary, "%s/.floor-XXXXXX", batch->outDir);
    snprintf(target, sizeof target, "%s/%s.floor", batch->outDir, base);
    const int to = mkstemp(temporary);
    if (to < 0) Die("cannot create", temporary);
    WriteAll(to, bytes, length / 2, temporary);
    close(to);
    if (rename(temporary, target) != 0) Die("cannot rename to", target);
  }
  free(bytes);
  return NULL;
}

static void BatchFloor(int threads, const char* outDir, char** inputs, int count) {
  struct Batch batch = {outDir, inputs, count, 0};
  pthread_t workers[64];
  if (threads < 1 || threads > 64) threads = 1;
  for (int t = 1; t < threads; ++t) pthread_create(&workers[t], NULL, BatchWorker, &batch);
  BatchWorker(&batch);
  for (int t = 1; t < threads; ++t) pthread_join(workers[t], NULL);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "make") == 0) {
    Make(argv[2]);
  } else if (argc == 5 && strcmp(argv[1], "floor") == 0) {
    Floor(argv[2], argv[3], argv[4]);
  } else if (argc >= 4 && strcmp(argv[1], "batch-floor") == 0) {
    BatchFloor(atoi(argv[2]), argv[3], argv + 4, argc - 4);
  } else {
    fprintf(stderr,
            "usage: whole_run_files make DIR | floor IN OUT SIZE | batch-floor THREADS OUTDIR "
            "IN...\n");
    return 2;
  }
  return 0;
}
