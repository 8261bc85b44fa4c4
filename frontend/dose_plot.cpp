/*
 * Turns a result grid into pixel images: the dose map coloured in eleven bands, the colour legend
 * and the central-row profile curves, and frames them with guides, axis labels, limit boxes and
 * titles as stand-alone figures. Inside a drawing area, positions given in window twips become
 * pixels through twipsToPixels; outside it, ui::px places them relative to each area's frame, so a
 * figure keeps the window's layout. Callers make a blank image, draw into it with drawDoseMap,
 * drawLegend or drawProfiles, then hand it to a render function. renderSummaryFigure runs that
 * whole chain and stacks the map figure above the profile figure.
 */
#include "frontend/dose_plot.h"

#include <QFontMetrics>
#include <QCoreApplication>
#include <QPainter>
#include <QPen>
#include <cmath>

#include "formats/number_patterns.h"
#include "frontend/ui_common.h"

namespace velmora::plot {

namespace {

// Map and legend colours of bands 1 ... 11. The lowest band differs in blue:
// 220 on the map, 200 in the legend.
constexpr std::array<std::array<int, 3>, kBandCount> kMapColours = {{{255, 0, 255},
                                                                     {255, 0, 0},
                                                                     {255, 192, 0},
                                                                     {255, 255, 0},
                                                                     {146, 208, 80},
                                                                     {0, 176, 80},
                                                                     {0, 176, 240},
                                                                     {0, 112, 192},
                                                                     {112, 48, 160},
                                                                     {126, 126, 126},
                                                                     {200, 200, 220}}};

// Divisor used by twipsToPixels and profilePixel, so the area drawings fix 15 twips to the pixel
// whatever the screen.
constexpr double kTwipsPerPixel = 15.0;
// Profile y scale: 100 units (1.0 Gy) lie (150 - 100) * 20.5 / 15 = 68.33 pixels below the top.
constexpr double kProfileTwipsPerUnitY = 20.5;
constexpr double kProfileTopUnit = 150.0;
// Ten legend units make one band, 355.9091 twips; eleven bands span 3915 twips, which is 261
// pixels, kLegendHeight.
constexpr double kLegendTwipsPerUnitY = 35.59091;
constexpr double kLegendTwipsPerBand = 10 * kLegendTwipsPerUnitY;

// Where the window puts the drawing areas' frames, in twips: the exported
// figures arrange labels, legend and limits as the window does.
constexpr int kMapFrameLeft = 4080;
// Origin of the map figure's at(): window twips (4080, 600) land on the map frame's top-left
// corner.
constexpr int kMapFrameTop = 600;
// The profile figure's at() measures from (4080, 7200), the profile frame's top-left in the
// window.
constexpr int kProfileFrameTop = 7200;
constexpr int kAreaBorder = 2;  // pixels of the sunken frame around each area

// A fixed label: window position in twips, ASCII text and font size in points.
struct PlacedText {
    int leftTwips;
    int topTwips;
    const char* text;
    double pointSize;
};

// Axis labels around the map, placed in window twips.
constexpr std::array<PlacedText, 10> kMapAxisLabels = {{{6960, 120, "Y", 18},
                                                       {10320, 3480, "X", 18},
                                                       {3600, 1920, "10", 18},
                                                       {3840, 3480, "0", 18},
                                                       {3480, 4920, "-10", 18},
                                                       {3600, 5280, "cm", 14.25},
                                                       {5280, 6720, "-10", 18},
                                                       {7080, 6720, "0", 18},
                                                       {8400, 6720, "10", 18},
                                                       {8880, 6780, "cm", 14.25}}};

// Right of the profile area: the unit at its top, then 1.0, 0.5 and 0 level with their guides.
constexpr std::array<PlacedText, 4> kProfileAxisLabels = {{{10320, 7200, "Gy", 18},
                                                           {10320, 8160, "1.0", 18},
                                                           {10320, 9120, "0.5", 18},
                                                           {10320, 10200, "0", 18}}};

// The text is placed by its top-left corner inside a 400 x 60 pixel box, left and top aligned.
void drawTextAt(QPainter& painter, QPoint topLeft, const QString& text, const QFont& font,
                const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(topLeft, QSize(400, 60)), Qt::AlignLeft | Qt::AlignTop, text);
}

// Each fill covers the previous one except one edge line, so this order leaves grey 105 then 64 on
// the top and left and grey 160 then 227 on the bottom and right: a two-pixel sunken edge.
void drawAreaFrame(QPainter& painter, const QRect& outer) {
    painter.fillRect(outer, QColor(160, 160, 160));
    painter.fillRect(outer.adjusted(0, 0, -1, -1), QColor(105, 105, 105));
    painter.fillRect(outer.adjusted(1, 1, -1, -1), QColor(227, 227, 227));
    painter.fillRect(outer.adjusted(1, 1, -2, -2), QColor(64, 64, 64));
}

QFont titleFont() { return ui::namedFont(QStringLiteral("ＭＳ Ｐゴシック"), 11.25); }

// Six pixels of top margin plus 20 pixels a line, the same step drawTitleLines uses; no lines
// gives 6.
int titleHeight(const QStringList& lines) { return 6 + 20 * static_cast<int>(lines.size()); }

// A title line comes partly from the result file's header, which can be as
// long as the file: it widens a figure at most this far and is cut with an
// ellipsis beyond.
constexpr int kMaxTitleWidth = 1600;
constexpr int kMaxTitleCharacters = 400;

// Wide enough for the layout and for the longest title line, within bounds.
int figureWidth(int layoutWidth, const QStringList& titleLines) {
    // Measured with the same font drawTitleLines paints with, so the width found is the width
    // drawn.
    const QFontMetrics metrics(titleFont());
    int width = layoutWidth;
    for (const QString& line : titleLines) {
        // The text plus 24 pixels, which covers the 10-pixel margins drawTitleLines leaves on both
        // sides. Example: layout 700 and a line needing 2000 give 1600; a line needing 500 leaves
        // 700.
        const int wanted = metrics.horizontalAdvance(line.left(kMaxTitleCharacters)) + 24;
        width = std::max(width, std::min(wanted, kMaxTitleWidth));
    }
    return width;
}

void drawTitleLines(QPainter& painter, const QStringList& lines, int left, int top) {
    painter.setFont(titleFont());
    painter.setPen(Qt::black);
    // Lines get the figure's width less the left margin on both sides, and anything longer ends in
    // an ellipsis.
    const int width = painter.device()->width() - 2 * left;
    const QFontMetrics metrics(painter.font());
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = metrics.elidedText(lines[i].left(kMaxTitleCharacters), Qt::ElideRight, width);
        painter.drawText(QRect(left, top + i * 20, width, 20), Qt::AlignLeft | Qt::AlignTop, line);
    }
}

}  // namespace

BandLimits bandLimitsFor(double bandMax, double bandMin) {
    // Example: bandMax 10, bandMin 0 give step 1 and limits 10, 9, 8, ... 0.
    const double bandStep = (bandMax - bandMin) / 10;
    BandLimits limits{};
    limits[0] = bandMax;
    // k counts bands 1-based: band 2 gets bandMin + 9 steps and band 11 gets bandMin itself; band
    // 1 is set from bandMax.
    for (int k = 2; k <= kBandCount; ++k) limits[k - 1] = bandMin + (kBandCount - k) * bandStep;
    return limits;
}

int bandIndex(double total, const BandLimits& limits) {
    for (int band = 0; band < kBandCount; ++band) {
        // Limits fall from band 1 downwards, so the first one reached is the highest band the dose
        // reaches. With limits 10, 9, ... 0 a total of 9.5 gives band 1 (0-based) and -0.2 gives
        // -1; a NaN total reaches none and also gives -1.
        if (total >= limits[band]) return band;
    }
    return -1;
}

QColor mapBandColour(int band) {
    // at() throws std::out_of_range for a band outside 0 ... 10, so the -1 from bandIndex must be
    // filtered out first.
    const auto& rgb = kMapColours.at(band);
    return QColor(rgb[0], rgb[1], rgb[2]);
}

QColor legendBandColour(int band) {
    // The lowest band drops the blue of its map colour from 220 to 200.
    if (band == kBandCount - 1) return QColor(200, 200, 200);
    return mapBandColour(band);
}

MapBin binUnderCursor(float x, float y) {
    // std::nearbyint in the default rounding mode rounds halves to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4.
    const auto roundHalfEven = [](double value) { return static_cast<int>(std::nearbyint(value)); };
    MapBin bin;
    // x 0.4 gives ix 0, the column no bin is loaded into.
    bin.ix = roundHalfEven(x);
    if (y > 0) {
        // (0, 0.5] lies on the pixel of y = 0, the mirrored central row.
        bin.iy = std::max(1, roundHalfEven(y));
    } else {
        // Below the axis the row is 1 - y: y -0.3 gives 1.3 and row 1; the far edge is capped at
        // kResultYBins.
        bin.iy = std::min(kResultYBins, roundHalfEven(1.0 - static_cast<double>(y)));
    }
    return bin;
}

// Rounds to the nearest pixel: 1025 twips gives 68.33 and pixel 68, 2050 gives 136.67 and pixel
// 137.
int twipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

QPointF profilePixel(double x, double y) {
    // x maps straight to the pixel column; y counts down from 150 at the top row. Example: y 50
    // (0.5 Gy) gives (150 - 50) * 20.5 / 15 = 136.67 pixels.
    return QPointF(x, (kProfileTopUnit - y) * kProfileTwipsPerUnitY / kTwipsPerPixel);
}

QImage blankImage(int width, int height, const QColor& background) {
    QImage image(width, height, QImage::Format_RGB32);
    // Format_RGB32 is the format drawDoseMap writes pixels into directly.
    image.fill(background);
    return image;
}

void drawDoseMap(QImage& map, const DoseGridView& grid, const BandLimits& limits) {
    map.fill(kPlotBackground);
    std::array<QRgb, kBandCount> colours{};
    // Band colours are turned into raw pixel values once rather than for every bin.
    for (int band = 0; band < kBandCount; ++band) colours[band] = mapBandColour(band).rgb();
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        for (int iy = 1; iy <= kResultYBins; ++iy) {
            const int band = bandIndex(grid.total(ix, iy), limits);
            if (band < 0) continue;
            // Only |y| is scored: the bin shows below the axis at y = iy and
            // mirrored above it at y = 1 - iy.
            const int rowBelow = iy + kMapYOrigin;
            const int rowAbove = 1 - iy + kMapYOrigin;
            // Writes into the scan lines directly, so the map must be a 32-bit image, as
            // blankImage makes, at least kResultXBins + 1 pixels wide and tall enough for rows 1 -
            // kResultYBins + 200 to kResultYBins + 200. Bin iy 1 fills rows 201 and 200.
            reinterpret_cast<QRgb*>(map.scanLine(rowBelow))[ix] = colours[band];
            reinterpret_cast<QRgb*>(map.scanLine(rowAbove))[ix] = colours[band];
        }
    }
}

void drawLegend(QImage& legend) {
    legend.fill(Qt::white);
    QPainter painter(&legend);
    for (int band = 0; band < kBandCount; ++band) {
        const int top = twipsToPixels(band * kLegendTwipsPerBand);
        // Each box ends where the next one starts, so rounding gives 24 or 23 pixel boxes without
        // gaps: band 0 covers 0 to 24, band 1 covers 24 to 47.
        const int bottom = twipsToPixels((band + 1) * kLegendTwipsPerBand);
        painter.fillRect(QRect(0, top, kLegendWidth, bottom - top), legendBandColour(band));
    }
}

void drawProfiles(QImage& profiles, const DoseGridView& grid, std::span<const double> standardErrors) {
    profiles.fill(kPlotBackground);
    QPainter painter(&profiles);
    const std::array<QColor, 3> colours = {kTotalColour, kPrimaryColour, kScatterColour};
    // Bands are drawn only when the span holds all three components; the default empty span skips
    // them.
    if (standardErrors.size() == 3 * static_cast<std::size_t>(kResultCellsPerComponent)) {
        // The bands first, so that every curve stays visible on them. Bin ix
        // of the central row has its error at (ix - 1) * 200 of its component.
        painter.setPen(Qt::NoPen);
        for (int component = 0; component < 3; ++component) {
            QPolygonF band;
            band.reserve(2 * kResultXBins);
            // Component blocks of kResultCellsPerComponent follow each other, and inside a block
            // column ix - 1 starts kResultYBins values in, so its first value is the central row.
            const auto error = [&](int ix) {
                return standardErrors[static_cast<std::size_t>(component) * kResultCellsPerComponent +
                                      static_cast<std::size_t>(ix - 1) * kResultYBins];
            };
            for (int ix = 1; ix <= kResultXBins; ++ix)
                band << profilePixel(ix, 100 * (grid.at(component, ix, 1) + error(ix)));
            // The lower edge runs back from right to left, so the polygon goes round the band
            // without crossing itself.
            for (int ix = kResultXBins; ix >= 1; --ix)
                band << profilePixel(ix, 100 * (grid.at(component, ix, 1) - error(ix)));
            QColor fill = colours[component];
            // Alpha 90 of 255 keeps the bands translucent, so where they overlap each one shows
            // through.
            fill.setAlpha(90);
            painter.setBrush(fill);
            painter.drawPolygon(band);
        }
        painter.setBrush(Qt::NoBrush);
    }
    for (int component = 0; component < 3; ++component) {
        // One unit is 0.01 Gy; the curve starts at x = 0 with the first bin's value.
        QPolygonF curve;
        curve.reserve(kResultXBins + 1);
        // Doses are given in Gy, and 100 times that gives 0.01 Gy units; the extra point at x 0
        // lets the curve reach the left edge, kResultXBins + 1 points in all.
        curve << profilePixel(0, 100 * grid.at(component, 1, 1));
        for (int ix = 1; ix <= kResultXBins; ++ix) {
            curve << profilePixel(ix, 100 * grid.at(component, ix, 1));
        }
        painter.setPen(QPen(colours[component], 2));
        painter.drawPolyline(curve);
    }
}

void paintMapGuides(QPainter& painter) {
    // 3000 twips is pixel 200, kMapYOrigin, and also the column of X = 0; 1500 and 4500 give
    // pixels 100 and 300, where the labels -10 and 10 sit.
    const int axis = twipsToPixels(3000);
    const int minus10 = twipsToPixels(1500);
    const int plus10 = twipsToPixels(4500);
    painter.setPen(QPen(kGuide, 1));
    for (int at : {minus10, plus10}) {
        painter.drawLine(0, at, kMapWidth - 1, at);
        painter.drawLine(at, 0, at, kMapHeight - 1);
    }
    // The axes are painted last, so where they cross the grey lines the light colour lies on top.
    painter.setPen(QPen(kLightGuide, 1));
    painter.drawLine(0, axis, kMapWidth - 1, axis);
    painter.drawLine(axis, 0, axis, kMapHeight - 1);
}

void paintProfileGuides(QPainter& painter) {
    painter.setPen(QPen(kGuide, 1));
    painter.drawLine(0, twipsToPixels(2050), kProfileWidth - 1, twipsToPixels(2050));
    // The X = -10 line starts at pixel 31 (461 twips) and not at the top, unlike the one at X =
    // 10.
    painter.drawLine(twipsToPixels(1500), twipsToPixels(461), twipsToPixels(1500),
                     kProfileHeight - 1);
    painter.drawLine(twipsToPixels(4500), 0, twipsToPixels(4500), kProfileHeight - 1);
    painter.setPen(QPen(kLightGuide, 1));
    painter.drawLine(0, twipsToPixels(1025), kProfileWidth - 1, twipsToPixels(1025));
    painter.drawLine(twipsToPixels(3000), 0, twipsToPixels(3000), kProfileHeight - 1);
}

QStringList limitTexts(const BandLimits& limits) {
    QStringList texts;
    // Always eleven texts, one per limit, band 1 first.
    for (double limit : limits) texts << QString::fromStdString(formatFixedPattern(limit, 1, 3));
    return texts;
}

QImage renderMapFigure(const QImage& map, const QStringList& limits,
                       const QStringList& titleLines, const FigureUnit& unit) {
    // The map's frame lies 60 pixels from the left and below the title, far
    // enough that the axis labels, which the window places outside it, fit.
    const QPoint frame(60, titleHeight(titleLines) + 40);
    // Turns a window position in twips into a figure pixel by its offset from the map frame's
    // window corner.
    const auto at = [&](int leftTwips, int topTwips) {
        return frame + QPoint(ui::px(leftTwips - kMapFrameLeft), ui::px(topTwips - kMapFrameTop));
    };
    // Wide enough to reach window twips 13700 beyond the limit boxes, or wider for a title line.
    // The height covers the 6135-twip area plus 900 twips for the labels below it.
    QImage figure(figureWidth(frame.x() + ui::px(13700 - kMapFrameLeft), titleLines),
                  frame.y() + ui::px(6135 + 900),
                  QImage::Format_RGB32);
    figure.fill(QColor(240, 240, 240));
    QPainter painter(&figure);
    drawTitleLines(painter, titleLines, 10, 6);

    // The frame is the area plus its border; the map image goes two pixels in, the guides are
    // clipped to the map itself.
    drawAreaFrame(painter, QRect(frame, QSize(ui::px(6135), ui::px(6135))));
    const QPoint inner = frame + QPoint(kAreaBorder, kAreaBorder);
    painter.drawImage(inner, map);
    painter.save();
    painter.translate(inner);
    painter.setClipRect(QRect(0, 0, kMapWidth, kMapHeight));
    paintMapGuides(painter);
    painter.restore();

    for (const auto& label : kMapAxisLabels) {
        drawTextAt(painter, at(label.leftTwips, label.topTwips), QString::fromUtf8(label.text),
                   ui::namedFont(QStringLiteral("Times New Roman"), label.pointSize), Qt::black);
    }

    // Legend with the eleven limits beside it, as the window lays them out.
    QImage legend = blankImage(kLegendWidth, kLegendHeight, Qt::white);
    drawLegend(legend);
    // The legend frame's window corner, (10920, 1080), is also where the first limit box row
    // starts.
    drawAreaFrame(painter, QRect(at(10920, 1080), QSize(ui::px(855), ui::px(3975))));
    painter.drawImage(at(10920, 1080) + QPoint(kAreaBorder, kAreaBorder), legend);
    drawTextAt(painter, at(12360, 720), unit.unit,
               ui::namedFont(QStringLiteral("Times New Roman"), 14.25), Qt::black);
    const QFont limitFont = ui::namedFont(QStringLiteral("ＭＳ ゴシック"), 12);
    for (int band = 0; band < kBandCount; ++band) {
        // Boxes follow each other every 360 twips, beside the 355.9-twip legend bands, which makes
        // them drift slightly apart down the legend.
        const QRect box(at(11760, 1080 + 360 * band), QSize(ui::px(1335), ui::px(375)));
        painter.fillRect(box, Qt::white);
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setFont(limitFont);
        painter.setPen(Qt::black);
        // With fewer than eleven texts the remaining boxes stay empty.
        painter.drawText(box, Qt::AlignCenter, band < limits.size() ? limits[band] : QString());
        drawTextAt(painter, at(13200, 1200 + 360 * band), QCoreApplication::translate("velmora::plot", "～"),
                   ui::namedFont(QStringLiteral("ＭＳ ゴシック"), 11.25), Qt::black);
    }
    return figure;
}

QImage renderProfileFigure(const QImage& profiles, const QStringList& titleLines, const FigureUnit& unit) {
    // Only 20 pixels left of the frame: the profile labels lie to its right, not its left.
    const QPoint frame(20, titleHeight(titleLines) + 8);
    const auto at = [&](int leftTwips, int topTwips) {
        return frame +
               QPoint(ui::px(leftTwips - kMapFrameLeft), ui::px(topTwips - kProfileFrameTop));
    };
    // The layout reaches window twips 10920, past the labels at 10320.
    QImage figure(figureWidth(frame.x() + ui::px(10920 - kMapFrameLeft), titleLines),
                  frame.y() + ui::px(3135) + 20,
                  QImage::Format_RGB32);
    figure.fill(QColor(240, 240, 240));
    QPainter painter(&figure);
    drawTitleLines(painter, titleLines, 10, 6);

    drawAreaFrame(painter, QRect(frame, QSize(ui::px(6135), ui::px(3135))));
    const QPoint inner = frame + QPoint(kAreaBorder, kAreaBorder);
    painter.drawImage(inner, profiles);
    // The title and curve names are drawn in area coordinates, clipped like the guides, in the
    // curves' own colours.
    painter.save();
    painter.translate(inner);
    painter.setClipRect(QRect(0, 0, kProfileWidth, kProfileHeight));
    paintProfileGuides(painter);
    const QFont legendFont = ui::namedFont(QStringLiteral("Times New Roman"), 15.75);
    drawTextAt(painter, QPoint(ui::px(240), 0), QCoreApplication::translate("velmora::plot", "Profile (Y=0)"),
               ui::namedFont(QStringLiteral("Times New Roman"), 14.25), Qt::white);
    drawTextAt(painter, QPoint(ui::px(360), ui::px(360)), QCoreApplication::translate("velmora::plot", "Total"), legendFont,
               kTotalColour);
    drawTextAt(painter, QPoint(ui::px(360), ui::px(720)), QCoreApplication::translate("velmora::plot", "Primary"), legendFont,
               kPrimaryColour);
    drawTextAt(painter, QPoint(ui::px(360), ui::px(1080)), QCoreApplication::translate("velmora::plot", "Scatter"), legendFont,
               kScatterColour);
    painter.restore();

    for (const auto& label : kProfileAxisLabels) {
        // The unit and the values 1.0 and 0.5, scaled when the figure is absolute.
        QString text = QString::fromUtf8(label.text);
        // Labels are matched by their literal text. Example: scale 2.5 turns 1.0 into "2.5" and
        // 0.5 into "1.25"; "0" stays as it is.
        if (text == QStringLiteral("Gy")) {
            text = unit.unit;
        } else if (unit.scale != 1.0 && text != QStringLiteral("0")) {
            text = QString::number(text.toDouble() * unit.scale, 'g', 3);
        }
        drawTextAt(painter, at(label.leftTwips, label.topTwips), text,
                   ui::namedFont(QStringLiteral("Times New Roman"), label.pointSize), Qt::black);
    }
    return figure;
}

QImage renderSummaryFigure(const DoseGridView& grid, const BandLimits& limits,
                           const QStringList& titleLines) {
    QImage map = blankImage(kMapWidth, kMapHeight, kPlotBackground);
    drawDoseMap(map, grid, limits);
    QImage profiles = blankImage(kProfileWidth, kProfileHeight, kPlotBackground);
    // No standard errors are passed here, so the summary shows the curves without bands.
    drawProfiles(profiles, grid);

    const QImage mapFigure = renderMapFigure(map, limitTexts(limits), titleLines);
    // The profile part has no title lines, so its frame sits 6 + 8 pixels from its top, right
    // under the map figure.
    const QImage profileFigure = renderProfileFigure(profiles, {});
    // The profile figure is drawn 40 pixels in, so the width takes the larger of the map figure
    // and the profile figure plus that offset.
    QImage figure(std::max(mapFigure.width(), profileFigure.width() + 40),
                  mapFigure.height() + profileFigure.height(), QImage::Format_RGB32);
    figure.fill(QColor(240, 240, 240));
    QPainter painter(&figure);
    painter.drawImage(0, 0, mapFigure);
    painter.drawImage(40, mapFigure.height(), profileFigure);
    return figure;
}

}  // namespace velmora::plot
