// Means over areas of the dose map: a rectangle the operator drags, and the
// 1 x 1 cm square of the highest mean total (the peak skin dose averaged over
// 1 cm², as skin-dose follow-up reports it). Nothing here touches a window.
//
// The map shows the |y| bin iy twice: below the X axis on map row iy and
// above it on map row 1 - iy. Map row r (-199 ... 200) covers
// -0.1 r <= Y <= -0.1 r + 0.1 cm; map column ix (1 ... 400) covers
// 0.1 (ix - 201) <= X <= 0.1 (ix - 200) cm.
#pragma once

#include <span>
#include <vector>

#include "frontend/viewer_load.h"

namespace velmora {

inline constexpr int kMapFirstRow = -199;
inline constexpr int kMapLastRow = 200;

// The |y| bin shown on a map row.
inline int binRowOfMapRow(int mapRow) { return mapRow >= 1 ? mapRow : 1 - mapRow; }

// Edges of map columns and rows in cm, as the bins lie on the surface.
inline double columnLeftCm(int ix) { return 0.1 * (ix - 201); }
inline double columnRightCm(int ix) { return 0.1 * (ix - 200); }
inline double rowTopCm(int mapRow) { return -0.1 * mapRow + 0.1; }
inline double rowBottomCm(int mapRow) { return -0.1 * mapRow; }

// A block of map bins, both ends included.
struct MapRect {
    int firstColumn = 1;
    int lastColumn = 1;
    int firstRow = 1;
    int lastRow = 1;
    int columns() const { return lastColumn - firstColumn + 1; }
    int rows() const { return lastRow - firstRow + 1; }
    int bins() const { return columns() * rows(); }
};

// The block between two map bins given in any order, kept inside the map.
MapRect mapRectBetween(int column1, int row1, int column2, int row2);

struct ComponentMean {
    double mean = 0;
    double standardError = -1;  // negative: not known (no uncertainty file)
};

struct RegionMean {
    ComponentMean total, primary, scatter;
    int bins = 0;
};

// Standard errors of the loaded file in viewer order: component (0 total,
// 1 primary, 2 scatter), then x bin, then |y| bin, 80,000 each (as
// ViewerResult::standardErrors); empty when there are none.
using StandardErrors = std::span<const double>;

// The mean of each component over the block. Its standard error takes the
// bins' errors as independent, each bin counted as often as the block shows
// it (a block across the X axis holds rows near it twice): sqrt(sum over file
// bins of (m_b se_b)^2) / n. Bins that share histories are positively
// correlated, so this is the smaller end of the true error (see the README).
RegionMean regionMean(const DoseGridView& grid, StandardErrors errors, const MapRect& rect);

// The highest sum over a side x side window of a row-major width x height
// array, and where its top-left corner lies (the first one in row order when
// several are equal).
struct WindowMaximum {
    int column = 0;
    int row = 0;
    double sum = 0;
};
WindowMaximum maximumWindowSum(std::span<const double> values, int width, int height, int side);

struct PeakSquare {
    MapRect rect;
    RegionMean mean;
};

// The 1 x 1 cm square (10 x 10 bins) of the map with the highest mean total,
// over every position on the 0.1 cm grid, both halves of the map included.
// A maximum over many noisy squares lies above the true peak by about the
// noise of one square mean when that noise is large.
PeakSquare findPeakSquare(const DoseGridView& grid, StandardErrors errors, int sideBins = 10);

}  // namespace velmora
