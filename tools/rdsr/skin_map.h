// The cumulative skin-dose map: a flat grid fixed to the patient (the skin that
// lies on the table top), onto which each event's engine map is laid at its
// entry point and turned by its azimuth, batch by batch so that the map keeps
// the standard errors of the engine's independent replicas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tools/rdsr/event_plan.h"

namespace velmora::rdsr {

inline constexpr int kEngineXBins = 400;    // 0.1 cm bins along the plane of incidence, 0 ... 40 cm
inline constexpr int kEngineYBins = 200;    // 0.1 cm bins of |y|, 0 ... 20 cm
inline constexpr double kEngineBinCm = 0.1;
inline constexpr std::size_t kEngineCells = static_cast<std::size_t>(kEngineXBins) * kEngineYBins;

// Bins along the patient (`head`) and across it (`left`); cell (i, j) covers
// head [headMinCm + i bin, + bin) and left [leftMinCm + j bin, + bin). Cells
// are stored row by row, a row being one `left` bin (index j * headBins + i).
struct MapGrid {
    double binCm = 0.2;
    int headBins = 0, leftBins = 0;
    double headMinCm = 0, leftMinCm = 0;

    std::size_t cells() const { return static_cast<std::size_t>(headBins) * leftBins; }
    std::size_t index(int i, int j) const { return static_cast<std::size_t>(j) * headBins + i; }
    double headCentreCm(int i) const { return headMinCm + (i + 0.5) * binCm; }
    double leftCentreCm(int j) const { return leftMinCm + (j + 0.5) * binCm; }
};

// A grid of the settings' size and bin, centred where the settings say or on
// the used events' entry points weighted by their air kerma, its edges on
// multiples of the bin.
MapGrid gridFor(const std::vector<EventPlan>& plans, const DeviceSettings& settings);

// Whether the event's field on the skin (its square's half-diagonal, stretched
// by 1 / cos(theta)) reaches beyond the grid: part of its dose is then not on
// the map.
bool reachesBeyond(const MapGrid& grid, const EventPlan& plan);

// Where an event's engine map lies on the patient: the central ray's entry into
// the skin, the azimuth of the engine's x axis, and the engine's x of that entry
// (20 cm + support thickness x tan(theta): the engine's x = 20 is where the
// central ray meets the support's outer face).
//
// The engine's field is a square with its sides in and across the plane of
// incidence; the collimator's square is turned about the central ray by
// `fieldTurnDeg` from it. The map is carried over by the skin-plane map
// A = P R P^-1, where P is the oblique projection of the detector plane onto the
// skin (a stretch by 1 / cos(theta) along the azimuth, theta the run's
// incidence) and R the turn: it takes the engine's footprint onto the
// collimator's, keeps areas (det A = 1), and is the identity for a beam tilted
// about one axis and a plain turn at normal incidence.
struct Placement {
    PatientPoint entry;
    double azimuthDeg = 0;
    double entryXCm = 20;
    double fieldTurnDeg = 0;
    double incidenceDeg = 0;  // of the engine's run
};

// The engine bin (1-based x bin, |y| bin) under a patient point, or nothing
// outside the engine's map.
std::optional<std::pair<int, int>> engineBinAt(const Placement& placement, const PatientPoint& point);

// How an engine map lands on the grid: each cell takes the mean of the engine
// bins under n x n points spread evenly over it (n = 2 bin / 0.1 cm, at least 2),
// so a cell is the average of what covers it. Sorted by cell.
struct Resampling {
    struct Term {
        std::uint32_t cell;
        std::uint32_t engineCell;  // (x bin - 1) * 200 + (|y| bin - 1)
        float weight;
    };
    std::vector<Term> terms;
};
Resampling resample(const MapGrid& grid, const Placement& placement);

// The engine's 64 batch maps of one run: total dose (primary + scatter) per Gy
// of air kerma at the engine's FSD, kEngineCells values each.
using BatchMaps = std::vector<std::vector<double>>;

class CumulativeMap {
public:
    explicit CumulativeMap(MapGrid grid);

    // Adds an event: its run's batch maps laid on the grid and multiplied by the
    // event's air kerma at the FSD (Gy). Returns the event's own map (Gy, summed
    // over the batches) in grid cells.
    std::vector<float> add(const Resampling& resampling, const BatchMaps& batches, double airKermaGy);

    const MapGrid& grid() const { return grid_; }
    // Dose in Gy, the batches added in batch order.
    std::vector<double> total() const;
    // Standard error of each cell from the spread of the 64 batches.
    std::vector<double> standardErrors() const;
    double standardError(std::size_t cell) const;
    // Standard error of the mean over the w x w cells from (i, j) up.
    double squareStandardError(int i, int j, int w) const;

private:
    MapGrid grid_;
    std::vector<double> batches_;  // batch-major: batch b's cells at b * cells
};

// The peak skin dose: the largest mean over a square of 1 x 1 cm (the nearest
// whole number of bins), the area over which skin doses are usually quoted. A
// square of many bins also keeps the maximum of a map with statistical noise
// from lying above the true peak by the noise of one bin.
struct Peak {
    std::size_t cell = 0;  // the bin nearest the square's centre
    double doseGy = 0, standardErrorGy = 0;
    PatientPoint position;  // the square's centre
    double squareCm = 1;    // side of the square
    int firstHeadBin = 0, firstLeftBin = 0, squareBins = 1;
    double binDoseGy = 0;   // the largest single bin, for comparison
};
Peak findPeak(const MapGrid& grid, const std::vector<double>& dose, const CumulativeMap& map,
              double squareCm = 1.0);

// The mean of `values` (one per cell) over the peak's square.
template <class Value>
double meanOverSquare(const MapGrid& grid, const std::vector<Value>& values, const Peak& peak) {
    double sum = 0;
    for (int j = peak.firstLeftBin; j < peak.firstLeftBin + peak.squareBins; ++j) {
        for (int i = peak.firstHeadBin; i < peak.firstHeadBin + peak.squareBins; ++i) sum += values[grid.index(i, j)];
    }
    return sum / (static_cast<double>(peak.squareBins) * peak.squareBins);
}

// Area of the cells at or above `doseGy`, cm2.
double areaAbove(const MapGrid& grid, const std::vector<double>& dose, double doseGy);

}  // namespace velmora::rdsr
