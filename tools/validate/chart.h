// A small x-y chart drawn with QPainter onto an image: series of points with
// vertical error bars, optional connecting lines, a shaded band and a legend.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace velmora::validate {

enum class Marker { none, filledCircle, openCircle, filledSquare, openSquare, filledTriangle, cross };

struct ChartPoint {
    double x = 0, y = 0;
    double error = 0;  // half-length of the vertical error bar; 0 for none
};

struct ChartSeries {
    QString name;  // empty: not in the legend
    QColor colour = Qt::black;
    Marker marker = Marker::filledCircle;
    bool line = false;
    Qt::PenStyle lineStyle = Qt::SolidLine;
    std::vector<ChartPoint> points;
};

struct Chart {
    QString title;
    QString subtitle;
    QString xLabel, yLabel;
    std::vector<ChartSeries> series;
    // A shaded horizontal band (bandLow < bandHigh) and a reference line.
    double bandLow = 0, bandHigh = 0;
    bool referenceLine = false;
    double referenceY = 0;
    int width = 1250, height = 700;
};

// Draws the chart; the axes span the points, their error bars and the band,
// with round tick steps.
QImage renderChart(const Chart& chart);

// Tick step of about `targetTicks` intervals over `span`: 1, 2 or 5 times a power of ten.
double niceTickStep(double span, int targetTicks);

}  // namespace velmora::validate
