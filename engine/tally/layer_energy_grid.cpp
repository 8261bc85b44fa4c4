#include "engine/tally/layer_energy_grid.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

constexpr double kBinsPerCm = 10.0;
constexpr double kGridWidthCm = 40.0;      // x from 0 to 40
constexpr double kGridHalfHeightCm = 20.0; // y from -20 to 20

// floor(v) for a finite v well inside int's range, without the library call
// that a baseline x86-64 build makes of std::floor.
inline int floorToInt(double v) {
    const int truncated = static_cast<int>(v);
    return truncated - (v < truncated ? 1 : 0);
}

// Narrows [tLow, tHigh] to the parameters t at which p0 + t d lies in
// [lower, upper] (inverse = 1 / d); false when nothing is left.
[[gnu::always_inline]] inline bool clipToSlab(double p0, double d, double inverse, double lower, double upper, double& tLow, double& tHigh) {
    if (d == 0.0) return p0 >= lower && p0 <= upper;
    double enter = (lower - p0) * inverse, leave = (upper - p0) * inverse;
    if (enter > leave) std::swap(enter, leave);
    tLow = std::max(tLow, enter);
    tHigh = std::min(tHigh, leave);
    return tLow < tHigh;
}

// The bin lines (multiples of 0.1 cm) that p0 + t d crosses after the
// parameter `from`, in the order the track meets them.
class LineCrossings {
public:
    LineCrossings(double p0, double d, double inverse, double from) : origin_(p0), inverse_(inverse) {
        if (d > 0.0) {
            line_ = floorToInt(kBinsPerCm * (p0 + d * from)) + 1.0;
            step_ = 1.0;
        } else if (d < 0.0) {
            line_ = -floorToInt(-kBinsPerCm * (p0 + d * from)) - 1.0;
            step_ = -1.0;
        }
        update();
    }
    double next() const { return t_; }
    void advance() {
        line_ += step_;
        update();
    }

private:
    void update() {
        t_ = step_ == 0.0 ? std::numeric_limits<double>::infinity() : (line_ / kBinsPerCm - origin_) * inverse_;
    }

    double origin_, inverse_;
    double line_ = 0, step_ = 0;
    double t_ = 0;
};

int binOf(double position, int bins) {
    return std::clamp(floorToInt(kBinsPerCm * position), 0, bins - 1);
}

// The |y| bin of a signed bin of y (bin -1 holds -0.1 < y < 0, like bin 0).
int foldedBin(int signedBin, int bins) {
    return std::min(signedBin >= 0 ? signedBin : -signedBin - 1, bins - 1);
}

}  // namespace

LayerEnergyGrid::LayerEnergyGrid(float couchThickness, float thicknessCm)
    : couchThickness_(couchThickness),
      thickness_(thicknessCm),
      top_(couchThickness),
      bottom_(static_cast<double>(couchThickness) + static_cast<double>(thicknessCm)),
      cells_(2 * static_cast<std::size_t>(kCellsPerComponent), 0.0) {
    touched_.reserve(1 << 16);
}

void LayerEnergyGrid::moveInto(std::span<double> store) {
    for (std::uint32_t cell : touched_) {
        store[cell] += cells_[cell];
        cells_[cell] = 0.0;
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
        !clipToSlab(x0, dx, inverseX, 0.0, kGridWidthCm, tLow, tHigh) ||
        !clipToSlab(y0, dy, inverseY, -kGridHalfHeightCm, kGridHalfHeightCm, tLow, tHigh)) {
        return;
    }
    const double keVPerUnitT = std::sqrt(dx * dx + dy * dy + dz * dz) * keVPerCm;
    const int first = (component - 1) * kCellsPerComponent;

    // Most flights through a 0.2 cm layer stay in one bin: then its whole clipped
    // length belongs there (|y| stays in one bin when y does, since |y| along a
    // chord never exceeds its value at the ends).
    const int xIn = floorToInt(kBinsPerCm * (x0 + dx * tLow)), xOut = floorToInt(kBinsPerCm * (x0 + dx * tHigh));
    const int yIn = floorToInt(kBinsPerCm * (y0 + dy * tLow)), yOut = floorToInt(kBinsPerCm * (y0 + dy * tHigh));
    if (xIn == xOut && yIn == yOut) {
        add(first + std::clamp(xIn, 0, kXBins - 1) * kYBins + foldedBin(yIn, kYBins), (tHigh - tLow) * keVPerUnitT);
        return;
    }

    // Walk the bins in the order the track crosses their edges; the bin of each
    // piece is the one holding the piece's midpoint, so rounding at an edge can
    // only shift a vanishing length to a neighbour, never off the grid.
    LineCrossings xLines(x0, dx, inverseX, tLow), yLines(y0, dy, inverseY, tLow);
    double t = tLow;
    for (;;) {
        const double end = std::min({xLines.next(), yLines.next(), tHigh});
        if (end > t) {
            const double middle = 0.5 * (t + end);
            const int xIndex = binOf(x0 + dx * middle, kXBins);
            const int yIndex = binOf(std::fabs(y0 + dy * middle), kYBins);
            add(first + xIndex * kYBins + yIndex, (end - t) * keVPerUnitT);
            t = end;
        }
        if (end >= tHigh) break;
        if (xLines.next() <= end) xLines.advance();
        if (yLines.next() <= end) yLines.advance();
    }
}

}  // namespace velmora
