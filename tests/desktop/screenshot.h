// Screenshots as the tests measure them: a binary PPM (P6) image as
// ImageMagick's import writes it, and the few measurements made on it.
#pragma once

#include <string>
#include <vector>

namespace zpdesk {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // width * height * 3 bytes, row by row

  bool empty() const { return width <= 0 || height <= 0; }
  const unsigned char* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  int Luma(int x, int y) const {
    const unsigned char* p = At(x, y);
    return (p[0] * 30 + p[1] * 59 + p[2] * 11) / 100;
  }
};

// The image, or an empty one when the file is no binary 8-bit PPM.
Image ReadPpm(const std::string& path);

// The smallest rectangle holding every pixel of the area (left, top,
// right, bottom: right and bottom excluded) darker than `luma`.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};
Box DarkPixels(const Image& image, int left, int top, int right, int bottom, int luma);

// How many pixels of the area are exactly this colour / clearly red.
int CountColour(const Image& image, int left, int top, int right, int bottom, unsigned char r,
                unsigned char g, unsigned char b);
int CountRed(const Image& image);

}  // namespace zpdesk
