// One point of a sweep: the engine's study of its beam and geometry, scored in a
// thin surface layer and in the engine's 0.2 cm layer from the same histories.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/driver/parallel_run.h"
#include "engine/physics/interaction_data.h"
#include "formats/dose_map_export.h"
#include "tools/sweep/sweep_plan.h"

namespace velmora::sweep {

// What one scoring gathered over the central 1 x 1 cm: keV per batch, summed
// over the region's cells and the rounds, for the total (component 0), primary
// and scatter; `doseFactor` turns a sum of them into dose per Gy of primary air
// kerma at the skin.
struct RegionTally {
    std::array<std::array<double, kBatches>, 3> keV{};
    double doseFactor = 0;

    double value(int component) const;
    double standardError(int component) const;
    // The batch values in dose units, whose sum is value(component).
    std::array<double, kBatches> replicas(int component) const;
};

struct PointRecord {
    int index = -1;
    std::int64_t histories = 0;  // run, over all rounds
    int rounds = 0;
    double seconds = 0;          // wall time
    double airKermaGy = 0;       // of one round, at the engine's FSD
    RegionTally surface;         // the thin layer at the surface
    RegionTally layer;           // the engine's 0-0.2 cm layer
    // The exact primary's quadrature bound, when this process ran the point
    // (not kept in the progress file: a resumed point computes it again).
    std::optional<double> primaryQuadratureBound;
};

struct PointProgress {
    int round = 0;
    std::int64_t historiesDone = 0;      // this point, earlier rounds included
    std::int64_t historiesPlanned = 0;   // this round's end
    double relativeStandardError = 0;    // after the last finished round; 0 before
    double seconds = 0;
};

struct PointRunOptions {
    int threads = 0;
    // When not empty, the dose map of the engine's layer is written here as a
    // result file, with its standard errors beside it (NAME.unc.csv). With the
    // next-event estimate, which covers the central region only, the map is
    // scored by the track-length estimator with the exact primary, from the
    // same histories.
    std::string mapPath;
    // And as arrays beside it (NAME.npz, NAME.QUANTITY.mhd), when asked for.
    ExportFormats mapExports;
};

// The two scorings of a point whose central region begins at x bin `firstXBin`
// (of the dose to the medium or to water).
std::array<Scoring, 2> pointScorings(const RunSettings& run, int firstXBin, DoseTo doseTo = DoseTo::medium);

// g/cm3 of what a point's dose is to: water's 1, or its phantom's medium.
float pointMassDensity(const SweepPlan& plan, const SweepPoint& point);

// With the next-event estimate: the exact primary of the point's central region
// for one round, keV, in the surface layer and in the engine's layer, and the
// larger of their quadrature bounds.
struct RegionPrimary {
    double surfaceKeV = 0, layerKeV = 0, bound = 0;
};
RegionPrimary regionPrimary(const SweepPlan& plan, const InteractionData& data, int index);

// The most rounds a point runs: 1 for a fixed number of histories.
int maximumRounds(const RunSettings& run);

// Dose per Gy of air kerma at the skin per keV summed over the central region
// (10 x 5 cells) and `rounds` rounds of a scoring whose round has the air
// kerma `airKermaGy` at the engine's FSD, in a medium of `massDensity`.
double regionDoseFactor(const Scoring& scoring, float airKermaGy, double airKermaScale, int rounds,
                        float massDensity = 1.0f);

// Why `record` cannot be what runPoint records for its point of `plan`, or ""
// when it can: its rounds, histories, air kerma and factors follow from the
// point alone; its batch sums are finite, not negative, and each total is its
// primary plus its scatter (to rounding); with the next-event estimate every
// batch holds its share of the exact primary (so that a record of another
// estimator is refused).
std::string recordMismatch(const SweepPlan& plan, const InteractionData& data, const PointRecord& record);

// Runs point `index` of `plan` with the interaction data `data`, in rounds.
//
// Random streams. Round r of a point runs `round_histories` histories with the
// engine's multi-core streams ChunkGenerator(bin, batch, r): batch b of bin k
// draws from SplitMix64 seeded with mix((k << 32 | r << 8 | b) ^ constant).
// Round 0 is what `velmc --threads N` runs. The rounds' batch grids are added
// batch by batch (round 0 first), so the 64 batches stay independent replicas
// of the whole point, and its standard errors come from their spread. The point
// stops after the first round whose central surface total meets the target
// (or at the cap). A round never depends on the number of threads, and the
// stopping rule looks only at the rounds' results, so a sweep gives the same
// numbers for any number of threads. Every point uses the same streams: batch b
// of two points is a pair drawn from the same numbers (factors.h).
PointRecord runPoint(const SweepPlan& plan, const InteractionData& data, int index, const PointRunOptions& options,
                     const std::function<void(const PointProgress&)>& report = {});

}  // namespace velmora::sweep
