// Drawing sweep.png with QPainter.
#include "tools/sweep/sweep_plot.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace velmora::sweep {

namespace {

// Layout in pixels. The image is 2 * 16 + 3 * 430 = 1322 wide. Each beam adds a row of 26 + 290
// below a 126-pixel header.
constexpr int kPanelWidth = 430;
constexpr int kPanelHeight = 290;
constexpr int kColumns = 3;
constexpr int kMargin = 16;
constexpr int kHeaderHeight = 126;
constexpr int kRowTitleHeight = 26;

// Colour-blind-safe palette (Okabe and Ito), repeated beyond eight curves.
const QColor kPalette[] = {QColor(0, 114, 178),  QColor(213, 94, 0),   QColor(0, 158, 115),  QColor(204, 121, 167),
                           QColor(230, 159, 0),  QColor(86, 180, 233), QColor(90, 90, 90),   QColor(240, 228, 66)};
// Line styles tell apart curves that differ only on the other geometry axes.
const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};

// Colours repeat after eight indices and styles after five, so larger axes reuse them.
QColor colourOf(int i) { return kPalette[i % 8]; }
Qt::PenStyle styleOf(int i) { return kStyles[i % 5]; }

// x, y and error are parallel arrays, one entry per point.
struct Series {
    QColor colour;
    Qt::PenStyle style = Qt::SolidLine;
    std::vector<double> x, y, error;
};

// Starts inverted (low = +inf, high = -inf), so the range reads as empty until the first add. Any
// NaN bound also reads as empty.
struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return !(low <= high); }
};

// A step of 1, 2 or 5 times a power of ten giving four to eight ticks.
double tickStep(double span) {
    const double raw = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10 * power;
}

QString tickText(double value, double step) {
    // Shows as many decimals as the step needs. A step of 0.005 gives ceil(2.3) = 3, and a step of
    // 10 gives 0. The 1e-9 stops a step of 0.1 from rounding up to 2 decimals.
    const int decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(value, 'f', decimals);
}

// Draws the title, then a plot area inset 58 px on the left for the y labels and below for the x
// ticks and label. The axes are scaled to every point including its error bar, and each series is
// drawn as a polyline with error bars.
void drawPanel(QPainter& painter, const QRectF& frame, const QString& title, const QString& xLabel,
               const std::vector<Series>& series, const QString& emptyMessage) {
    const QFontMetrics metrics(painter.font());
    painter.setPen(Qt::black);
    painter.drawText(QRectF(frame.left(), frame.top(), frame.width(), metrics.height() + 2), Qt::AlignHCenter,
                     title);
    const QRectF area(frame.left() + 58, frame.top() + metrics.height() + 8, frame.width() - 70,
                      frame.height() - 2 * metrics.height() - 26);

    // The y range includes each error bar's ends, so no bar is cut off.
    Range xs, ys;
    for (const Series& s : series) {
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            xs.add(s.x[i]);
            ys.add(s.y[i] - s.error[i]);
            ys.add(s.y[i] + s.error[i]);
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    // With no points there is no range to scale to, so only the frame and the message are drawn.
    if (xs.empty()) {
        painter.drawRect(area);
        painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, emptyMessage);
        return;
    }
    // A single x value would make the x range zero, so it is widened by 1 on each side.
    if (xs.high - xs.low < 1e-9) {
        xs.low -= 1;
        xs.high += 1;
    }
    const double xPad = 0.04 * (xs.high - xs.low);
    xs.low -= xPad;
    xs.high += xPad;
    double ySpan = ys.high - ys.low;
    // A y span below 0.01 is widened to 0.01 about its middle. Flat curves such as factors all
    // near 1 then stay visually flat, and the y scale never divides by zero.
    if (ySpan < 0.01) {
        const double mid = 0.5 * (ys.high + ys.low);
        ys.low = mid - 0.005;
        ys.high = mid + 0.005;
        ySpan = 0.01;
    }
    ys.low -= 0.06 * ySpan;
    ys.high += 0.06 * ySpan;
    // y is flipped because image y grows downward.
    const auto xOf = [&](double x) { return area.left() + area.width() * (x - xs.low) / (xs.high - xs.low); };
    const auto yOf = [&](double y) { return area.bottom() - area.height() * (y - ys.low) / (ys.high - ys.low); };

    // Grid, ticks and labels.
    const double xStep = tickStep(xs.high - xs.low), yStep = tickStep(ys.high - ys.low);
    // Ticks start at the first multiple of the step at or above the low end. The small tolerance
    // keeps the last tick despite accumulated rounding.
    for (double x = std::ceil(xs.low / xStep) * xStep; x <= xs.high + 1e-9; x += xStep) {
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        painter.drawLine(QPointF(xOf(x), area.top()), QPointF(xOf(x), area.bottom()));
        painter.setPen(Qt::black);
        const QString text = tickText(x, xStep);
        painter.drawText(QPointF(xOf(x) - metrics.horizontalAdvance(text) / 2.0, area.bottom() + metrics.ascent() + 3),
                         text);
    }
    for (double y = std::ceil(ys.low / yStep) * yStep; y <= ys.high + 1e-12; y += yStep) {
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        painter.drawLine(QPointF(area.left(), yOf(y)), QPointF(area.right(), yOf(y)));
        painter.setPen(Qt::black);
        const QString text = tickText(y, yStep);
        painter.drawText(QPointF(area.left() - metrics.horizontalAdvance(text) - 5, yOf(y) + metrics.ascent() / 2.0 - 1),
                         text);
    }
    painter.drawText(QRectF(area.left(), area.bottom() + metrics.height() + 4, area.width(), metrics.height() + 2),
                     Qt::AlignHCenter, xLabel);

    // Clipping confines the curves to the area. restore() drops the clip, the antialiasing and the
    // pen before the frame is drawn.
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Series& s : series) {
        // Points are joined in x order, not row order. On the middle panel the x is mass per area,
        // which need not grow with the support's index.
        std::vector<std::size_t> order(s.x.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s.x[a] < s.x[b]; });
        QPainterPath path;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const QPointF p(xOf(s.x[order[k]]), yOf(s.y[order[k]]));
            if (k == 0) {
                path.moveTo(p);
            } else {
                path.lineTo(p);
            }
        }
        // The polyline takes the series' style. The error bars, with their 3 px caps and a 2.6 px
        // dot, are always solid.
        painter.setPen(QPen(s.colour, 1.6, s.style));
        painter.drawPath(path);
        painter.setPen(QPen(s.colour, 1.2));
        painter.setBrush(s.colour);
        for (std::size_t i = 0; i < s.x.size(); ++i) {
            const double x = xOf(s.x[i]), top = yOf(s.y[i] + s.error[i]), bottom = yOf(s.y[i] - s.error[i]);
            painter.drawLine(QPointF(x, top), QPointF(x, bottom));
            painter.drawLine(QPointF(x - 3, top), QPointF(x + 3, top));
            painter.drawLine(QPointF(x - 3, bottom), QPointF(x + 3, bottom));
            painter.drawEllipse(QPointF(x, yOf(s.y[i])), 2.6, 2.6);
        }
        // The brush is reset so that the next series' path is not filled.
        painter.setBrush(Qt::NoBrush);
    }
    painter.restore();
    painter.setPen(QPen(Qt::black, 1));
    // The frame is drawn last so that it sits over the clipped curves.
    painter.drawRect(area);
}

// The anode angle and ripple are named only when their axes vary. HVL1 is shown in Al with 2
// decimals and in Cu with 3.
QString beamTitle(const SweepPlan& plan, const PlannedBeam& beam) {
    const SweepFile& f = plan.file;
    const xtubex::BeamSettings& s = beam.settings;
    QString title = QString("%1 kV, %2 mm Al, %3 mm Cu")
                        .arg(QString::fromStdString(numberText(s.tubeVoltageKV)),
                             QString::fromStdString(numberText(s.aluminiumMm)),
                             QString::fromStdString(numberText(s.copperMm)));
    if (f.anodeAngleDeg.size() > 1) title += QString(", anode %1 deg").arg(s.anodeAngleDeg);
    if (f.ripplePercent.size() > 1) title += QString(", ripple %1 %").arg(s.ripplePercent);
    return title + QString("   (HVL1 %1 mm Al, %2 mm Cu)")
                       .arg(beam.quality.hvl1MmAl, 0, 'f', 2)
                       .arg(beam.quality.hvl1MmCu, 0, 'f', 3);
}

// The geometry axes other than angle and couch (or support), as one index, and its label.
int otherGeometry(const SweepPlan& plan, const SweepPoint& point) {
    // Mixed radix over fid, fsd, field, phantom material, width, thickness and dose-to. Points
    // that differ only in angle, couch or support get the same index and so fall on one curve.
    // Example: two FSD values and everything else single gives indices 0 and 1.
    int index = 0;
    for (const AxisId id : {kFid, kFsd, kFieldSide, kPhantomMaterial, kPhantomWidth, kPhantomThickness, kDoseTo}) {
        index = index * static_cast<int>(axisOf(plan.file, id).size()) + point.at[id];
    }
    return index;
}

// Names only the axes with more than one value, so the label is empty when none of them vary.
QString otherGeometryLabel(const SweepPlan& plan, const SweepPoint& point) {
    const SweepFile& f = plan.file;
    QStringList parts;
    if (f.fidCm.size() > 1) parts << QString("FID %1 cm").arg(point.fidCm);
    if (f.fsdCm.size() > 1) parts << QString("FSD %1 cm").arg(point.fsdCm);
    if (f.fieldSideCm.size() > 1) {
        parts << QString("field %1 cm%2")
                     .arg(QString::fromStdString(numberText(f.fieldSideCm.values[point.at[kFieldSide]])),
                          f.fieldAtSurface ? " at the skin" : " at the FID");
    }
    if (f.phantomMaterial.size() > 1) parts << QString::fromStdString(point.phantom.material);
    if (f.phantomWidthCm.size() > 1) parts << QString("width %1 cm").arg(point.phantom.widthCm);
    if (f.phantomThicknessCm.size() > 1) parts << QString("thickness %1 cm").arg(point.phantom.thicknessCm);
    if (f.doseTo.size() > 1) parts << QString("dose to %1").arg(doseToName(point.phantom.doseTo));
    return parts.join(", ");
}

// The patient support of a point: its index on the couch or support axis, and
// its place on the k_patient_support panel's x axis (the couch's thickness, or
// the stack's mass per area, g/cm2).
int supportOf(const SweepPlan& plan, const SweepPoint& point) {
    // The index on the support axis for layered sweeps, otherwise on the couch axis. It picks the
    // curve's colour.
    return plan.file.layered ? point.at[kSupport] : point.at[kCouch];
}

// The sum of density times thickness over the point's support layers, such as 0.5 cm at 1.2 g/cm3
// giving 0.6 g/cm2. For layered points it relies on point.geometry, which planSweep sets.
double supportAbscissa(const SweepPlan& plan, const SweepPoint& point) {
    if (!plan.file.layered) return point.couchCm;
    double mass = 0;
    for (const Layer& layer : plan.geometries[static_cast<std::size_t>(point.geometry)]->supports()) {
        mass += layer.densityGPerCm3 * layer.thicknessCm;
    }
    return mass;
}

// A legend entry: a short line in `colour` and `style`, then the text; returns the x after it.
double legendEntry(QPainter& painter, double x, double y, const QColor& colour, Qt::PenStyle style,
                   const QString& text) {
    // The sample line sits a third of the ascent above the baseline and the text starts 31 px in.
    // Entries do not wrap; each continues to the right of the one before.
    const QFontMetrics metrics(painter.font());
    painter.setPen(QPen(colour, 2, style));
    painter.drawLine(QPointF(x, y - metrics.ascent() / 3.0), QPointF(x + 26, y - metrics.ascent() / 3.0));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 31, y), text);
    return x + 31 + metrics.horizontalAdvance(text) + 16;
}

}  // namespace

// Draws a header with the legends, then one row per beam of three panels. k_incidence against
// angle is on the left, k_patient_support against the support's size in the middle, and dose per
// air kerma against angle on the right.
QImage renderSweepPlot(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
    const SweepFile& f = plan.file;
    const int beams = static_cast<int>(plan.beams.size());
    // Example: two beams give 126 + 2 * 316 + 16 = 774 pixels of height.
    const int width = 2 * kMargin + kColumns * kPanelWidth;
    const int height = kHeaderHeight + beams * (kRowTitleHeight + kPanelHeight) + kMargin;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetrics metrics(font);

    // Header: what is plotted, then the legends.
    QFont bold = font;
    bold.setBold(true);
    bold.setPixelSize(15);
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(kMargin, kMargin + 14),
                     QString::fromStdString(f.name) + QString(": correction factors at the centre of the field"));
    painter.setFont(font);
    // Relies on the plan having at least one point. Its FID and FSD are quoted only when those
    // axes hold a single value.
    const SweepPoint& first = plan.points.front();
    painter.drawText(QPointF(kMargin, kMargin + 34),
                     QString("Surface layer %1 cm, %2 estimator; FID %3 cm, FSD %4 cm (focus to skin); error bars: "
                             "one standard error; dose per Gy of air kerma free in air at the skin.")
                         .arg(f.run.surfaceLayerCm)
                         .arg(estimatorName(f.run.estimator))
                         .arg(f.fidCm.size() > 1 ? QString("varies") : QString::number(first.fidCm))
                         .arg(f.fsdCm.size() > 1 ? QString("varies") : QString::number(first.fsdCm)));
    double x = kMargin;
    const double couchLegendY = kMargin + 58, angleLegendY = kMargin + 78, styleLegendY = kMargin + 98;
    const QString couchTitle = f.layered ? "Colour = support (left and right panels):"
                                         : "Colour = couch, water-equivalent (left and right panels):";
    painter.drawText(QPointF(x, couchLegendY), couchTitle);
    x += metrics.horizontalAdvance(couchTitle) + 12;
    // Colours are assigned by index on the couch or support axis, the same
    // colourOf(supportOf(...)) the left and right curves use.
    const Axis& supports = f.layered ? f.support : f.couchCm;
    for (std::size_t c = 0; c < supports.size(); ++c) {
        x = legendEntry(painter, x, couchLegendY, colourOf(static_cast<int>(c)), Qt::SolidLine,
                        f.layered ? QString::fromStdString(supports.labels[c])
                                  : QString::fromStdString(numberText(supports.values[c])) + " cm");
    }
    x = kMargin;
    const QString angleTitle = "Colour = incidence angle (middle panels):";
    painter.drawText(QPointF(x, angleLegendY), angleTitle);
    x += metrics.horizontalAdvance(angleTitle) + 12;
    for (std::size_t a = 0; a < f.incidenceDeg.size(); ++a) {
        x = legendEntry(painter, x, angleLegendY, colourOf(static_cast<int>(a)), Qt::SolidLine,
                        QString::fromStdString(numberText(f.incidenceDeg.values[a])) + " deg");
    }
    // Collects one label per distinct other-geometry index. The line-style legend appears only
    // when there are at least two of them.
    std::map<int, QString> geometryLabels;
    for (const SweepPoint& point : plan.points) geometryLabels[otherGeometry(plan, point)] = otherGeometryLabel(plan, point);
    if (geometryLabels.size() > 1) {
        x = kMargin;
        painter.drawText(QPointF(x, styleLegendY), "Line style:");
        x += metrics.horizontalAdvance("Line style:") + 12;
        for (const auto& [index, label] : geometryLabels) {
            x = legendEntry(painter, x, styleLegendY, Qt::black, styleOf(index), label);
        }
    }

    // Shown in a panel when none of the beam's rows carry that factor.
    const QString noCouchZero = f.layered ? "k_patient_support needs \"none\" among geometry.support"
                                          : "k_patient_support needs 0 among couch_cm";
    const QString noAngleZero = "k_incidence needs 0 among incidence_deg";
    for (int b = 0; b < beams; ++b) {
        const double top = kHeaderHeight + b * (kRowTitleHeight + kPanelHeight);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(kMargin, top + 18), beamTitle(plan, plan.beams[b]));
        painter.setFont(font);
        painter.setPen(QPen(QColor(180, 180, 180), 1));
        painter.drawLine(QPointF(kMargin, top + 2), QPointF(width - kMargin, top + 2));

        // Curves keyed by (other geometry, couch) or (other geometry, angle).
        std::map<std::pair<int, int>, Series> byCouch, bySupport, byDose;
        // Only rows of this beam are used. Curves are keyed by (other geometry, support index) on
        // the left and right panels and by (other geometry, angle index) on the middle panel.
        for (const SweepRow& row : rows) {
            const SweepPoint& p = *row.point;
            if (p.beam != b) continue;
            const int g = otherGeometry(plan, p);
            const int support = supportOf(plan, p);
            // Each k_incidence curve runs along the angle for one support, coloured by that
            // support.
            if (row.kIncidence) {
                Series& s = byCouch[{g, support}];
                s.colour = colourOf(support);
                s.style = styleOf(g);
                s.x.push_back(p.incidenceDeg);
                s.y.push_back(row.kIncidence->value);
                s.error.push_back(row.kIncidence->standardError);
            }
            // Each k_patient_support curve runs along the support's size for one angle, coloured
            // by the angle's index.
            if (row.kPatientSupport) {
                Series& s = bySupport[{g, p.at[kIncidence]}];
                s.colour = colourOf(p.at[kIncidence]);
                s.style = styleOf(g);
                s.x.push_back(supportAbscissa(plan, p));
                s.y.push_back(row.kPatientSupport->value);
                s.error.push_back(row.kPatientSupport->standardError);
            }
            // Every row has a dose per air kerma, so the right panel gets a point for each row of
            // the beam.
            Series& d = byDose[{g, support}];
            d.colour = colourOf(support);
            d.style = styleOf(g);
            d.x.push_back(p.incidenceDeg);
            d.y.push_back(row.dosePerAirKerma.value);
            d.error.push_back(row.dosePerAirKerma.standardError);
        }
        // Turns a map of curves into a list in key order, which is the order they are drawn.
        const auto values = [](const std::map<std::pair<int, int>, Series>& map) {
            std::vector<Series> list;
            for (const auto& [key, series] : map) list.push_back(series);
            return list;
        };
        const double panelTop = top + kRowTitleHeight;
        // Left, middle and right panels sit side by side in the beam's row.
        drawPanel(painter, QRectF(kMargin, panelTop, kPanelWidth, kPanelHeight),
                  "k_incidence (dose at the angle / dose at 0 deg)", "incidence angle (deg)", values(byCouch),
                  noAngleZero);
        drawPanel(painter, QRectF(kMargin + kPanelWidth, panelTop, kPanelWidth, kPanelHeight),
                  f.layered ? "k_patient_support (dose with support / without)"
                            : "k_patient_support (dose with couch / without)",
                  f.layered ? "support mass per area (g/cm2)" : "couch thickness (cm water)", values(bySupport),
                  noCouchZero);
        drawPanel(painter, QRectF(kMargin + 2 * kPanelWidth, panelTop, kPanelWidth, kPanelHeight),
                  "dose_per_air_kerma (surface dose / skin air kerma)", "incidence angle (deg)", values(byDose), "");
    }
    // Painting is ended before the image is returned.
    painter.end();
    return image;
}

// Encodes the rendered image as PNG into an in-memory buffer and returns its bytes as a string.
std::string sweepPlotPng(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
    const QImage image = renderSweepPlot(plan, rows);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace velmora::sweep
