// A contact sheet of a video: N pictures at even times through the file, side by side in a
// grid, written as a PNG. It shows the decoder component's Seek, Decode and CopyToBitmap.
//
//   vexlo-thumbs FILE OUT.png [count] [width]
//
// count: pictures (default 12), width: of each picture in pixels (default 240).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexlo/ff_decoder.h"

namespace {

// The sheet: 24-bit RGB rows.
struct TSheet {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

// Puts a bitmap (24-bit BGR rows) scaled to w × h at (x, y) of the sheet (nearest pixel).
void Place(TSheet& sheet, const vx::TBitmap& b, int x, int y, int w, int h) {
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = b.ScanLine(row * b.Height() / h);
    uint8_t* dst = sheet.Rgb.data() + (static_cast<size_t>(y + row) * sheet.Width + x) * 3;
    for (int col = 0; col < w; ++col, dst += 3) {
      const uint8_t* p = src + (col * b.Width() / w) * 3;
      dst[0] = p[2];
      dst[1] = p[1];
      dst[2] = p[0];
    }
  }
}

bool WritePng(const TSheet& sheet, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(sheet.Width), static_cast<png_uint_32>(sheet.Height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < sheet.Height; ++y)
      png_write_row(png, const_cast<png_bytep>(sheet.Rgb.data() + static_cast<size_t>(y) * sheet.Width * 3));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vexlo-thumbs FILE OUT.png [count] [width]\n");
    return 2;
  }
  const int count = argc > 3 ? std::atoi(argv[3]) : 12;
  const int width = argc > 4 ? std::atoi(argv[4]) : 240;
  if (count < 1 || count > 400 || width < 16 || width > 4096) {
    std::fprintf(stderr, "vexlo-thumbs: count must be 1..400 and width 16..4096\n");
    return 2;
  }
  vx::TFFDecoder decoder;
  decoder.SetBitmapBitsPixel(24);
  if (!decoder.LoadAVLib("") || !decoder.LoadFile(argv[1])) {
    std::fprintf(stderr, "vexlo-thumbs: %s: %s\n", argv[1], decoder.LastErrMsg().c_str());
    return 1;
  }
  const vx::TVideoStreamInfo video = decoder.FirstVideoStreamInfo();
  if (decoder.VideoStreamCount() < 1 || video.Width <= 0 || video.Height <= 0) {
    std::fprintf(stderr, "vexlo-thumbs: %s: no video stream\n", argv[1]);
    return 1;
  }
  const int64_t duration = decoder.GetFileStreamInfo().Duration;
  const int height = std::max(1, width * video.Height / video.Width);
  const int columns = count < 4 ? count : 4;
  const int rows = (count + columns - 1) / columns;
  const int gap = 4;
  TSheet sheet;
  sheet.Width = columns * width + (columns + 1) * gap;
  sheet.Height = rows * height + (rows + 1) * gap;
  sheet.Rgb.assign(static_cast<size_t>(sheet.Width) * sheet.Height * 3, 32);
  vx::TBitmap bitmap;
  int placed = 0;
  for (int i = 0; i < count; ++i) {
    // Even times through the file, the middle of each N-th part.
    const int64_t at = duration > 0 ? duration * (2 * i + 1) / (2 * count) : 0;
    if ((i > 0 || at > 0) && !decoder.Seek(at)) continue;
    if (!decoder.Decode() || !decoder.CopyToBitmap(bitmap) || bitmap.BitsPerPixel() != 24) continue;
    Place(sheet, bitmap, gap + (i % columns) * (width + gap), gap + (i / columns) * (height + gap), width, height);
    ++placed;
  }
  if (placed == 0) {
    std::fprintf(stderr, "vexlo-thumbs: %s: no picture could be decoded: %s\n", argv[1], decoder.LastErrMsg().c_str());
    return 1;
  }
  if (!WritePng(sheet, argv[2])) {
    std::fprintf(stderr, "vexlo-thumbs: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%d pictures of %s in %s (%dx%d)\n", placed, argv[1], argv[2], sheet.Width, sheet.Height);
  return 0;
}
