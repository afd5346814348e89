// The column-reduced polyline against the plain one: the same pixels on random and on built
// lines, with at most four points left per device column.
#include <random>

#include "column_polyline.h"
#include "view_test_support.h"

namespace {

struct Line {
  const char* name;
  std::vector<POINT> points;  // logical units of the 601 x 301 wave mapping
};

// Draws the line both ways on the same background and compares every pixel.
void ExpectSamePixels(const Line& line, int rop = R2_COPYPEN) {
  VlrViewData model;
  model.SetDeviceSize(601, 301);
  TestCanvas plain(601, 301, RGB(0, 0, 90)), fast(601, 301, RGB(0, 0, 90));
  for (TestCanvas* c : {&plain, &fast}) {
    c->Map(model);
    SetROP2(c->dc(), rop);
  }
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 200, 0));
  HGDIOBJ old1 = SelectObject(plain.dc(), pen), old2 = SelectObject(fast.dc(), pen);
  const DWORD n = static_cast<DWORD>(line.points.size());
  ASSERT_TRUE(PolyPolyline(plain.dc(), line.points.data(), &n, 1));
  ASSERT_TRUE(DrawColumnPolyline(fast.dc(), line.points.data(), line.points.size()));
  EXPECT_EQ(plain.Pixels(), fast.Pixels()) << line.name;
  // The mapping and the raster operation come back as they were.
  POINT p{3000, 0};
  LPtoDP(fast.dc(), &p, 1);
  EXPECT_EQ((POINT{601, 300}), p) << line.name;
  EXPECT_EQ(rop, GetROP2(fast.dc()));
  SelectObject(plain.dc(), old1);
  SelectObject(fast.dc(), old2);
  DeleteObject(pen);
}

TEST(ColumnPolyline, BuiltLinesKeepTheirPixels) {
  // Logical x 0..2 is device column 0 and 3..7 column 1; y moves about 7 logical units a row.
  // A step leaves out its end, so the end of the whole line decides what its last column shows.
  const Line lines[] = {
      {"ends on its highest point, reached only at the end", {{0, 100}, {1, 50}, {2, 80}, {0, 20}, {1, 90}, {2, 400}}},
      {"ends on its highest point, reached before", {{0, 100}, {1, 400}, {2, 80}, {0, 20}, {1, 90}, {2, 400}}},
      {"ends on its lowest point, reached only at the end", {{0, 100}, {1, 150}, {2, 120}, {0, 300}, {1, 90}, {2, 10}}},
      {"ends on its lowest point, held", {{0, 100}, {1, 150}, {2, 120}, {0, 300}, {1, 10}, {2, 10}}},
      {"ends inside its range", {{0, 100}, {1, 10}, {2, 400}, {0, 30}, {1, 200}, {2, 250}}},
      {"starts on its extreme", {{0, 400}, {1, 10}, {2, 300}, {0, 30}, {1, 200}, {2, 250}}},
      {"flat column", {{0, 100}, {1, 100}, {2, 100}, {0, 100}, {1, 100}, {10, 700}}},
      {"column then a long step", {{0, 500}, {1, 10}, {2, 900}, {0, 40}, {1, 300}, {2999, 2047}}},
      {"long step then a column", {{0, 500}, {2999, 10}, {2998, 900}, {2999, 40}, {2997, 300}, {2999, 1500}}},
      {"two points", {{0, 0}, {2999, 2047}}},
      {"back and forth across columns", {{0, 0}, {30, 2000}, {4, 100}, {31, 50}, {1, 1000}, {2, 10}, {3, 20}}},
  };
  for (const Line& line : lines) ExpectSamePixels(line);
}

TEST(ColumnPolyline, RandomWaveformsKeepTheirPixels) {
  std::mt19937 rng(20261219);
  for (int round = 0; round < 12; ++round) {
    const int count = 200 + round * 700;
    std::uniform_int_distribution<LONG> y(-200, 2300), jump(0, 20);
    Line line{"random", {}};
    for (int k = 0; k < count; ++k) {
      // Mostly smooth, sometimes noisy, sometimes a long jump: columns of every kind.
      const LONG prev = line.points.empty() ? 1024 : line.points.back().y;
      const LONG next = jump(rng) == 0 ? y(rng) : std::clamp<LONG>(prev + jump(rng) * 7 - 70, -200, 2300);
      line.points.push_back(POINT{static_cast<LONG>(int64_t{k} * 3000 / count), round % 3 == 0 ? y(rng) : next});
    }
    ExpectSamePixels(line, round % 4 == 1 ? R2_MERGEPEN : R2_COPYPEN);
  }
}

TEST(ColumnPolyline, XorDrawsEveryStep) {
  // XOR is not idempotent: a pixel drawn twice must come back, so nothing is reduced.
  ExpectSamePixels({"xor", {{0, 100}, {1, 400}, {2, 80}, {3, 20}, {4, 90}, {4, 400}, {10, 200}}}, R2_XORPEN);
}

TEST(ColumnPolyline, AtMostFourPointsPerColumnRemain) {
  std::vector<POINT> device;
  for (LONG k = 0; k < 1000; ++k) device.push_back(POINT{k / 100, (k * 37) % 301});
  std::vector<POINT> reduced;
  ReduceColumnRuns(device.data(), device.size(), &reduced);
  EXPECT_LE(reduced.size(), 40u);
  EXPECT_EQ(device.front().x, reduced.front().x);
  EXPECT_EQ(device.front().y, reduced.front().y);
  EXPECT_EQ(device.back().x, reduced.back().x);
  EXPECT_EQ(device.back().y, reduced.back().y);
}

}  // namespace
