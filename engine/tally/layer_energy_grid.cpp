#include "engine/tally/layer_energy_grid.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

constexpr double kBinsPerCm = 10.0;
constexpr double kGridWidthCm = 40.0;      // x from 0 to 40
constexpr double kGridHalfHeightCm = 20.0; // y from -20 to 20

// Narrows [tLow, tHigh] to the parameters t at which p0 + t d lies in
// [lower, upper] (inverse = 1 / d); false when nothing is left.
bool clipToSlab(double p0, double d, double inverse, double lower, double upper, double& tLow, double& tHigh) {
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
            line_ = std::floor(kBinsPerCm * (p0 + d * from)) + 1.0;
            step_ = 1.0;
        } else if (d < 0.0) {
            line_ = std::ceil(kBinsPerCm * (p0 + d * from)) - 1.0;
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
    const double bin = std::floor(kBinsPerCm * position);
    return static_cast<int>(std::clamp(bin, 0.0, static_cast<double>(bins - 1)));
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
    for (double v : {x0, y0, z0, x1, y1, z1, keVPerCm}) {
        if (!std::isfinite(v)) return;
    }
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
