// The map of the relative standard error of the total dose, drawn in the
// eleven band colours of the dose map with fixed limits from 1 % to 50 %.
#pragma once

#include <QWidget>

#include <span>
#include <vector>

#include "frontend/dose_plot.h"
#include "frontend/viewer_load.h"

class QLabel;

namespace velmora {

class DrawingSurface;

// The band limits of the relative error, band 1 (50 % and more) first; the
// last band takes every error from 0 up.
const plot::BandLimits& relativeErrorLimits();

// SE / total of every bin in Module1's layout (component 0; the others 0);
// -1 where the total is 0, so that such bins stay background.
std::vector<double> relativeErrorGrid(const DoseGridView& grid, std::span<const double> standardErrors);

class UncertaintyMapWindow : public QWidget {
    Q_OBJECT
public:
    explicit UncertaintyMapWindow(QWidget* parent = nullptr);

    void showResult(const QString& fileName, const DoseGridView& grid, std::span<const double> standardErrors);
    const QImage& mapImage() const;

private:
    void followCursor(QPointF pixel);

    DrawingSurface* map_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* readout_ = nullptr;
    std::vector<double> relativeErrors_;
};

}  // namespace velmora
