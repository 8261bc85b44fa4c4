// Drawing skin-dose.png with QPainter.
#include "tools/rdsr/skin_map_plot.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>


namespace velmora::rdsr {

namespace {

// Padding in pixels on every side of the image; kLeftAxis leaves room for the left tick labels and
// the rotated axis title, and kBarWidth is the colour bar's width.
constexpr int kMargin = 18;
constexpr int kLeftAxis = 64;
constexpr int kBarWidth = 22;
// The map is always drawn this many pixels wide; skinMapPng derives pixels per cm from it and uses
// the same scale vertically, so every bin is drawn as a square.
constexpr double kMapWidthPixels = 960.0;

// A sequential colour scale from white through yellow and orange to dark red
// (the order of ColorBrewer's YlOrRd), so that an unirradiated cell is white.
QColor doseColour(double fraction) {
    // Five anchors split the range 0 to 1 into four equal intervals, and the colour is a linear
    // blend of the two anchors on either side of the scaled fraction.
    static const QColor anchors[] = {QColor(255, 255, 255), QColor(255, 237, 160), QColor(254, 178, 76),
                                     QColor(240, 59, 32), QColor(128, 0, 38)};
    const double f = std::clamp(fraction, 0.0, 1.0) * 4.0;
    // k is capped at 3 so that a fraction of 1 (f = 4) lands at t = 1 of the last interval instead
    // of past the array. Example: fraction 0.6 gives f = 2.4, k = 2 and t = 0.4, so red = 254 +
    // 0.4 × (240 − 254) = 248.4, rounded to 248.
    const int k = std::min(3, static_cast<int>(f));
    const double t = f - k;
    const QColor& a = anchors[k];
    const QColor& b = anchors[k + 1];
    return QColor(static_cast<int>(std::lround(a.red() + t * (b.red() - a.red()))),
                  static_cast<int>(std::lround(a.green() + t * (b.green() - a.green()))),
                  static_cast<int>(std::lround(a.blue() + t * (b.blue() - a.blue()))));
}

// Rounds a sixth of the span up to 1, 2, 5 or 10 times a power of ten, so the span holds at most
// seven ticks. Example: a span of 40 gives raw 6.67, power 1 and step 10; a span of 30 gives
// exactly 5. The span must be positive for log10.
double tickStep(double span) {
    const double raw = span / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10 * power;
}

QString tickText(double value, double step) {
    // Just enough decimals to show the step: 0.5 gives ceil(0.301) = 1 and 10 gives 0; the 1e-9
    // keeps a step of 0.1 at one decimal when log10 rounds slightly past 1.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // Values within half a step of zero print as 0, so a tick reached by adding steps across zero
    // does not show a tiny residue or "-0".
    return QString::number(std::fabs(value) < 0.5 * step ? 0.0 : value, 'f', decimals);
}

// Gy with two decimals from 1 Gy up; mGy from 0.001 Gy with 0, 1 or 2 decimals for hundreds, tens
// and units (0.045 Gy gives "45.0 mGy", 0.0045 Gy gives "4.50 mGy"); µGy with one decimal below
// that.
QString doseText(double gy) {
    if (gy >= 1.0) return QString::number(gy, 'f', 2) + " Gy";
    if (gy >= 0.001) return QString::number(gy * 1000.0, 'f', gy >= 0.1 ? 0 : gy >= 0.01 ? 1 : 2) + " mGy";
    return QString::number(gy * 1e6, 'f', 1) + " \u00b5Gy";
}

// The map averaged over squares of the peak's size about each bin (clipped at
// the edges), for lines that follow the dose rather than its noise.
std::vector<double> smoothed(const MapGrid& grid, const std::vector<double>& dose, int w) {
    // A square of one bin or less leaves the map as it is.
    if (w <= 1) return dose;
    const int half = w / 2;
    std::vector<double> out(dose.size(), 0.0);
    for (int j = 0; j < grid.leftBins; ++j) {
        for (int i = 0; i < grid.headBins; ++i) {
            double sum = 0;
            int n = 0;
            // The window covers bins j − half to j − half + w − 1, centred for odd w and one bin
            // low for even w (w = 4 spans j − 2 to j + 1); it is clipped at the edges, so n counts
            // only bins inside, and n is never zero because the bin itself is always included.
            for (int jj = std::max(0, j - half); jj <= std::min(grid.leftBins - 1, j - half + w - 1); ++jj) {
                for (int ii = std::max(0, i - half); ii <= std::min(grid.headBins - 1, i - half + w - 1); ++ii) {
                    sum += dose[grid.index(ii, jj)], ++n;
                }
            }
            out[grid.index(i, j)] = sum / n;
        }
    }
    return out;
}

}  // namespace

std::vector<Segment> isodoseSegments(const MapGrid& grid, const std::vector<double>& dose, double level) {
    std::vector<Segment> segments;
    const auto at = [&](int i, int j) { return dose[grid.index(i, j)]; };
    // The point on the edge between two corners where the dose crosses `level`.
    const auto cross = [&](int i0, int j0, int i1, int j1) {
        const double a = at(i0, j0), b = at(i1, j1);
        // All four edge points are computed for every mixed cell, including edges the level does
        // not cross, where a and b may be equal; t = 0.5 there avoids dividing by zero. On a
        // crossed edge one corner is at or above the level and the other below, so a ≠ b and t
        // lies between 0 and 1.
        const double t = b == a ? 0.5 : (level - a) / (b - a);
        // Interpolates in cm between the two bins' centres, so the segments are in patient
        // coordinates, not pixels.
        return PatientPoint{grid.headCentreCm(i0) + t * (grid.headCentreCm(i1) - grid.headCentreCm(i0)),
                            grid.leftCentreCm(j0) + t * (grid.leftCentreCm(j1) - grid.leftCentreCm(j0))};
    };
    // Each cell has four neighbouring bin centres as corners, so there is one cell fewer than bins
    // along each axis, and a grid only one bin wide yields no segments.
    for (int j = 0; j + 1 < grid.leftBins; ++j) {
        for (int i = 0; i + 1 < grid.headBins; ++i) {
            // Corners counter-clockwise from (i, j): 1, 2, 4, 8.
            const int code = (at(i, j) >= level ? 1 : 0) | (at(i + 1, j) >= level ? 2 : 0) |
                             (at(i + 1, j + 1) >= level ? 4 : 0) | (at(i, j + 1) >= level ? 8 : 0);
            // All four corners are on one side, so the level does not cross this cell.
            if (code == 0 || code == 15) continue;
            const PatientPoint bottom = cross(i, j, i + 1, j), right = cross(i + 1, j, i + 1, j + 1);
            const PatientPoint top = cross(i, j + 1, i + 1, j + 1), left = cross(i, j, i, j + 1);
            const double centre = 0.25 * (at(i, j) + at(i + 1, j) + at(i + 1, j + 1) + at(i, j + 1));
            // A code and its complement (summing to 15) swap inside and outside but cross the same
            // two edges, so they share a segment; for example, 1 and 14 both separate corner (i,
            // j) from the others, cutting the left and bottom edges.
            switch (code) {
                case 1: case 14: segments.push_back({left, bottom}); break;
                case 2: case 13: segments.push_back({bottom, right}); break;
                case 3: case 12: segments.push_back({left, right}); break;
                case 4: case 11: segments.push_back({right, top}); break;
                case 6: case 9: segments.push_back({bottom, top}); break;
                case 7: case 8: segments.push_back({left, top}); break;
                // For code 5 the high corners are 1 and 4. A high centre joins them through the
                // middle, so the segments cut off the low corners 8 (left to top) and 2 (bottom to
                // right); a low centre cuts off the high corners instead.
                case 5:  // a saddle: the centre decides which corners join
                    if (centre >= level) {
                        segments.push_back({left, top}), segments.push_back({bottom, right});
                    } else {
                        segments.push_back({left, bottom}), segments.push_back({right, top});
                    }
                    break;
                // Code 10 mirrors 5: its high corners are 2 and 8, so a high centre cuts off the
                // low corners 1 (left to bottom) and 4 (right to top).
                case 10:
                    if (centre >= level) {
                        segments.push_back({left, bottom}), segments.push_back({right, top});
                    } else {
                        segments.push_back({left, top}), segments.push_back({bottom, right});
                    }
                    break;
                default: break;
            }
        }
    }
    return segments;
}

QByteArray skinMapPng(const ExamResult& result, const std::string& title, const std::vector<std::string>& notes) {
    const MapGrid& grid = result.grid;
    // The scale makes the map kMapWidthPixels wide whatever the grid, and using it vertically too
    // keeps cm square, so mapHeight follows the grid's aspect: 60 × 40 bins of 1 cm give 960 × 640
    // pixels.
    const double pixelsPerCm = kMapWidthPixels / (grid.headBins * grid.binCm);
    const int mapWidth = static_cast<int>(std::lround(grid.headBins * grid.binCm * pixelsPerCm));
    const int mapHeight = static_cast<int>(std::lround(grid.leftBins * grid.binCm * pixelsPerCm));

    QFont font("Liberation Sans");
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    // Room for the title and a spacing line, one line per note, and 10 more pixels.
    const int headerHeight = (2 + static_cast<int>(notes.size())) * line + 10;
    // Left margin and axis, the map, a 24-pixel gap, the colour bar, 90 pixels for its tick
    // labels, and the right margin.
    const int width = kMargin + kLeftAxis + mapWidth + 24 + kBarWidth + 90 + kMargin;
    // Below the map: three text lines for the tick labels, the axis title and the line legend,
    // plus 20 pixels.
    const int height = kMargin + headerHeight + mapHeight + 3 * line + 20 + kMargin;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);

    // Header.
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(15);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(kMargin, kMargin + line), QString::fromStdString(title));
    painter.setFont(font);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // Notes start 2.2 lines down, just under the bold title on the first line.
        painter.drawText(QPointF(kMargin, kMargin + line * (2.2 + static_cast<double>(k))),
                         QString::fromStdString(notes[k]));
    }

    const QRectF area(kMargin + kLeftAxis, kMargin + headerHeight, mapWidth, mapHeight);
    const double peak = result.peak.doseGy;
    // With no peak the scale tops out at 1 Gy, so colours and bar ticks never divide by zero and
    // an all-zero map stays white.
    const double top = peak > 0 ? peak : 1.0;
    const auto xOf = [&](double head) { return area.left() + (head - grid.headMinCm) * pixelsPerCm; };
    // Image y grows downward, so the patient's left is measured upward from the bottom of the
    // area.
    const auto yOf = [&](double left) { return area.bottom() - (left - grid.leftMinCm) * pixelsPerCm; };

    // The map, cell by cell.
    QImage cells(grid.headBins, grid.leftBins, QImage::Format_RGB32);
    for (int j = 0; j < grid.leftBins; ++j) {
        for (int i = 0; i < grid.headBins; ++i) {
            // One pixel per bin, with rows flipped so that j = 0 is the bottom row; drawImage then
            // stretches this small image over the area, so each bin becomes a square pixelsPerCm
            // wide.
            cells.setPixelColor(i, grid.leftBins - 1 - j, doseColour(result.dose[grid.index(i, j)] / top));
        }
    }
    painter.drawImage(area, cells);

    // Axes in cm.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    // Both axes use the step found for the head span, so ticks are the same number of cm apart in
    // both directions.
    const double headStep = tickStep(grid.headBins * grid.binCm);
    // Starts at the first multiple of the step at or above the lower edge (a minimum of −25 cm
    // with step 10 gives −20); the 1e-9 keeps a tick that falls exactly on the far edge despite
    // rounding.
    for (double h = std::ceil(grid.headMinCm / headStep) * headStep; h <= grid.headMinCm + grid.headBins * grid.binCm + 1e-9;
         h += headStep) {
        const QString text = tickText(h, headStep);
        painter.drawLine(QPointF(xOf(h), area.bottom()), QPointF(xOf(h), area.bottom() + 4));
        painter.drawText(QPointF(xOf(h) - metrics.horizontalAdvance(text) / 2.0, area.bottom() + 6 + metrics.ascent()),
                         text);
    }
    const double leftStep = headStep;
    for (double l = std::ceil(grid.leftMinCm / leftStep) * leftStep; l <= grid.leftMinCm + grid.leftBins * grid.binCm + 1e-9;
         l += leftStep) {
        const QString text = tickText(l, leftStep);
        painter.drawLine(QPointF(area.left() - 4, yOf(l)), QPointF(area.left(), yOf(l)));
        // Right-aligned 8 pixels left of the axis and centred vertically on the tick.
        painter.drawText(QPointF(area.left() - 8 - metrics.horizontalAdvance(text), yOf(l) + metrics.ascent() / 2.0 - 1),
                         text);
    }
    painter.drawText(QRectF(area.left(), area.bottom() + line + 8, area.width(), line + 2), Qt::AlignHCenter,
                     QString::fromUtf8("toward the head (cm) \u2192"));
    painter.save();
    // Rotating by −90° about a point near the left margin makes the title read from bottom to top,
    // centred on the map's height.
    painter.translate(kMargin + 12, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -line, area.height(), line + 2), Qt::AlignHCenter,
                     QString::fromUtf8("toward the patient's left (cm) \u2192"));
    painter.restore();

    // Isodose lines: fractions of the peak thin and grey, 2, 3 and 5 Gy bold.
    painter.save();
    // The clip keeps segments and the peak marker inside the map's frame; the save and restore
    // around this block undo the clip and antialiasing for the label and colour bar drawn
    // afterwards.
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Contours are traced on the map averaged over squares the size of the peak's square in bins,
    // not on the raw bins the colours show.
    const std::vector<double> averaged = smoothed(grid, result.dose, result.peak.squareBins);
    const auto drawLevel = [&](double level, const QPen& pen) {
        painter.setPen(pen);
        for (const Segment& s : isodoseSegments(grid, averaged, level)) {
            painter.drawLine(QPointF(xOf(s.from.headCm), yOf(s.from.leftCm)), QPointF(xOf(s.to.headCm), yOf(s.to.leftCm)));
        }
    };
    if (peak > 0) {
        // Each fraction of the peak in kRelativeIsodoses gets a thin dashed grey line.
        for (double fraction : kRelativeIsodoses) drawLevel(fraction * peak, QPen(QColor(60, 60, 60), 1.0, Qt::DashLine));
        for (double level : kAreaThresholdsGy) {
            // Only absolute thresholds strictly below the peak are drawn; the rest could not
            // enclose any area.
            if (level < peak) drawLevel(level, QPen(Qt::black, 2.2));
        }
        // The peak: a ring and a cross.
        const QPointF at(xOf(result.peak.position.headCm), yOf(result.peak.position.leftCm));
        painter.setPen(QPen(QColor(0, 90, 200), 2));
        painter.drawEllipse(at, 7, 7);
        painter.drawLine(at + QPointF(-11, 0), at + QPointF(11, 0));
        painter.drawLine(at + QPointF(0, -11), at + QPointF(0, 11));
    }
    painter.restore();
    if (peak > 0) {
        // The standard error is shown as a percentage of the peak, and the area as the square's
        // side squared with three significant digits.
        const double relative = result.peak.standardErrorGy / peak;
        const QString label = "peak " + doseText(peak) + " \u00b1 " + QString::number(100 * relative, 'f', 1) +
                              " % over " + QString::number(result.peak.squareCm * result.peak.squareCm, 'g', 3) +
                              " cm\u00b2";
        QPointF at(xOf(result.peak.position.headCm) + 12, yOf(result.peak.position.leftCm) - 10);
        // The label sits right of and above the marker; it is pushed left so it ends 4 pixels
        // inside the right edge, and down so it stays below the top of the map.
        at.setX(std::min(at.x(), area.right() - metrics.horizontalAdvance(label) - 4));
        at.setY(std::max(at.y(), area.top() + line));
        painter.setPen(Qt::NoPen);
        // A mostly opaque white box (alpha 210) behind the label keeps it readable over the
        // colours and lines.
        painter.setBrush(QColor(255, 255, 255, 210));
        painter.drawRect(QRectF(at.x() - 2, at.y() - metrics.ascent() - 1, metrics.horizontalAdvance(label) + 4, line + 2));
        painter.setPen(QColor(0, 60, 160));
        painter.drawText(at, label);
    } else {
        painter.setPen(Qt::black);
        painter.drawText(area, Qt::AlignCenter, "no event could be mapped: events.csv gives each event's reason");
    }

    // Colour bar.
    const QRectF bar(area.right() + 24, area.top(), kBarWidth, area.height());
    // One horizontal line per pixel row, fraction 1 at the top falling to nearly 0 at the bottom,
    // so a dose v sits at height v / top just as the map colours it.
    for (int y = 0; y < static_cast<int>(bar.height()); ++y) {
        painter.setPen(doseColour(1.0 - y / bar.height()));
        painter.drawLine(QPointF(bar.left(), bar.top() + y), QPointF(bar.right(), bar.top() + y));
    }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);
    const double barStep = tickStep(top);
    // Ticks run from 0 up to the scale's top in steps of tickStep(top); the 1e-12 keeps a tick
    // that lands exactly on the top despite rounding.
    for (double v = 0; v <= top + 1e-12; v += barStep) {
        const double y = bar.bottom() - v / top * bar.height();
        painter.drawLine(QPointF(bar.right(), y), QPointF(bar.right() + 4, y));
        painter.drawText(QPointF(bar.right() + 7, y + metrics.ascent() / 2.0 - 1), tickText(v, barStep));
    }
    painter.drawText(QPointF(bar.left(), bar.top() - 6), "Gy");

    // Legend of the lines.
    const double legendY = area.bottom() + 2 * line + 16;
    painter.setPen(QPen(QColor(60, 60, 60), 1.0, Qt::DashLine));
    painter.drawLine(QPointF(area.left(), legendY - 4), QPointF(area.left() + 28, legendY - 4));
    painter.setPen(Qt::black);
    const QString relativeLegend = "25, 50, 75 and 90 % of the peak (lines of the map averaged over the peak's square)";
    painter.drawText(QPointF(area.left() + 34, legendY), relativeLegend);
    // The second sample starts 24 pixels after the end of the first legend text.
    const double second = area.left() + 34 + metrics.horizontalAdvance(relativeLegend) + 24;
    painter.setPen(QPen(Qt::black, 2.2));
    painter.drawLine(QPointF(second, legendY - 4), QPointF(second + 28, legendY - 4));
    painter.drawText(QPointF(second + 34, legendY), "2, 3 and 5 Gy where reached");
    // Painting must end before the image is encoded, so that every stroke is in it.
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is written into the byte array through an in-memory QBuffer, not to a file.
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace velmora::rdsr
