/*
 * Turns per-bin standard errors into relative errors of the total dose and shows them in a window
 * as a banded map with a legend and a cursor readout. relativeErrorGrid divides each error by its
 * bin's total into a grid in Module1's layout. showResult keeps that grid in relativeErrors_,
 * draws it with the fixed band limits and clears the readout. followCursor then reads the same
 * grid under the mouse, so it shows nothing until a result has been shown.
 */
#include "frontend/uncertainty_map.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

#include "formats/result_file.h"
#include "frontend/module1.h"
#include "frontend/ui_common.h"
#include "frontend/viewer_surface.h"

namespace velmora {

const plot::BandLimits& relativeErrorLimits() {
    // Eleven limits in descending order; the legend labels each band with its own limit, so 0.0
    // closes the last band.
    static const plot::BandLimits limits = {0.50, 0.30, 0.20, 0.15, 0.10, 0.07, 0.05, 0.03, 0.02, 0.01, 0.0};
    return limits;
}

std::vector<double> relativeErrorGrid(const DoseGridView& grid, std::span<const double> standardErrors) {
    std::vector<double> values(kDoseGridSize, 0.0);
    // An error list of the wrong length yields an all-zero grid instead of being read. The list's
    // own order is x-major from bin 1, (ix - 1) * kResultYBins + (iy - 1), while the grid is
    // indexed from 1.
    if (standardErrors.size() != 3 * static_cast<std::size_t>(kResultCellsPerComponent)) return values;
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        for (int iy = 1; iy <= kResultYBins; ++iy) {
            const double total = grid.total(ix, iy);
            const double error = standardErrors[static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1)];
            // Only component 0's slots are written. A total of 2.0 with an error of 0.1 gives
            // 0.05; a zero total gives -1.
            values[static_cast<std::size_t>(ix) * Module1::kYSize + iy] = total > 0 ? error / total : -1.0;
        }
    }
    return values;
}

UncertaintyMapWindow::UncertaintyMapWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("UncertaintyMapWindow"));
    setWindowTitle(tr("相対標準誤差（総線量）"));
    const QFont font = ui::namedFont(QStringLiteral("メイリオ"), 10);
    setFont(font);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("ErrorMapTitle"));
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // Four pixels wider and taller than the map, for the sunken border; the map sits inside it at
    // (2, 2).
    frame->setFixedSize(plot::kMapWidth + 4, plot::kMapHeight + 4);
    map_ = new DrawingSurface(QSize(plot::kMapWidth, plot::kMapHeight), plot::kPlotBackground, frame);
    map_->setObjectName(QStringLiteral("ErrorMap"));
    map_->move(2, 2);
    map_->setMouseTracking(true);
    connect(map_, &DrawingSurface::mouseMoved, this, &UncertaintyMapWindow::followCursor);

    // The legend: the band colours with their limits, as beside the dose map.
    auto* legend = new QWidget(this);
    auto* legendLayout = new QGridLayout(legend);
    legendLayout->setContentsMargins(0, 0, 0, 0);
    legendLayout->setVerticalSpacing(2);
    const plot::BandLimits& limits = relativeErrorLimits();
    for (int band = 0; band < plot::kBandCount; ++band) {
        auto* swatch = new QLabel(legend);
        swatch->setFixedSize(30, 22);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, plot::mapBandColour(band));
        swatch->setPalette(palette);
        auto* limit = new QLabel(tr("%1 % 以上").arg(100 * limits[band], 0, 'g', 3), legend);
        limit->setObjectName(QStringLiteral("ErrorLimit%1").arg(band + 1));
        legendLayout->addWidget(swatch, band, 0);
        legendLayout->addWidget(limit, band, 1);
    }
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("ErrorReadout"));
    auto* note = new QLabel(tr("灰色の地: 線量 0（誤差を定められないビン）"), this);
    note->setObjectName(QStringLiteral("ErrorMapNote"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(title_, 0, 0, 1, 2);
    layout->addWidget(frame, 1, 0);
    layout->addWidget(legend, 1, 1, Qt::AlignTop);
    layout->addWidget(readout_, 2, 0, 1, 2);
    layout->addWidget(note, 3, 0, 1, 2);
    setFixedSize(sizeHint());
}

const QImage& UncertaintyMapWindow::mapImage() const { return map_->image(); }

void UncertaintyMapWindow::showResult(const QString& fileName, const DoseGridView& grid,
                                      std::span<const double> standardErrors) {
    relativeErrors_ = relativeErrorGrid(grid, standardErrors);
    title_->setText(tr("%1: 総線量の標準誤差 / 総線量").arg(fileName));
    plot::drawDoseMap(map_->image(), DoseGridView(relativeErrors_), relativeErrorLimits());
    {
        QPainter painter(&map_->image());
        plot::paintMapGuides(painter);
    }
    map_->imageChanged();
    readout_->clear();
}

void UncertaintyMapWindow::followCursor(QPointF pixel) {
    const QPointF unit = plot::mapUnit(pixel);
    const auto x = static_cast<float>(unit.x());
    const auto y = static_cast<float>(unit.y());
    // Before any result the grid is empty, and outside the map there is no bin to read.
    if (relativeErrors_.empty() || !plot::insideMapArea(x, y)) {
        readout_->clear();
        return;
    }
    const plot::MapBin bin = plot::binUnderCursor(x, y);
    const double value = relativeErrors_[static_cast<std::size_t>(bin.ix) * Module1::kYSize + bin.iy];
    // Map units are 0.1 cm, with x centred at 200 and y negated: x 215, y -30 reads X 1.5 cm, Y
    // 3.0 cm. Adding 0.0 turns -0.0 into 0.0, so no "-0.0" is printed.
    const QString where = tr("X %1 cm、Y %2 cm")
                              .arg(QString::number(0.1 * (x - 200.0f) + 0.0, 'f', 1),
                                   QString::number(0.1 * -y + 0.0, 'f', 1));
    readout_->setText(value < 0 ? where + tr(": 線量 0") : where + tr(": 相対標準誤差 %1 %").arg(100 * value, 0, 'f', 2));
}

}  // namespace velmora
