// Energy in a scoring layer below the entrance surface (T <= z <= T + thickness)
// on the tally's 0.1 cm bins in x and |y|, accumulated in double: a track-length
// estimate adds many small contributions per history, which a float cell would
// lose at high history counts.
//
// The grid remembers which cells it has touched since it was last emptied, so
// that a worker can collect a run of histories in a grid of its own (which stays
// in cache) and then add just those cells into a larger store.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/tally/dose_tally.h"

namespace velmora {

class LayerEnergyGrid {
public:
    static constexpr int kXBins = DoseTally::kXBins;
    static constexpr int kYBins = DoseTally::kYBins;
    static constexpr int kCellsPerComponent = DoseTally::kCellsPerComponent;

    // The layer's ends follow the tally's rule: T and the thickness are floats,
    // T + thickness is formed in double without rounding. Tracks are scored
    // within `halfWidthCm` of the central ray's entry (x = 20, y = 0): the
    // phantom's half width, and never beyond the grid's 0 < x < 40, |y| < 20.
    LayerEnergyGrid(float couchThickness, float thicknessCm, double halfWidthCm = 20.0);

    // A local deposit, scored like DoseTally::deposit (both ends of the layer
    // belong to it); every comparison is false for NaN, so nothing off the grid
    // is ever indexed.
    void deposit(int component, float x, float y, float z, double energyKeV) {
        const double depth = z;
        if (!(depth >= top_ && depth <= bottom_)) return;
        const double xBin = std::trunc(10.0 * x);
        const double yBin = std::trunc(10.0 * std::fabs(static_cast<double>(y)));
        if (!(xBin >= 0.0 && xBin < kXBins && yBin >= 0.0 && yBin < kYBins)) return;
        add(index(component, static_cast<int>(xBin), static_cast<int>(yBin)), energyKeV);
    }

    // Adds to one cell (x bin 1 ... 400, |y| bin 1 ... 200).
    void addToCell(int component, int xBin, int yBin, double energyKeV) {
        add(index(component, xBin - 1, yBin - 1), energyKeV);
    }

    // The straight flight from (x0, y0, z0) to (x1, y1, z1) adds keVPerCm times
    // its length inside each bin of the layer it crosses. The part outside the
    // layer or beyond the half width (and the grid) adds nothing, so a flight
    // whose end lies beyond the transport box is scored up to the box's face.
    void addTrack(int component, double x0, double y0, double z0, double x1, double y1, double z1,
                  double keVPerCm);

    // A flight whose depth stays on one side of the layer cannot touch it.
    bool misses(float z0, float z1) const {
        return (z0 < top_ && z1 < top_) || (z0 > bottom_ && z1 > bottom_);
    }

    double cell(int component, int xBin, int yBin) const {
        return cells_[index(component, xBin - 1, yBin - 1)];
    }
    std::span<const double> cells() const { return cells_; }

    // Adds every touched cell into `store` (same cell order, 2 x cells per
    // component) and empties the grid.
    void moveInto(std::span<double> store);
    float couchThickness() const { return couchThickness_; }
    float thickness() const { return thickness_; }

private:
    static int index(int component, int xIndex, int yIndex) {
        return ((component - 1) * kXBins + xIndex) * kYBins + yIndex;
    }
    void add(int cell, double energyKeV) {
        double& value = cells_[cell];
        if (value == 0.0) touched_.push_back(static_cast<std::uint32_t>(cell));  // listed once, or harmlessly twice
        value += energyKeV;
    }

    float couchThickness_;
    float thickness_;
    double top_;     // T
    double bottom_;  // T + thickness
    double xLow_, xHigh_, yHalf_;  // the lateral extent scored
    std::vector<double> cells_;
    std::vector<std::uint32_t> touched_;
};

}  // namespace velmora
