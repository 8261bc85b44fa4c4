/*
 * Computes mean doses over blocks of the unfolded dose map and finds the square block of highest
 * total. mapRectBetween turns two picked bins into an ordered block kept inside the map.
 * regionMean folds each map row back to its |y| bin and weights each file bin by how often the
 * block shows it. findPeakSquare unfolds the total component into a full map array and hands it to
 * maximumWindowSum, a summed-area search. It converts the winning corner back to map coordinates
 * and passes that block to regionMean.
 */
#include "frontend/dose_regions.h"

#include <algorithm>
#include <cmath>

#include "formats/result_file.h"

namespace velmora {

namespace {

constexpr int kMapRows = kMapLastRow - kMapFirstRow + 1;  // 400

// Flat index into the standard errors, laid out as component, then x bin, then |y| bin, with
// 1-based bins. Component 0, ix 1, iy 1 gives 0, and each step in ix moves on by a whole run of
// kResultYBins.
std::size_t errorIndex(int component, int ix, int iy) {
    return static_cast<std::size_t>(component) * kResultCellsPerComponent +
           static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1);
}

}  // namespace

// Ordering before clamping lets the corners come in any order, and a point outside the map lands
// on its edge. For example, (5, 300) and (2, -250) give columns 2 to 5 and rows -199 to 200.
MapRect mapRectBetween(int column1, int row1, int column2, int row2) {
    MapRect rect;
    rect.firstColumn = std::clamp(std::min(column1, column2), 1, kResultXBins);
    rect.lastColumn = std::clamp(std::max(column1, column2), 1, kResultXBins);
    rect.firstRow = std::clamp(std::min(row1, row2), kMapFirstRow, kMapLastRow);
    rect.lastRow = std::clamp(std::max(row1, row2), kMapFirstRow, kMapLastRow);
    return rect;
}

RegionMean regionMean(const DoseGridView& grid, StandardErrors errors, const MapRect& rect) {
    RegionMean result;
    result.bins = rect.bins();
    // How often the block shows each |y| bin: once per half of the map it
    // reaches into.
    std::vector<int> multiplicity(kResultYBins + 1, 0);
    // For rows -1 to 2 the |y| bins are 2, 1, 1 and 2, so bins 1 and 2 each get a multiplicity of
    // 2 while the block holds 4 rows.
    for (int row = rect.firstRow; row <= rect.lastRow; ++row) ++multiplicity[binRowOfMapRow(row)];

    ComponentMean* components[3] = {&result.total, &result.primary, &result.scatter};
    // Errors are used only when the span holds all three components in full; any other size, empty
    // included, leaves each standard error at -1.
    const bool withErrors = errors.size() == 3 * static_cast<std::size_t>(kResultCellsPerComponent);
    for (int component = 0; component < 3; ++component) {
        double sum = 0;
        double variance = 0;
        for (int ix = rect.firstColumn; ix <= rect.lastColumn; ++ix) {
            for (int iy = 1; iy <= kResultYBins; ++iy) {
                const int times = multiplicity[iy];
                if (times == 0) continue;
                sum += times * grid.at(component, ix, iy);
                // A bin shown m times adds m times its value, so its error is scaled by m before
                // squaring, and the errors add in quadrature.
                if (withErrors) variance += std::pow(times * errors[errorIndex(component, ix, iy)], 2);
            }
        }
        // Dividing by the block's bin count, not by the distinct file bins, gives every shown map
        // bin the same weight.
        components[component]->mean = sum / result.bins;
        components[component]->standardError = withErrors ? std::sqrt(variance) / result.bins : -1.0;
    }
    return result;
}

WindowMaximum maximumWindowSum(std::span<const double> values, int width, int height, int side) {
    WindowMaximum best;
    if (side < 1 || side > width || side > height) return best;
    // Summed-area table with a zero row and column in front.
    std::vector<double> table(static_cast<std::size_t>(width + 1) * (height + 1), 0.0);
    // Entry (c, r) holds the sum of all values in rows before r and columns before c. The leading
    // zero row and column let the window formula run without edge cases.
    const auto at = [&](int column, int row) -> double& {
        return table[static_cast<std::size_t>(row) * (width + 1) + column];
    };
    for (int row = 0; row < height; ++row) {
        double rowSum = 0;
        for (int column = 0; column < width; ++column) {
            rowSum += values[static_cast<std::size_t>(row) * width + column];
            // Each cell is its own row's running sum plus the cell above it.
            at(column + 1, row + 1) = at(column + 1, row) + rowSum;
        }
    }
    bool first = true;
    for (int row = 0; row + side <= height; ++row) {
        for (int column = 0; column + side <= width; ++column) {
            // The big rectangle, less the strips above and to the left, plus their overlap that
            // was taken twice. For values 1 2 / 3 4 and side 1, the window at column 1, row 1
            // gives 10 - 4 - 3 + 1 = 4.
            const double sum = at(column + side, row + side) - at(column, row + side) - at(column + side, row) +
                               at(column, row);
            // The strict comparison keeps the earliest window in row order on ties. The first flag
            // makes the first window count even when every sum is negative.
            if (first || sum > best.sum) {
                best = {column, row, sum};
                first = false;
            }
        }
    }
    return best;
}

PeakSquare findPeakSquare(const DoseGridView& grid, StandardErrors errors, int sideBins) {
    // The whole map, unfolded: row-major, map row -199 first, column 1 first.
    std::vector<double> totals(static_cast<std::size_t>(kResultXBins) * kMapRows);
    for (int row = kMapFirstRow; row <= kMapLastRow; ++row) {
        const int iy = binRowOfMapRow(row);
        for (int ix = 1; ix <= kResultXBins; ++ix) {
            totals[static_cast<std::size_t>(row - kMapFirstRow) * kResultXBins + (ix - 1)] = grid.total(ix, iy);
        }
    }
    const WindowMaximum best = maximumWindowSum(totals, kResultXBins, kMapRows, sideBins);
    PeakSquare peak;
    // Array row 0 is map row -199, so adding kMapFirstRow turns array offsets back into map rows.
    // A corner at column 0, row 0 with side 10 gives columns 1 to 10 and rows -199 to -190.
    peak.rect = MapRect{best.column + 1, best.column + sideBins, best.row + kMapFirstRow,
                        best.row + kMapFirstRow + sideBins - 1};
    peak.mean = regionMean(grid, errors, peak.rect);
    return peak;
}

}  // namespace velmora
