#include "engine/tally/layer_energy_grid.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

constexpr double kBinsPerCm = 10.0;
constexpr double kBinWidthCm = 0.1;
constexpr double kGridWidthCm = 40.0;      // x from 0 to 40
constexpr double kGridHalfHeightCm = 20.0; // y from -20 to 20
constexpr double kCentralRayX = 20.0;

// floor(v) of a finite v, without the library call that a baseline x86-64
// build makes of std::floor. Points on the grid are within a few hundred bins;
// a far one (a flight of absurd length, rounded) is held inside int's range.
inline int floorToInt(double v) {
    const int truncated = static_cast<int>(std::clamp(v, -1e9, 1e9));
    return truncated - (v < truncated ? 1 : 0);
}

// Narrows [tLow, tHigh] to the parameters t at which p0 + t d lies in
// [lower, upper] (inverse = 1 / d); false when nothing is left.
[[gnu::always_inline]] inline bool clipToSlab(double p0, double d, double inverse, double lower, double upper,
                                              double& tLow, double& tHigh) {
    if (d == 0.0) return p0 >= lower && p0 <= upper;
    double enter = (lower - p0) * inverse, leave = (upper - p0) * inverse;
    if (enter > leave) std::swap(enter, leave);
    tLow = std::max(tLow, enter);
    tHigh = std::min(tHigh, leave);
    return tLow < tHigh;
}

// The bins of 0.1 cm that p0 + t d passes through along one axis, from the
// parameter `from` on: the bin it is in and the parameter at which it crosses
// into the next. A bin changes only where the track crosses its line, so
// rounding can only move a vanishing length into a neighbour, never off the grid.
class AxisWalk {
public:
    AxisWalk(double p0, double d, double inverse, double from) : origin_(p0), inverse_(inverse) {
        const double start = kBinsPerCm * (p0 + d * from);
        if (d > 0.0) {
            bin_ = floorToInt(start);
            line_ = bin_ + 1;
            step_ = 1;
        } else if (d < 0.0) {
            line_ = -floorToInt(-start) - 1;  // the first line below: ceil(start) - 1
            bin_ = line_;
            step_ = -1;
        } else {
            bin_ = floorToInt(start);
        }
        update();
    }
    int bin() const { return bin_; }
    double next() const { return t_; }
    void advance() {
        bin_ += step_;
        line_ += step_;
        update();
    }

private:
    void update() {
        t_ = step_ == 0 ? std::numeric_limits<double>::infinity() : (line_ * kBinWidthCm - origin_) * inverse_;
    }

    double origin_, inverse_;
    int bin_ = 0, line_ = 0, step_ = 0;
    double t_ = 0;
};

// The |y| bin of a signed bin of y (bin -1 holds -0.1 < y < 0, like bin 0).
int foldedBin(int signedBin, int bins) {
    return std::min(signedBin >= 0 ? signedBin : -signedBin - 1, bins - 1);
}

}  // namespace

LayerEnergyGrid::LayerEnergyGrid(float couchThickness, float thicknessCm, double halfWidthCm)
    : couchThickness_(couchThickness),
      thickness_(thicknessCm),
      top_(couchThickness),
      bottom_(static_cast<double>(couchThickness) + static_cast<double>(thicknessCm)),
      xLow_(std::max(0.0, kCentralRayX - halfWidthCm)),
      xHigh_(std::min(kGridWidthCm, kCentralRayX + halfWidthCm)),
      yHalf_(std::min(kGridHalfHeightCm, halfWidthCm)),
      cells_(2 * static_cast<std::size_t>(kCellsPerComponent), 0.0) {
    touched_.reserve(1 << 16);
}

void LayerEnergyGrid::moveInto(std::span<double> store) {
    // Past an eighth of the grid, one pass in memory order is cheaper than
    // visiting the touched cells in the order they were met. It adds +0.0 to
    // the other cells, which leaves them as they are.
    if (touched_.size() > cells_.size() / 8) {
        for (std::size_t cell = 0; cell < cells_.size(); ++cell) store[cell] += cells_[cell];
        std::fill(cells_.begin(), cells_.end(), 0.0);
    } else {
        for (std::uint32_t cell : touched_) {
            store[cell] += cells_[cell];
            cells_[cell] = 0.0;
        }
    }
    touched_.clear();
}

void LayerEnergyGrid::addTrack(int component, double x0, double y0, double z0, double x1, double y1, double z1,
                               double keVPerCm) {
    // A sum with a NaN or an infinity in it is not finite (nor is one of finite
    // values beyond 1e308, which lie off the grid anyway).
    if (!std::isfinite(x0 + y0 + z0 + x1 + y1 + z1 + keVPerCm)) return;
    const double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    const double inverseX = 1.0 / dx, inverseY = 1.0 / dy;
    double tLow = 0.0, tHigh = 1.0;
    if (!clipToSlab(z0, dz, 1.0 / dz, top_, bottom_, tLow, tHigh) ||
        !clipToSlab(x0, dx, inverseX, xLow_, xHigh_, tLow, tHigh) ||
        !clipToSlab(y0, dy, inverseY, -yHalf_, yHalf_, tLow, tHigh)) {
        return;
    }
    const double keVPerUnitT = std::sqrt(dx * dx + dy * dy + dz * dz) * keVPerCm;
    const int first = (component - 1) * kCellsPerComponent;

    AxisWalk xs(x0, dx, inverseX, tLow), ys(y0, dy, inverseY, tLow);
    double t = tLow;
    for (;;) {
        const double end = std::min(std::min(xs.next(), ys.next()), tHigh);
        if (end > t) {
            add(first + std::clamp(xs.bin(), 0, kXBins - 1) * kYBins + foldedBin(ys.bin(), kYBins),
                (end - t) * keVPerUnitT);
            t = end;
        }
        if (end >= tHigh) break;
        if (xs.next() <= end) xs.advance();
        if (ys.next() <= end) ys.advance();
    }
}

}  // namespace velmora
