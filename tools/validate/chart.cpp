// Drawing of a chart with QPainter.
#include "tools/validate/chart.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::validate {

namespace {

// Starts empty (low +inf, high -inf). take ignores NaN and infinite values, so a non-finite point
// or error bar never stretches an axis.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void take(double v) {
        if (!std::isfinite(v)) return;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // True while nothing finite was taken, since +inf <= -inf is false.
    bool empty() const { return !(low <= high); }
};

// The axis from the data range widened by a margin and out to whole ticks.
struct Axis {
    double low = 0, high = 1, step = 0.2;
};

// An empty range becomes 0..1, and a flat one is padded by 5% of |low| (at least 1e-3). A 4%
// margin is added on each side, and the ends are snapped outward to whole steps. Example: all y =
// 1.0 gives 0.95..1.05, then 0.946..1.054; step 0.02 gives an axis of 0.94..1.06.
Axis makeAxis(Range range, int targetTicks) {
    if (range.empty()) range = {0, 1};
    if (range.high - range.low < 1e-12) {
        const double pad = std::max(std::fabs(range.low) * 0.05, 1e-3);
        range.low -= pad;
        range.high += pad;
    }
    const double margin = 0.04 * (range.high - range.low);
    Axis axis;
    axis.step = niceTickStep(range.high - range.low + 2 * margin, targetTicks);
    axis.low = std::floor((range.low - margin) / axis.step) * axis.step;
    axis.high = std::ceil((range.high + margin) / axis.step) * axis.step;
    return axis;
}

QString tickText(double value, double step) {
    // Decimals from the step: 0.02 gives 2 and 5 gives 0. The 1e-9 keeps a step of exactly 0.1 at
    // 1 decimal instead of 2.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A tick reached by repeated addition can land just off zero; snapping it to 0 avoids a
    // printed "-0.00".
    if (std::fabs(value) < step * 1e-6) value = 0;
    return QString::number(value, 'f', decimals);
}

// Open markers get a white fill, so lines beneath do not show through. Marker::none draws nothing.
// The brush is reset afterwards, so later rectangles stay unfilled.
void drawMarker(QPainter& painter, Marker marker, QPointF at, const QColor& colour, double size) {
    const double r = size / 2;
    painter.setPen(QPen(colour, 1.6));
    const bool filled = marker == Marker::filledCircle || marker == Marker::filledSquare ||
                        marker == Marker::filledTriangle;
    painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::white));
    switch (marker) {
        case Marker::none: break;
        case Marker::filledCircle:
        case Marker::openCircle: painter.drawEllipse(at, r, r); break;
        case Marker::filledSquare:
        case Marker::openSquare: painter.drawRect(QRectF(at.x() - r, at.y() - r, size, size)); break;
        case Marker::filledTriangle: {
            QPainterPath path;
            path.moveTo(at.x(), at.y() - r * 1.15);
            path.lineTo(at.x() + r * 1.1, at.y() + r * 0.8);
            path.lineTo(at.x() - r * 1.1, at.y() + r * 0.8);
            path.closeSubpath();
            painter.drawPath(path);
            break;
        }
        case Marker::cross:
            painter.drawLine(QPointF(at.x() - r, at.y() - r), QPointF(at.x() + r, at.y() + r));
            painter.drawLine(QPointF(at.x() - r, at.y() + r), QPointF(at.x() + r, at.y() - r));
            break;
    }
    painter.setBrush(Qt::NoBrush);
}

}  // namespace

// A non-positive or NaN span gives 1. Otherwise it returns the smallest of 1, 2, 5 and 10 times a
// power of ten that is at least span/targetTicks. For example, 0.108/8 = 0.0135 gives 0.02.
double niceTickStep(double span, int targetTicks) {
    if (!(span > 0)) return 1;
    const double raw = span / std::max(1, targetTicks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw * (1 - 1e-9)) return factor * power;
    }
    return 10 * power;
}

// Draw order: title, then band, grid and reference line clipped to the plot area. Next come the
// frame, ticks and labels unclipped, then series lines, then error bars and markers, and the
// legend last.
QImage renderChart(const Chart& chart) {
    QImage image(chart.width, chart.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);

    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    QFont titleFont = font;
    titleFont.setPixelSize(19);
    titleFont.setBold(true);

    // Error-bar ends count, so every bar fits inside the y axis.
    Range xs, ys;
    for (const ChartSeries& s : chart.series) {
        for (const ChartPoint& p : s.points) {
            xs.take(p.x);
            ys.take(p.y - p.error);
            ys.take(p.y + p.error);
        }
    }
    if (chart.bandLow < chart.bandHigh) {
        ys.take(chart.bandLow);
        ys.take(chart.bandHigh);
    }
    if (chart.referenceLine) ys.take(chart.referenceY);
    const Axis xAxis = makeAxis(xs, 10);
    const Axis yAxis = makeAxis(ys, 8);

    // The legend stands right of the plot, where it hides no point.
    std::vector<const ChartSeries*> listed;
    for (const ChartSeries& s : chart.series) {
        if (!s.name.isEmpty()) listed.push_back(&s);
    }
    int legendTextWidth = 0;
    for (const ChartSeries* s : listed) legendTextWidth = std::max(legendTextWidth, metrics.horizontalAdvance(s->name));
    // The 58 px hold the sample line (x 8 to 44), the marker at 26 and the gap before the text at
    // 52.
    const int legendWidth = listed.empty() ? 0 : legendTextWidth + 58;

    const int titleHeight = 34 + (chart.subtitle.isEmpty() ? 0 : metrics.height() + 4);
    const int left = 90, right = 24 + (listed.empty() ? 0 : legendWidth + 16), bottom = 64;
    const QRectF area(left, titleHeight + 10, chart.width - left - right, chart.height - titleHeight - 10 - bottom);
    // makeAxis never returns a zero span, so these mappings never divide by zero.
    const auto xOf = [&](double x) { return area.left() + area.width() * (x - xAxis.low) / (xAxis.high - xAxis.low); };
    const auto yOf = [&](double y) {
        return area.bottom() - area.height() * (y - yAxis.low) / (yAxis.high - yAxis.low);
    };

    // Title.
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, 8, chart.width, 28), Qt::AlignHCenter | Qt::AlignVCenter, chart.title);
    painter.setFont(font);
    if (!chart.subtitle.isEmpty()) {
        painter.setPen(QColor(70, 70, 70));
        painter.drawText(QRectF(0, 36, chart.width, metrics.height()), Qt::AlignHCenter, chart.subtitle);
    }

    // Band, grid, ticks.
    painter.setClipRect(area);
    if (chart.bandLow < chart.bandHigh) {
        painter.fillRect(QRectF(QPointF(area.left(), yOf(chart.bandHigh)), QPointF(area.right(), yOf(chart.bandLow))),
                         QColor(226, 240, 226));
    }
    painter.setPen(QPen(QColor(222, 222, 222), 1));
    // The step*1e-6 slack keeps float drift in x from skipping the last grid line.
    for (double x = xAxis.low; x <= xAxis.high + xAxis.step * 1e-6; x += xAxis.step) {
        painter.drawLine(QPointF(xOf(x), area.top()), QPointF(xOf(x), area.bottom()));
    }
    for (double y = yAxis.low; y <= yAxis.high + yAxis.step * 1e-6; y += yAxis.step) {
        painter.drawLine(QPointF(area.left(), yOf(y)), QPointF(area.right(), yOf(y)));
    }
    if (chart.referenceLine) {
        painter.setPen(QPen(QColor(60, 60, 60), 1.2));
        painter.drawLine(QPointF(area.left(), yOf(chart.referenceY)), QPointF(area.right(), yOf(chart.referenceY)));
    }
    // Unclipped, so the frame and the tick labels outside the plot area are drawn.
    painter.setClipping(false);
    painter.setPen(QPen(Qt::black, 1.2));
    painter.drawRect(area);
    for (double x = xAxis.low; x <= xAxis.high + xAxis.step * 1e-6; x += xAxis.step) {
        const QString text = tickText(x, xAxis.step);
        painter.drawLine(QPointF(xOf(x), area.bottom()), QPointF(xOf(x), area.bottom() + 5));
        painter.drawText(QPointF(xOf(x) - metrics.horizontalAdvance(text) / 2.0, area.bottom() + 8 + metrics.ascent()),
                         text);
    }
    for (double y = yAxis.low; y <= yAxis.high + yAxis.step * 1e-6; y += yAxis.step) {
        const QString text = tickText(y, yAxis.step);
        painter.drawLine(QPointF(area.left() - 5, yOf(y)), QPointF(area.left(), yOf(y)));
        painter.drawText(QPointF(area.left() - 9 - metrics.horizontalAdvance(text), yOf(y) + metrics.ascent() / 2.0 - 2),
                         text);
    }
    painter.drawText(QRectF(area.left(), chart.height - metrics.height() - 10, area.width(), metrics.height()),
                     Qt::AlignHCenter, chart.xLabel);
    painter.save();
    // The y label is drawn in coordinates rotated a quarter turn about a point 18 px from the
    // left, centred on the plot height.
    painter.translate(18, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -metrics.ascent(), area.height(), metrics.height() + 4),
                     Qt::AlignHCenter, chart.yLabel);
    painter.restore();

    // Series: lines first, then error bars and markers on top.
    painter.setClipRect(area.adjusted(-8, -8, 8, 8));
    for (const ChartSeries& s : chart.series) {
        // Points are joined in their stored order, not sorted by x; a single point has no line.
        if (!s.line || s.points.size() < 2) continue;
        QPainterPath path;
        path.moveTo(xOf(s.points[0].x), yOf(s.points[0].y));
        for (std::size_t i = 1; i < s.points.size(); ++i) path.lineTo(xOf(s.points[i].x), yOf(s.points[i].y));
        painter.setPen(QPen(s.colour, 1.6, s.lineStyle));
        painter.drawPath(path);
    }
    for (const ChartSeries& s : chart.series) {
        for (const ChartPoint& p : s.points) {
            if (p.error > 0) {
                const double x = xOf(p.x);
                painter.setPen(QPen(s.colour, 1.4));
                painter.drawLine(QPointF(x, yOf(p.y - p.error)), QPointF(x, yOf(p.y + p.error)));
                painter.drawLine(QPointF(x - 4, yOf(p.y - p.error)), QPointF(x + 4, yOf(p.y - p.error)));
                painter.drawLine(QPointF(x - 4, yOf(p.y + p.error)), QPointF(x + 4, yOf(p.y + p.error)));
            }
            drawMarker(painter, s.marker, QPointF(xOf(p.x), yOf(p.y)), s.colour, 8);
        }
    }
    painter.setClipping(false);

    if (!listed.empty()) {
        const double rowHeight = metrics.height() + 4;
        // One row per named series plus 10 px of padding, top-aligned with the plot area.
        const QRectF box(area.right() + 16, area.top(), legendWidth, rowHeight * static_cast<double>(listed.size()) + 10);
        painter.setPen(QPen(QColor(150, 150, 150), 1));
        painter.drawRect(box);
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const ChartSeries& s = *listed[i];
            const double y = box.top() + 5 + rowHeight * (static_cast<double>(i) + 0.5);
            if (s.line) {
                painter.setPen(QPen(s.colour, 1.6, s.lineStyle));
                painter.drawLine(QPointF(box.left() + 8, y), QPointF(box.left() + 44, y));
            }
            drawMarker(painter, s.marker, QPointF(box.left() + 26, y), s.colour, 8);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(box.left() + 52, y + metrics.ascent() / 2.0 - 2), s.name);
        }
    }
    painter.end();
    return image;
}

}  // namespace velmora::validate
