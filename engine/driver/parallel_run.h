// The multi-core mode: the same study on several threads, with a result that
// does not depend on the number of threads.
//
// Every energy bin's histories are split into kBatches equal parts. Part b of
// bin k draws from its own generator, ChunkGenerator(k, b, round), and scores
// into the grids of batch b; the parts of one batch run in bin order. Batch
// grids are added into the result in batch order. Each batch is a complete,
// smaller replica of the study (it holds 1/kBatches of every bin), so the
// spread between batches gives the standard error of every dose value.
//
// A study is scored by one or more scorings (an estimator in a layer below the
// entrance surface), all fed from the same histories.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/driver/study.h"
#include "engine/estimators/next_event.h"
#include "engine/primary/primary_lines.h"
#include "engine/geometry/geometry_description.h"

namespace velmora {

inline constexpr int kBatches = 64;
inline constexpr float kEngineLayerCm = 0.2f;  // the layer of the result file

// analog: the energy left at interactions; trackLength: kappa(E) along every
// flight; nextEvent: the exact primary and, for the scatter, the next-event
// estimate of a region of bins (engine/estimators/next_event.h).
enum class Estimator { analog, trackLength, nextEvent };

// "analog", "track-length" or "next-event".
const char* estimatorName(Estimator estimator);
std::optional<Estimator> estimatorFromName(std::string_view name);

// Where the primary component (photons that have not scattered) comes from:
// the histories, or the exact computation of engine/primary, with no
// statistical error; the histories then score the scatter only.
enum class PrimaryMode { sampled, exact };
const char* primaryModeName(PrimaryMode mode);  // "sampled" or "exact"
std::optional<PrimaryMode> primaryModeFromName(std::string_view name);

struct Scoring {
    Scoring(Estimator estimatorUsed = Estimator::analog, float layerCm = kEngineLayerCm,
            PrimaryMode primaryMode = PrimaryMode::sampled, ScoringRegion bins = {})
        : estimator(estimatorUsed), layerThicknessCm(layerCm), primary(primaryMode), region(bins) {}
    Scoring(Estimator estimatorUsed, float layerCm, DoseTo dose)
        : estimator(estimatorUsed), layerThicknessCm(layerCm), doseTo(dose) {}

    Estimator estimator = Estimator::analog;
    float layerThicknessCm = kEngineLayerCm;  // T <= z <= T + thickness
    PrimaryMode primary = PrimaryMode::sampled;  // the next-event estimate is always exact
    ScoringRegion region;  // the bins the next-event estimate covers; the others cover every bin
    NextEventSettings nextEvent;  // how the next-event estimate spends its effort

    bool exactPrimary() const { return estimator == Estimator::nextEvent || primary == PrimaryMode::exact; }
    // In a layered geometry, the dose to the phantom's medium or to water (the
    // track-length estimator only: the analog tally scores the medium). In the
    // block of water the two are one.
    DoseTo doseTo = DoseTo::medium;
};

struct ParallelOptions {
    int threads = 0;  // 0: all cores
    std::vector<Scoring> scorings{Scoring{}};
    // Round r of a study draws from streams of its own (ChunkGenerator); round 0
    // is what velmc runs. Repeated rounds add independent histories. Below
    // ChunkGenerator::kRoundLimit.
    std::uint64_t round = 0;
    // The batches this process runs (ascending); empty: all. The others stay
    // empty in the result, for another process to fill.
    std::vector<int> batches;
    // When given, the run ends early once it becomes true (the workers look at
    // it every kStopCheckHistories histories) and runParallel throws RunStopped.
    // Without it a task runs in one piece; the pieces give the same histories.
    const std::atomic<bool>* stop = nullptr;
};

inline constexpr std::int64_t kStopCheckHistories = 8192;

// A run ended early through ParallelOptions::stop; nothing of it is kept.
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error("the run was stopped") {}
};

struct ParallelProgress {
    std::int64_t historiesDone = 0;
    std::int64_t historiesTotal = 0;
    double seconds = 0;
};

// What one scoring gathered, batch by batch: keV per cell, cells ordered as in
// DoseTally (component, x bin, |y| bin). A batch that was not run is empty.
struct ScoringResult {
    Scoring scoring;
    float couchThickness = 0;
    std::vector<std::vector<double>> batchKeV;  // kBatches entries
    // With the exact primary: each batch that ran holds 1/kBatches of it, so
    // that it adds nothing to the spread between batches. Its quadrature
    // bound: the largest difference of a bin from a coarser rule, relative to
    // the largest primary bin computed.
    double primaryQuadratureBound = 0;
    // g/cm3 of what the dose is to: the phantom's medium, or water (1).
    float massDensity = 1.0f;

    double batchCell(int batch, int component, int xBin, int yBin) const {
        return batchKeV[batch][(static_cast<std::size_t>(component - 1) * DoseTally::kXBins + (xBin - 1)) *
                                   DoseTally::kYBins +
                               (yBin - 1)];
    }
};

struct ParallelResult {
    RunTotals totals;  // of the whole study (plannedTotals), whichever batches were run
    std::vector<ScoringResult> scorings;
};

// Runs the study on `options.threads` threads. `report` is called from the
// calling thread about twice a second while the run lasts (not once a stop
// has been asked for).
ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, const ParallelOptions& options,
                           const std::function<void(const ParallelProgress&)>& report = {});

// The exact primary of the cells a scoring covers (the next-event estimate's
// region, or the whole layer), keV over the whole study, component 1 in
// DoseTally's cell order; its quadrature bound: the largest difference of a bin
// from a coarser rule, relative to the largest bin computed.
struct ExactPrimaryCells {
    std::vector<double> keV;
    double bound = 0;
};
ExactPrimaryCells exactPrimaryCells(const StudyInputs& inputs, const StudyGeometry& geometry, const Scoring& scoring);
// The same from the lines of any stack of slabs (primary_lines.h).
ExactPrimaryCells exactPrimaryCells(const BeamGeometry& beam, const PrimaryLines& lines, const Scoring& scoring);

// The analog scoring of the engine's layer on `threads` threads: velmc --threads.
ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, int threads,
                           const std::function<void(const ParallelProgress&)>& report = {});

// The batches added in batch order, keV per cell: for the analog estimator in
// float, as its tally adds (so the file is that of a single tally), for the
// track-length estimator in double.
std::vector<double> summedKeV(const ScoringResult& scoring);

// Dose per Gy of air kerma, in a DoseTally as the result file takes it, and
// mirrored in x for a negative angle. The analog estimator's layer of 0.2 cm is
// normalised exactly as the reference run's tally; the track-length sums are
// converted with one rounding to float.
DoseTally normalisedDose(const ScoringResult& scoring, const StudyGeometry& geometry, float airKermaGy);

// The factor from keV in one cell of the scoring's layer to dose per Gy of air
// kerma, in a medium of `massDensity` g/cm3.
double keVToDose(const Scoring& scoring, float airKermaGy, float massDensity = 1.0f);
inline double keVToDose(const ScoringResult& scoring, float airKermaGy) {
    return keVToDose(scoring.scoring, airKermaGy, scoring.massDensity);
}

// Standard error of a sum of kBatches independent replicas: sqrt(kBatches s^2)
// with s^2 the sample variance of the replica values.
double standardErrorOfSum(const std::vector<double>& replicaValues);

// Standard errors of the summed keV of every cell of components 1 and 2 and of
// their total (component 0), before mirroring.
struct CellErrors {
    std::vector<float> values;  // 3 x cells per component, component 0 first
    float at(int component, int xBin, int yBin) const {
        return values[(static_cast<std::size_t>(component) * DoseTally::kXBins + (xBin - 1)) * DoseTally::kYBins +
                      (yBin - 1)];
    }
};
CellErrors cellStandardErrors(const ScoringResult& scoring);

// keV of one component (0: both) summed over a block of bins (x bins x0 ... x1,
// |y| bins y0 ... y1), batch by batch: kBatches replicas of the block's value
// (0 for a batch that was not run).
std::vector<double> regionBatchSums(const ScoringResult& scoring, int component, int x0, int x1, int y0, int y1);

// The mean dose per Gy of air kerma over a block of bins (x bins x0 ... x1,
// |y| bins y0 ... y1, before mirroring), for the total (component 0), the
// primary and the scatter, with standard errors from the batch spread.
struct RegionDose {
    double value[3] = {0, 0, 0};
    double standardError[3] = {0, 0, 0};
};
RegionDose regionDose(const ScoringResult& scoring, float airKermaGy, int x0, int x1, int y0, int y1);

// The central 1 x 1 cm of the entrance surface: x 19.5 ... 20.5 cm, |y| < 0.5 cm.
RegionDose centralDose(const ScoringResult& scoring, float airKermaGy);

// The number of histories part `batch` of a bin with `histories` gets.
inline std::int64_t historiesInBatch(std::int64_t histories, int batch) {
    return histories / kBatches + (batch < histories % kBatches ? 1 : 0);
}

}  // namespace velmora
