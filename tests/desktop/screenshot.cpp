// Reading and measuring screenshots (see screenshot.h).
#include "tests/desktop/screenshot.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zpdesk {

// Loads a P6 file into an Image and reduces it to a bounding box or a pixel count. A header that
// does not fit or a short read yields the empty Image, whose zero sizes keep the measuring loops
// from running. Areas exclude right and bottom and are clipped to the image, so At stays within
// the pixel data.
Image ReadPpm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  f >> magic >> width >> height >> maxValue;
  Image image;
  if (!f || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return image;
  f.get();  // the one blank after the header
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!f) return image;
  image.width = width;
  image.height = height;
  image.rgb = std::move(rgb);
  return image;
}

Box DarkPixels(const Image& image, int left, int top, int right, int bottom, int luma) {
  // Starts inside out: for the area 3,3 to 597,77 left is 597 and right is 3, so the first dark
  // pixel sets all four sides, and with none the box stays empty().
  Box box{right, bottom, left, top};
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.width); ++x)
      if (image.Luma(x, y) < luma) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
  return box;
}

int CountColour(const Image& image, int left, int top, int right, int bottom, unsigned char r,
                unsigned char g, unsigned char b) {
  int n = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) {
      const unsigned char* p = image.At(x, y);
      if (p[0] == r && p[1] == g && p[2] == b) ++n;
    }
  return n;
}

int CountRed(const Image& image) {
  int n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.At(x, y);
      // 200,30,30 counts; white fails on its green of 255.
      if (p[0] > 160 && p[1] < 90 && p[2] < 90) ++n;
    }
  return n;
}

}  // namespace zpdesk
