/*
 * Paints the program's pictures at run time, at fixed pixel coordinates, into QImage buffers.
 * Toolbar pictures go through a table from key to drawing function: the lookup prepares a 16 x 16
 * image filled with the mask colour and hands its painter to the entry found. Waveform entries
 * first lay down a dark screen and then plot a function of 0 to 1 over it. The cursor, icon and
 * splash picture are drawn directly, and the first two pass through QPixmap, so the GUI
 * application object must exist before they are asked for.
 */
#include "toolbar_art.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <map>

namespace {

const QColor kMask(0xC0, 0xC0, 0xC0);
const QColor kNavy(0, 0, 128);
const QColor kWave(0, 128, 0);

// A small waveform on a dark screen, as the segment buttons show their kind.
void Screen(QPainter& p) {
  // The fill covers columns 1 to 14 and rows 2 to 13. The grey line on row 8 is the zero level
  // that Curve measures from, so the two must move together.
  p.fillRect(1, 2, 14, 12, QColor(0, 0, 0));
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.drawLine(1, 8, 14, 8);
}

// Plots f at 13 points, t = 0, 1/12 ... 1, on columns 2 to 14. Values are clamped to -1..1 and
// lround rounds halves away from zero, so 1 lands on row 3 (8 - 5) and -1 on row 13 (8 + 5), both
// still on the screen.
void Curve(QPainter& p, const std::function<double(double)>& f, QColor colour = QColor(255, 255, 0)) {
  p.setPen(colour);
  QPoint last;
  for (int x = 0; x <= 12; ++x) {
    const double v = std::max(-1.0, std::min(1.0, f(x / 12.0)));
    const QPoint pt(2 + x, 8 - static_cast<int>(std::lround(v * 4.5)));
    // The first point has no predecessor; it is only remembered as the start of the next line.
    if (x) p.drawLine(last, pt);
    last = pt;
  }
}

void Sheet(QPainter& p) {
  p.fillRect(3, 1, 10, 14, Qt::white);
  p.setPen(Qt::black);
  // With a one-pixel pen drawRect covers one pixel more than its width and height, so 9 x 13
  // outlines the 10 x 14 fill exactly. The other outlined sheets rely on the same difference.
  p.drawRect(3, 1, 9, 13);
}

using Painter = std::function<void(QPainter&)>;

// The table is built on the first call and kept for the rest of the run. Keys match exactly,
// including case. An entry gets a fresh painter with a black pen and no brush, so it sets what
// else it needs and restores nothing.
const std::map<std::string, Painter>& Painters() {
  static const std::map<std::string, Painter> table = {
      {"New", [](QPainter& p) { Sheet(p); p.setPen(kNavy); p.drawLine(8, 1, 12, 5); p.drawLine(8, 1, 8, 5); p.drawLine(8, 5, 12, 5); }},
      {"Open", [](QPainter& p) {
         p.fillRect(1, 4, 6, 2, QColor(255, 200, 0));
         p.fillRect(1, 6, 14, 8, QColor(255, 200, 0));
         p.setPen(QColor(128, 96, 0));
         p.drawRect(1, 6, 13, 7);
       }},
      {"Save", [](QPainter& p) {
         p.fillRect(2, 2, 12, 12, kNavy);
         p.fillRect(4, 2, 8, 5, Qt::white);
         p.fillRect(5, 10, 6, 4, QColor(0xC0, 0xC0, 0xC0));
       }},
      {"Print", [](QPainter& p) {
         p.fillRect(4, 1, 8, 5, Qt::white);
         p.setPen(Qt::black);
         p.drawRect(4, 1, 7, 5);
         p.fillRect(1, 6, 14, 6, QColor(0x60, 0x60, 0x60));
         p.fillRect(4, 10, 8, 5, Qt::white);
         p.drawRect(4, 10, 7, 4);
       }},
      {"Cut", [](QPainter& p) {
         p.setPen(QPen(Qt::black, 1));
         p.drawLine(5, 1, 10, 9);
         p.drawLine(10, 1, 5, 9);
         p.drawEllipse(2, 9, 4, 4);
         p.drawEllipse(9, 9, 4, 4);
       }},
      {"Copy", [](QPainter& p) {
         p.fillRect(1, 1, 8, 10, Qt::white);
         p.setPen(Qt::black);
         p.drawRect(1, 1, 7, 9);
         p.fillRect(6, 5, 8, 10, Qt::white);
         p.drawRect(6, 5, 7, 9);
       }},
      {"Paste", [](QPainter& p) {
         p.fillRect(2, 2, 10, 12, QColor(160, 112, 48));
         p.fillRect(5, 1, 4, 3, QColor(0x60, 0x60, 0x60));
         p.fillRect(7, 6, 8, 9, Qt::white);
         p.setPen(Qt::black);
         p.drawRect(7, 6, 7, 8);
       }},
      {"Undo", [](QPainter& p) {
         p.setPen(QPen(kNavy, 2));
         // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 0
         // to 180 * 16 is the upper half of the ellipse.
         p.drawArc(3, 4, 10, 9, 0, 180 * 16);
         p.drawLine(3, 8, 1, 5);
         p.drawLine(3, 8, 6, 6);
       }},
      {"Redo", [](QPainter& p) {
         p.setPen(QPen(kNavy, 2));
         p.drawArc(3, 4, 10, 9, 0, 180 * 16);
         p.drawLine(13, 8, 15, 5);
         p.drawLine(13, 8, 10, 6);
       }},
      {"Help", [](QPainter& p) {
         p.setBrush(QColor(255, 255, 192));
         p.setPen(kNavy);
         p.drawEllipse(1, 1, 13, 13);
         QFont f("Arial");
         f.setPixelSize(11);
         f.setBold(true);
         p.setFont(f);
         p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, "?");
       }},
      {"Select", [](QPainter& p) {
         QPainterPath arrow;
         arrow.moveTo(4, 1);
         arrow.lineTo(4, 13);
         arrow.lineTo(7, 10);
         arrow.lineTo(10, 15);
         arrow.lineTo(12, 14);
         arrow.lineTo(9, 9);
         arrow.lineTo(13, 9);
         arrow.closeSubpath();
         p.fillPath(arrow, Qt::white);
         p.setPen(Qt::black);
         p.drawPath(arrow);
       }},
      {"MarkerMode", [](QPainter& p) {
         Screen(p);
         p.setPen(QColor(0, 255, 255));
         p.drawLine(5, 2, 5, 13);
         p.drawLine(11, 2, 11, 13);
         p.setBrush(QColor(0, 255, 255));
         p.drawPolygon(QPolygon({QPoint(3, 0), QPoint(7, 0), QPoint(5, 2)}));
       }},
      {"XMarker", [](QPainter& p) {
         Screen(p);
         p.setPen(QColor(0, 255, 255));
         p.drawLine(5, 2, 5, 13);
         p.drawLine(11, 2, 11, 13);
       }},
      {"YMarker", [](QPainter& p) {
         Screen(p);
         p.setPen(QColor(0, 255, 255));
         p.drawLine(1, 5, 14, 5);
         p.drawLine(1, 11, 14, 11);
       }},
      {"PinMarker", [](QPainter& p) {
         p.setPen(QPen(QColor(200, 0, 0), 2));
         p.drawLine(8, 8, 3, 14);
         p.setBrush(QColor(220, 0, 0));
         p.setPen(Qt::black);
         p.drawEllipse(6, 1, 8, 8);
       }},
      {"FreeHand", [](QPainter& p) {
         p.setPen(QPen(kNavy, 1));
         QPainterPath s;
         s.moveTo(1, 12);
         s.cubicTo(4, 2, 7, 15, 10, 6);
         p.drawPath(s);
         p.setPen(QPen(QColor(160, 80, 0), 2));
         p.drawLine(11, 5, 15, 1);
       }},
      {"LineDraw", [](QPainter& p) {
         p.setPen(QPen(kNavy, 1));
         p.drawLine(1, 13, 6, 4);
         p.drawLine(6, 4, 10, 10);
         p.drawLine(10, 10, 14, 2);
         // Each 3 x 3 square is centred on a corner of the line above: its origin is the point
         // less one, as (5, 3) for the corner (6, 4).
         p.fillRect(0, 12, 3, 3, Qt::black);
         p.fillRect(5, 3, 3, 3, Qt::black);
         p.fillRect(9, 9, 3, 3, Qt::black);
         p.fillRect(13, 1, 3, 3, Qt::black);
       }},
      {"Sine", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return std::sin(2 * M_PI * t); }); }},
      {"Tri", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return t < 0.25 ? 4 * t : t < 0.75 ? 2 - 4 * t : 4 * t - 4; }); }},
      {"Square", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return t < 0.5 ? 0.9 : -0.9; }); }},
      {"Ramp", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return t < 0.5 ? 2 * t : 2 * t - 2; }); }},
      {"Sinc", [](QPainter& p) {
         Screen(p);
         Curve(p, [](double t) {
           // Maps t to -3 pi .. 3 pi, with the peak in the middle column. There x is 0, and the
           // test below returns the limit 1 instead of dividing zero by zero.
           const double x = (t - 0.5) * 6 * M_PI;
           return std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
         });
       }},
      {"ExpRise", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return 1.8 * (1 - std::exp(-5 * t)) - 0.9; }); }},
      {"ExpFall", [](QPainter& p) { Screen(p); Curve(p, [](double t) { return 1.8 * std::exp(-5 * t) - 0.9; }); }},
      {"Noise", [](QPainter& p) {
         Screen(p);
         // One pixel offset for each of Curve's 13 columns, so the picture is the same every time.
         // A change to Curve's number of steps needs the same change here, or the index runs past
         // the array.
         static const int kNoise[13] = {1, -3, 2, 4, -2, 0, -4, 3, -1, 2, -3, 1, 4};
         // Rounding t * 12 recovers the column number. Dividing by 4.5 cancels Curve's scale, so
         // -3 is drawn three rows below the zero line, on row 11.
         Curve(p, [](double t) { return kNoise[static_cast<int>(std::lround(t * 12))] / 4.5; });
       }},
      {"DC", [](QPainter& p) { Screen(p); Curve(p, [](double) { return 0.5; }); }},
      {"Zoom", [](QPainter& p) {
         p.setBrush(QColor(200, 230, 255));
         p.setPen(QPen(Qt::black, 1));
         p.drawEllipse(1, 1, 9, 9);
         p.setPen(QPen(Qt::black, 2));
         p.drawLine(9, 9, 14, 14);
       }},
      {"ZoomIn", [](QPainter& p) {
         p.setBrush(QColor(200, 230, 255));
         p.setPen(QPen(Qt::black, 1));
         p.drawEllipse(1, 1, 9, 9);
         p.drawLine(3, 6, 8, 6);
         p.drawLine(5, 3, 5, 8);
         // The lens and its sign need the thin pen, so the pen is widened for the handle only
         // after they are drawn.
         p.setPen(QPen(Qt::black, 2));
         p.drawLine(9, 9, 14, 14);
       }},
      {"ZoomOut", [](QPainter& p) {
         p.setBrush(QColor(200, 230, 255));
         p.setPen(QPen(Qt::black, 1));
         p.drawEllipse(1, 1, 9, 9);
         p.drawLine(3, 6, 8, 6);
         p.setPen(QPen(Qt::black, 2));
         p.drawLine(9, 9, 14, 14);
       }},
      {"Send", [](QPainter& p) {
         p.fillRect(1, 5, 9, 9, QColor(0x70, 0x70, 0x70));
         p.fillRect(2, 6, 5, 4, QColor(0, 0, 0));
         p.setPen(QColor(0, 255, 0));
         p.drawLine(2, 8, 6, 8);
         p.setBrush(QColor(0, 160, 0));
         p.setPen(Qt::black);
         p.drawPolygon(QPolygon({QPoint(9, 1), QPoint(15, 4), QPoint(9, 7)}));
       }},
  };
  return table;
}

}  // namespace

QImage ToolbarPicture(const std::string& key) {
  QImage image(16, 16, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the fill is needed even for a key with a painter. An
  // unknown key raises no error and yields this plain mask-coloured square.
  image.fill(kMask);
  QPainter p(&image);
  const auto& table = Painters();
  if (auto it = table.find(key); it != table.end()) it->second(p);
  return image;
}

QCursor MarkerCursor() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(Qt::black);
  // Black lines on 15 and white lines on 16 lie side by side, so the cross stays visible on both
  // dark and light backgrounds.
  p.drawLine(15, 0, 15, 31);
  p.drawLine(0, 15, 31, 15);
  p.setPen(Qt::white);
  p.drawLine(16, 0, 16, 31);
  p.drawLine(0, 16, 31, 16);
  p.setBrush(QColor(0, 255, 255));
  p.setPen(Qt::black);
  p.drawPolygon(QPolygon({QPoint(11, 0), QPoint(20, 0), QPoint(15, 6)}));
  // Painting ends before the image is converted, so the pixmap is made from the finished picture.
  p.end();
  // The hot spot (15, 15) is where the two black lines cross.
  return QCursor(QPixmap::fromImage(image), 15, 15);
}

QIcon ProgramIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(1, 3, 30, 26, QColor(0, 0, 0));
  p.setPen(QColor(0x50, 0x50, 0x50));
  p.drawLine(1, 16, 30, 16);
  p.setPen(QPen(QColor(255, 255, 0), 2));
  QPoint last;
  for (int x = 0; x <= 26; ++x) {
    // One full sine period over 26 pixels: columns 3 to 29, rows 6 to 26 around the grey line on
    // row 16, which keeps the curve inside the black screen.
    const QPoint pt(3 + x, 16 - static_cast<int>(std::lround(10 * std::sin(2 * M_PI * x / 26.0))));
    if (x) p.drawLine(last, pt);
    last = pt;
  }
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

QImage SplashPicture() {
  QImage image(661, 487, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 487);
  sky.setColorAt(0, QColor(0, 32, 96));
  sky.setColorAt(1, QColor(0, 0, 24));
  // The gradient covers the whole rectangle, which is why this image needs no fill beforehand.
  p.fillRect(image.rect(), sky);
  p.setPen(QColor(40, 80, 140));
  for (int x = 40; x < 661; x += 58) p.drawLine(x, 150, x, 420);
  // Seven lines from 150 to 420; the middle one, 285, is the zero level of the wave below.
  for (int y = 150; y <= 420; y += 45) p.drawLine(30, y, 630, y);
  p.setPen(QPen(QColor(255, 230, 0), 3));
  QPoint last;
  for (int x = 0; x <= 600; x += 3) {
    const double t = x / 600.0;
    // Three cycles fading to about 0.22 of their height, plus a ripple of 17 cycles growing from 0
    // to 0.2. The two amplitudes never add up to more than 1, so the wave stays within rows 175 to
    // 395, inside the grid.
    const double v = std::sin(2 * M_PI * 3 * t) * std::exp(-1.5 * t) + 0.2 * std::sin(2 * M_PI * 17 * t) * t;
    const QPoint pt(30 + x, 285 - static_cast<int>(std::lround(110 * v)));
    if (x) p.drawLine(last, pt);
    last = pt;
  }
  QFont title("Arial");
  title.setPixelSize(38);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 40, 661, 50), Qt::AlignCenter, "Velorin Ferrowave");
  QFont sub("Arial");
  sub.setPixelSize(22);
  p.setFont(sub);
  p.drawText(QRect(0, 92, 661, 30), Qt::AlignCenter, "Waveform Editor");
  sub.setPixelSize(13);
  // The painter holds its own copy of the font, so the new size takes effect only when the font is
  // set again.
  p.setFont(sub);
  p.setPen(QColor(180, 200, 230));
  p.drawText(QRect(0, 440, 661, 24), Qt::AlignCenter, "Loading ...");
  p.end();
  return image;
}
