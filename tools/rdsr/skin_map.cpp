// Laying engine maps on the patient grid.
#include "tools/rdsr/skin_map.h"

#include <algorithm>
#include <cmath>

#include "engine/driver/parallel_run.h"

namespace velmora::rdsr {

namespace {
constexpr double kRadians = M_PI / 180.0;
// Beyond this distance from the entry point no engine bin lies (its map spans
// 40 cm along the plane of incidence and 20 cm either side of it).
constexpr double kEngineReachCm = 45.0;
}  // namespace

// Each side gets enough whole bins to cover the set length; the 1e-9 keeps a quotient that
// floating point leaves a hair above a whole number from adding one more bin. With no used event,
// or all of zero air kerma, the weighted centre falls back to 0 unless the settings fix it.
MapGrid gridFor(const std::vector<EventPlan>& plans, const DeviceSettings& settings) {
    MapGrid grid;
    grid.binCm = settings.binCm;
    grid.headBins = static_cast<int>(std::ceil(settings.lengthCm / settings.binCm - 1e-9));
    grid.leftBins = static_cast<int>(std::ceil(settings.widthCm / settings.binCm - 1e-9));
    // The middle of the entry points weighted by their air kerma: where the dose is.
    double weight = 0, head = 0, left = 0;
    for (const EventPlan& plan : plans) {
        if (!plan.used) continue;
        weight += plan.airKermaAtFsdGy;
        head += plan.airKermaAtFsdGy * plan.entry.headCm;
        left += plan.airKermaAtFsdGy * plan.entry.leftCm;
    }
    const double headCentre = settings.centreHeadCm.value_or(weight > 0 ? head / weight : 0.0);
    const double leftCentre = settings.centreLeftCm.value_or(weight > 0 ? left / weight : 0.0);
    // The lower edge is the centre minus half the span, rounded to a multiple of the bin: centre
    // 10.25 cm, 300 bins of 0.2 cm gives (10.25 - 30) / 0.2 = -98.75, rounded to -99, so headMinCm
    // = -19.8 cm.
    grid.headMinCm = std::round((headCentre - 0.5 * grid.headBins * grid.binCm) / grid.binCm) * grid.binCm;
    grid.leftMinCm = std::round((leftCentre - 0.5 * grid.leftBins * grid.binCm) / grid.binCm) * grid.binCm;
    return grid;
}

bool reachesBeyond(const MapGrid& grid, const EventPlan& plan) {
    // The field side at the detector is scaled by fsdSkinCm / sourceDetectorCm to its size at the
    // skin; the half-diagonal of that square, divided by cos(incidence), bounds the stretched
    // footprint. Example: 20 cm at the detector, FSD 60, SDD 120 gives 10 cm on the skin, 7.07 cm
    // half-diagonal, and 14.1 cm reach at 60 degrees.
    const double skinSide = plan.fieldAtDetectorCm * plan.fsdSkinCm / plan.sourceDetectorCm;
    const double reach = skinSide / std::sqrt(2.0) / std::cos(plan.incidenceDeg * kRadians);
    return plan.entry.headCm - reach < grid.headMinCm || plan.entry.leftCm - reach < grid.leftMinCm ||
           plan.entry.headCm + reach > grid.headMinCm + grid.headBins * grid.binCm ||
           plan.entry.leftCm + reach > grid.leftMinCm + grid.leftBins * grid.binCm;
}

namespace {

// The inverse of the placement as one affine map from the patient frame to the
// engine's (x, y): the rotation to the azimuth followed by A^-1 = P R(-turn) P^-1.
struct EngineFrame {
    double headCm, leftCm, entryXCm;
    // These four coefficients are fixed by the placement, so one frame maps any number of points
    // with two multiply-adds each.
    double xh, xl, yh, yl;  // x = entryX + xh dh + xl dl; y = yh dh + yl dl

    explicit EngineFrame(const Placement& p) : headCm(p.entry.headCm), leftCm(p.entry.leftCm), entryXCm(p.entryXCm) {
        const double c = std::cos(p.azimuthDeg * kRadians), s = std::sin(p.azimuthDeg * kRadians);
        const double k = std::cos(p.incidenceDeg * kRadians);
        const double ct = std::cos(p.fieldTurnDeg * kRadians), st = std::sin(p.fieldTurnDeg * kRadians);
        // (xs, ys) = (c dh + s dl, -s dh + c dl); x = ct xs + st ys / k; y = -k st xs + ct ys.
        xh = ct * c - st * s / k, xl = ct * s + st * c / k;
        // The terms follow from multiplying out the comment above: the azimuth rotation first,
        // then the inverse turn with the 1 / k stretch in x and k in y.
        yh = -k * st * c - ct * s, yl = -k * st * s + ct * c;
    }

    std::optional<std::pair<int, int>> bin(double head, double left) const {
        const double dh = head - headCm, dl = left - leftCm;
        const double x = entryXCm + xh * dh + xl * dl;
        // The engine's map holds only |y|, so points on either side of the plane of incidence read
        // the same bins.
        const double y = std::fabs(yh * dh + yl * dl);
        // Written as !(x >= 0) so that a NaN coordinate is rejected too, not only a negative one.
        if (!(x >= 0) || !(y >= 0)) return std::nullopt;
        // Bins are 1-based: x = 3.27 cm gives floor(32.7) + 1 = 33.
        const int xBin = static_cast<int>(std::floor(x / kEngineBinCm)) + 1;
        const int yBin = static_cast<int>(std::floor(y / kEngineBinCm)) + 1;
        if (xBin > kEngineXBins || yBin > kEngineYBins) return std::nullopt;
        return std::make_pair(xBin, yBin);
    }
};

}  // namespace

// Builds a fresh frame for one point; resample builds one frame and reuses it for every sample.
std::optional<std::pair<int, int>> engineBinAt(const Placement& placement, const PatientPoint& point) {
    return EngineFrame(placement).bin(point.headCm, point.leftCm);
}

Resampling resample(const MapGrid& grid, const Placement& placement) {
    Resampling resampling;
    const EngineFrame frame(placement);
    // Samples per cell side are about twice the grid bin over the engine bin: a 0.2 cm grid gives
    // n = 4, so 16 points of weight 1/16 each.
    const int n = std::max(2, static_cast<int>(std::lround(2.0 * grid.binCm / kEngineBinCm)));
    const float weight = 1.0f / static_cast<float>(n * n);
    const auto range = [&](double centre, double minimum, int bins) {
        // Only cells within kEngineReachCm of the entry point are visited, clamped to the grid; an
        // entry far off the grid gives low > high and the loops below run zero times.
        const int low = std::max(0, static_cast<int>(std::floor((centre - kEngineReachCm - minimum) / grid.binCm)));
        const int high = std::min(bins - 1, static_cast<int>(std::ceil((centre + kEngineReachCm - minimum) / grid.binCm)));
        return std::make_pair(low, high);
    };
    const auto [i0, i1] = range(placement.entry.headCm, grid.headMinCm, grid.headBins);
    const auto [j0, j1] = range(placement.entry.leftCm, grid.leftMinCm, grid.leftBins);
    // A cell's engine bins, each with the share of the cell's points it holds.
    std::vector<std::pair<std::uint32_t, float>> cellTerms;
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            cellTerms.clear();
            for (int b = 0; b < n; ++b) {
                for (int a = 0; a < n; ++a) {
                    const auto bin = frame.bin(grid.headMinCm + (i + (a + 0.5) / n) * grid.binCm,
                                               grid.leftMinCm + (j + (b + 0.5) / n) * grid.binCm);
                    // Points beyond the engine's map add nothing, so a cell partly off the map
                    // gets a weight sum below 1 and its dose falls by that share.
                    if (!bin) continue;
                    const auto engineCell =
                        static_cast<std::uint32_t>((bin->first - 1) * kEngineYBins + (bin->second - 1));
                    auto at = std::find_if(cellTerms.begin(), cellTerms.end(),
                                           [&](const auto& term) { return term.first == engineCell; });
                    if (at == cellTerms.end()) {
                        cellTerms.emplace_back(engineCell, weight);
                    } else {
                        at->second += weight;
                    }
                }
            }
            // Sorting by engine cell makes the terms, and so the order of the sums in add, the
            // same from run to run.
            std::sort(cellTerms.begin(), cellTerms.end());
            const auto cell = static_cast<std::uint32_t>(grid.index(i, j));
            for (const auto& [engineCell, w] : cellTerms) resampling.terms.push_back({cell, engineCell, w});
        }
    }
    // Cells are visited in order of their index, so the terms are sorted by cell.
    return resampling;
}

// All kBatches copies of the grid start at zero in one block, batch after batch.
CumulativeMap::CumulativeMap(MapGrid grid) : grid_(grid), batches_(grid.cells() * kBatches, 0.0) {}

// Each event's contribution goes both into every batch of the running map and into `own`, which is
// summed over the batches and returned as the event's map.
std::vector<float> CumulativeMap::add(const Resampling& resampling, const BatchMaps& batches, double airKermaGy) {
    const std::size_t cells = grid_.cells();
    std::vector<double> own(cells, 0.0);
    for (int b = 0; b < kBatches; ++b) {
        const std::vector<double>& engine = batches[static_cast<std::size_t>(b)];
        double* into = batches_.data() + static_cast<std::size_t>(b) * cells;
        // Each cell's contribution is formed whole before it is added, so that
        // adding the same event twice gives exactly twice its map.
        for (std::size_t t = 0; t < resampling.terms.size();) {
            const std::uint32_t cell = resampling.terms[t].cell;
            double sum = 0;
            // Terms of one cell lie next to each other because resample emits them sorted by cell;
            // this loop gathers one such run.
            for (; t < resampling.terms.size() && resampling.terms[t].cell == cell; ++t) {
                sum += static_cast<double>(resampling.terms[t].weight) * engine[resampling.terms[t].engineCell];
            }
            const double contribution = sum * airKermaGy;
            into[cell] += contribution;
            own[cell] += contribution;
        }
    }
    return std::vector<float>(own.begin(), own.end());
}

std::vector<double> CumulativeMap::total() const {
    const std::size_t cells = grid_.cells();
    std::vector<double> sum(cells, 0.0);
    for (int b = 0; b < kBatches; ++b) {
        const double* from = batches_.data() + static_cast<std::size_t>(b) * cells;
        for (std::size_t c = 0; c < cells; ++c) sum[c] += from[c];
    }
    return sum;
}

double CumulativeMap::standardError(std::size_t cell) const {
    std::vector<double> replicas(kBatches);
    // Gathers the cell's value from every batch, the replicas whose spread gives the error.
    for (int b = 0; b < kBatches; ++b) replicas[b] = batches_[static_cast<std::size_t>(b) * grid_.cells() + cell];
    return standardErrorOfSum(replicas);
}

std::vector<double> CumulativeMap::standardErrors() const {
    std::vector<double> errors(grid_.cells());
    for (std::size_t c = 0; c < errors.size(); ++c) errors[c] = standardError(c);
    return errors;
}

double CumulativeMap::squareStandardError(int i, int j, int w) const {
    std::vector<double> replicas(kBatches, 0.0);
    for (int b = 0; b < kBatches; ++b) {
        const double* cells = batches_.data() + static_cast<std::size_t>(b) * grid_.cells();
        for (int jj = j; jj < j + w; ++jj) {
            for (int ii = i; ii < i + w; ++ii) replicas[b] += cells[grid_.index(ii, jj)];
        }
    }
    // The square's mean is its sum over w * w cells, so the sum's standard error is divided by the
    // same number.
    return standardErrorOfSum(replicas) / (static_cast<double>(w) * w);
}

Peak findPeak(const MapGrid& grid, const std::vector<double>& dose, const CumulativeMap& map, double squareCm) {
    Peak peak;
    // The side in bins is the nearest whole number, kept between 1 and the grid's shorter side: 1
    // cm at 0.2 cm bins gives 5 bins.
    const int w = std::clamp(static_cast<int>(std::lround(squareCm / grid.binCm)), 1,
                             std::min(grid.headBins, grid.leftBins));
    peak.squareCm = w * grid.binCm;
    // Sums over every w x w square from a table of partial sums.
    const int nh = grid.headBins, nl = grid.leftBins;
    std::vector<double> partial(static_cast<std::size_t>(nh + 1) * (nl + 1), 0.0);
    // at(i, j) holds the sum of all cells below i along head and below j across; row 0 and column
    // 0 stay zero.
    const auto at = [&](int i, int j) -> double& { return partial[static_cast<std::size_t>(j) * (nh + 1) + i]; };
    for (int j = 0; j < nl; ++j) {
        for (int i = 0; i < nh; ++i) {
            at(i + 1, j + 1) = dose[grid.index(i, j)] + at(i, j + 1) + at(i + 1, j) - at(i, j);
            peak.binDoseGy = std::max(peak.binDoseGy, dose[grid.index(i, j)]);
        }
    }
    int bestI = 0, bestJ = 0;
    double best = -1;
    for (int j = 0; j + w <= nl; ++j) {
        for (int i = 0; i + w <= nh; ++i) {
            // Each square's sum comes from four table lookups by inclusion-exclusion, whatever w
            // is.
            const double sum = at(i + w, j + w) - at(i, j + w) - at(i + w, j) + at(i, j);
            // Starting best at -1 lets the first square win even on an all-zero map; the strict >
            // keeps the first square found on ties, lowest j and then lowest i.
            if (sum > best) best = sum, bestI = i, bestJ = j;
        }
    }
    peak.doseGy = std::max(0.0, best) / (static_cast<double>(w) * w);
    peak.standardErrorGy = map.squareStandardError(bestI, bestJ, w);
    peak.position = {grid.headMinCm + (bestI + 0.5 * w) * grid.binCm, grid.leftMinCm + (bestJ + 0.5 * w) * grid.binCm};
    // For odd w this is the centre bin (w = 5 gives offset 2); for even w it is the upper of the
    // two middle bins.
    peak.cell = grid.index(bestI + w / 2, bestJ + w / 2);
    peak.firstHeadBin = bestI, peak.firstLeftBin = bestJ, peak.squareBins = w;
    return peak;
}

// Each qualifying cell adds one bin area: 250 cells of 0.2 cm give 10 cm2.
double areaAbove(const MapGrid& grid, const std::vector<double>& dose, double doseGy) {
    const auto count = std::count_if(dose.begin(), dose.end(), [&](double d) { return d >= doseGy; });
    return static_cast<double>(count) * grid.binCm * grid.binCm;
}

}  // namespace velmora::rdsr
