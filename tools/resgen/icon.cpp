// The program icon: a Zip box with a zipper down its front and a green arrow
// rising out of it. Drawn in the 16 standard VGA colours at 32x32 and 16x16
// and written as an .ico file with an AND mask for the transparent parts.
#include <algorithm>
#include <cstdlib>

#include "resgen.h"

namespace {

enum Colour : int {
  TRANSPARENT = -1,
  BLACK = 0, MAROON = 1, GREEN = 2, OLIVE = 3, NAVY = 4, PURPLE = 5, TEAL = 6, SILVER = 7,
  GREY = 8, RED = 9, LIME = 10, YELLOW = 11, BLUE = 12, FUCHSIA = 13, AQUA = 14, WHITE = 15,
};

// The standard VGA palette, as red, green, blue.
const uint8_t kPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

struct Point {
  int x, y;
};

struct Canvas {
  int size;
  std::vector<int> pixels;  // colour per pixel, row 0 at the top

  explicit Canvas(int n) : size(n), pixels(size_t(n * n), TRANSPARENT) {}
  void Set(int x, int y, int colour) {
    if (x >= 0 && y >= 0 && x < size && y < size) pixels[size_t(y * size + x)] = colour;
  }
  int At(int x, int y) const { return pixels[size_t(y * size + x)]; }
};

bool OnSegment(Point p, Point a, Point b) {
  long cross = long(b.x - a.x) * (p.y - a.y) - long(b.y - a.y) * (p.x - a.x);
  return cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
         std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Inside or on the edge of the polygon whose corners are pixel positions.
bool Covers(const std::vector<Point>& poly, Point p) {
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    Point a = poly[i], b = poly[j];
    if (OnSegment(p, a, b)) return true;
    if ((a.y > p.y) != (b.y > p.y)) {
      // x of the edge at height p.y, compared without division
      long lhs = long(p.x - a.x) * (b.y - a.y);
      long rhs = long(b.x - a.x) * (p.y - a.y);
      if ((b.y > a.y) ? lhs < rhs : lhs > rhs) inside = !inside;
    }
  }
  return inside;
}

void Line(Canvas& c, Point a, Point b, int colour) {
  int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1, err = dx + dy;
  for (;;) {
    c.Set(a.x, a.y, colour);
    if (a.x == b.x && a.y == b.y) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, a.x += sx;
    if (e2 <= dx) err += dx, a.y += sy;
  }
}

void Shape(Canvas& c, const std::vector<Point>& poly, int fill, int outline) {
  for (int y = 0; y < c.size; y++)
    for (int x = 0; x < c.size; x++)
      if (Covers(poly, {x, y})) c.Set(x, y, fill);
  for (size_t i = 0; i < poly.size(); i++) Line(c, poly[i], poly[(i + 1) % poly.size()], outline);
}

// Corner positions of one size of the picture.
struct Geometry {
  int size;
  std::vector<Point> front, top, side, arrow;
  int zipX, zipTop, zipBottom;  // the zipper down the front face
  bool zipTeeth;                // room for alternating teeth
};

const Geometry kLarge = {
    32,
    {{2, 14}, {20, 14}, {20, 30}, {2, 30}},
    {{2, 14}, {9, 8}, {28, 8}, {20, 14}},
    {{20, 14}, {28, 8}, {28, 24}, {20, 30}},
    {{15, 0}, {23, 8}, {18, 8}, {18, 15}, {12, 15}, {12, 8}, {7, 8}},
    11, 15, 29, true,
};

const Geometry kSmall = {
    16,
    {{0, 7}, {10, 7}, {10, 15}, {0, 15}},
    {{0, 7}, {4, 4}, {14, 4}, {10, 7}},
    {{10, 7}, {14, 4}, {14, 12}, {10, 15}},
    {{7, 0}, {11, 4}, {9, 4}, {9, 7}, {5, 7}, {5, 4}, {3, 4}},
    5, 9, 14, false,
};

Canvas Draw(const Geometry& g) {
  Canvas c(g.size);
  Shape(c, g.side, GREY, BLACK);
  Shape(c, g.front, OLIVE, BLACK);
  Shape(c, g.top, YELLOW, BLACK);
  for (int y = g.zipTop; y <= g.zipBottom; y++) {
    c.Set(g.zipX, y, BLACK);
    if (g.zipTeeth) c.Set(g.zipX + ((y & 1) ? 1 : -1), y, SILVER);
  }
  c.Set(g.zipX, g.zipTop, SILVER);  // the slider
  Shape(c, g.arrow, LIME, GREEN);
  return c;
}

void PutU16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
  PutU16(out, uint16_t(v));
  PutU16(out, uint16_t(v >> 16));
}

size_t RowBytes(int bitsPerRow) { return size_t((bitsPerRow + 31) / 32 * 4); }

// BITMAPINFOHEADER, palette, colour rows and mask rows, both bottom-up.
Bytes IconImage(const Canvas& c) {
  size_t colourRow = RowBytes(c.size * 4), maskRow = RowBytes(c.size);
  Bytes out;
  PutU32(out, 40);
  PutU32(out, uint32_t(c.size));
  PutU32(out, uint32_t(c.size * 2));  // colour and mask stacked
  PutU16(out, 1);
  PutU16(out, 4);
  PutU32(out, 0);
  PutU32(out, uint32_t((colourRow + maskRow) * size_t(c.size)));
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 16);
  PutU32(out, 0);
  for (const auto& rgb : kPalette) {
    out.push_back(rgb[2]);
    out.push_back(rgb[1]);
    out.push_back(rgb[0]);
    out.push_back(0);
  }
  for (int y = c.size - 1; y >= 0; y--) {
    Bytes row(colourRow, 0);
    for (int x = 0; x < c.size; x++) {
      int colour = c.At(x, y) == TRANSPARENT ? BLACK : c.At(x, y);
      row[size_t(x / 2)] |= uint8_t((x & 1) ? colour : colour << 4);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = c.size - 1; y >= 0; y--) {
    Bytes row(maskRow, 0);
    for (int x = 0; x < c.size; x++)
      if (c.At(x, y) == TRANSPARENT) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

Bytes MakeIconFile() {
  const Bytes images[] = {IconImage(Draw(kLarge)), IconImage(Draw(kSmall))};
  const int sizes[] = {kLarge.size, kSmall.size};
  Bytes out;
  PutU16(out, 0);
  PutU16(out, 1);  // icon
  PutU16(out, 2);  // images
  uint32_t offset = 6 + 2 * 16;
  for (int i = 0; i < 2; i++) {
    out.push_back(uint8_t(sizes[i]));
    out.push_back(uint8_t(sizes[i]));
    out.push_back(16);  // colours
    out.push_back(0);
    PutU16(out, 1);  // planes
    PutU16(out, 4);  // bits per pixel
    PutU32(out, uint32_t(images[i].size()));
    PutU32(out, offset);
    offset += uint32_t(images[i].size());
  }
  for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}
