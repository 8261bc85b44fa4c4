/*
 * Runs the multi-core study and turns its batches into doses and errors. runParallel builds the
 * shared tables once, plus one set of next-event parts per next-event scoring, and computes the
 * exact primaries on a thread of its own. Pool tasks then either add a batch's share of the
 * first-scatter integrals or run one bin's part of the histories into the worker's grids. The
 * grids are then moved into that batch's grids. The remaining functions sum the batches into
 * doses, and they take every standard error from the spread between the kBatches replicas.
 */
#include "engine/driver/parallel_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>

#include "engine/driver/task_pool.h"
#include "engine/estimators/first_scatter.h"
#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering_density.h"
#include "engine/primary/exact_primary.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"

namespace velmora {

namespace {

// A next-event scoring's region, the zone of its first-scatter integral and the integral.
struct NextEventParts {
    // The members are initialised in declaration order. zone reads target, and integral reads both
    // of them, so the three fields below must keep this order.
    NextEventParts(const NextEventPhysics& physics, const Scoring& scoring, float couch, const StudyInputs& inputs,
                   const StudyGeometry& geometry)
        : target(physics, scoring.region, couch, scoring.layerThicknessCm),
          // No points, no zone: the histories then estimate every scattering.
          zone(firstScatterZone(target, scoring.nextEvent.firstScatterPointsPerHistory > 0
                                            ? scoring.nextEvent.firstScatterRadiusCm
                                            : 0.0)),
          integral(geometry.beam,
                   waterPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount, couch), zone,
                   target, geometry.box) {}

    RegionNextEvent target;
    FirstScatterZone zone;
    FirstScatterIntegral integral;
};

// The scorers of a task, in the order of the scorings: the analog ones on the
// batch's tallies, the others on the worker's own grids.
ScorerSet scorersFor(const std::vector<Scoring>& scorings, task_pool::BatchGrids& batch,
                     std::vector<LayerEnergyGrid>& workerGrids, ExpectedDeposit* kerma,
                     const std::vector<std::unique_ptr<NextEventParts>>& nextEvent, EstimatorStream& stream) {
    ScorerSet scorers;
    // Each counter advances only for its own kind of scoring. batch.analog holds one tally per
    // analog scoring and workerGrids one grid per other scoring, both in scoring order. For
    // example, with analog, track-length and analog scorings, the two analog scorings take tallies
    // 0 and 1, and the track-length one takes grid 0.
    std::size_t analogIndex = 0, gridIndex = 0;
    for (std::size_t s = 0; s < scorings.size(); ++s) {
        const Scoring& scoring = scorings[s];
        if (scoring.estimator == Estimator::analog) {
            DoseTally& tally = batch.analog[analogIndex++];
            if (scoring.exactPrimary()) {
                scorers.analogScatter.emplace_back(AnalogScorer(tally));
            } else {
                scorers.analog.emplace_back(tally);
            }
            continue;
        }
        LayerEnergyGrid& grid = workerGrids[gridIndex++];
        if (scoring.estimator == Estimator::nextEvent) {
            // nextEvent is indexed by the scoring's own position s, not by gridIndex; its slots
            // for the other scorings are null.
            scorers.nextEvent.emplace_back(nextEvent[s]->target, nextEvent[s]->zone,
                                           scoring.nextEvent.rouletteDistanceCm, grid, stream);
        } else if (scoring.exactPrimary()) {
            // kerma must be non-null here. runParallel makes it only when the energy-transfer
            // table was built.
            scorers.trackLengthScatter.emplace_back(TrackLengthScorer(grid, *kerma));
        } else {
            scorers.trackLength.emplace_back(grid, *kerma);
        }
    }
    return scorers;
}

// Whether any scoring uses `estimator`; false for an empty list.
bool uses(const std::vector<Scoring>& scorings, Estimator estimator) {
    return std::any_of(scorings.begin(), scorings.end(), [&](const Scoring& s) { return s.estimator == estimator; });
}

}  // namespace

const char* estimatorName(Estimator estimator) {
    switch (estimator) {
        case Estimator::trackLength: return "track-length";
        case Estimator::nextEvent: return "next-event";
        // Any value other than the two above, analog included, is named "analog".
        default: return "analog";
    }
}

// The inverse of estimatorName, with exact, case-sensitive matching; any other text gives nullopt.
std::optional<Estimator> estimatorFromName(std::string_view name) {
    if (name == "analog") return Estimator::analog;
    if (name == "track-length") return Estimator::trackLength;
    if (name == "next-event") return Estimator::nextEvent;
    return std::nullopt;
}

// Any mode other than exact is named "sampled".
const char* primaryModeName(PrimaryMode mode) { return mode == PrimaryMode::exact ? "exact" : "sampled"; }

std::optional<PrimaryMode> primaryModeFromName(std::string_view name) {
    if (name == "sampled") return PrimaryMode::sampled;
    if (name == "exact") return PrimaryMode::exact;
    return std::nullopt;
}

// The water primary lines come from the run parameters' spectrum, photon count and couch
// thickness. The overload below does the rest.
ExactPrimaryCells exactPrimaryCells(const StudyInputs& inputs, const StudyGeometry& geometry, const Scoring& scoring) {
    return exactPrimaryCells(geometry.beam,
                             waterPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount,
                                               inputs.parameters.couchThickness),
                             scoring);
}

ExactPrimaryCells exactPrimaryCells(const BeamGeometry& beam, const PrimaryLines& lines, const Scoring& scoring) {
    const ExactPrimary primary(beam, lines.surfaceDepthCm, lines);
    // A coarser rule beside it: the difference bounds the production rule's error.
    const ExactPrimary coarse(beam, lines.surfaceDepthCm, lines, PrimaryQuadrature{3, 2, 1.5});
    ExactPrimaryCells cells;
    cells.keV.assign(static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
    // A next-event scoring covers only its region's x bins and |y| bins up to lastYBin. Any other
    // scoring covers the whole layer.
    const bool region = scoring.estimator == Estimator::nextEvent;
    const int x0 = region ? scoring.region.firstXBin : 1, x1 = region ? scoring.region.lastXBin : DoseTally::kXBins;
    const int y1 = region ? scoring.region.lastYBin : DoseTally::kYBins;
    double largest = 0, largestDifference = 0;
    for (int x = x0; x <= x1; ++x) {
        for (int y = 1; y <= y1; ++y) {
            const double value = primary.cellKeV(x, y, scoring.layerThicknessCm);
            // Cells with no primary stay 0 and count toward neither the largest value nor the
            // bound.
            if (value == 0.0) continue;
            // These are component 1's cells, the first block of DoseTally's order. For example, x
            // = 2 and y = 3 land at kYBins + 2.
            cells.keV[static_cast<std::size_t>(x - 1) * DoseTally::kYBins + (y - 1)] = value;
            largest = std::max(largest, value);
            largestDifference =
                std::max(largestDifference, std::fabs(value - coarse.cellKeV(x, y, scoring.layerThicknessCm)));
        }
    }
    // The bound is relative to the largest cell. For example, a largest cell of 100 keV and a
    // largest difference of 0.5 keV give 0.005. With no non-zero cell it is 0, which avoids a
    // division by zero.
    cells.bound = largest > 0 ? largestDifference / largest : 0.0;
    return cells;
}

// Default options otherwise, so this runs the single analog scoring of the engine's layer.
ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, int threads,
                           const std::function<void(const ParallelProgress&)>& report) {
    ParallelOptions options;
    options.threads = threads;
    return runParallel(inputs, geometry, options, report);
}

ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, const ParallelOptions& options,
                           const std::function<void(const ParallelProgress&)>& report) {
    using namespace task_pool;
    checkRound(options);
    // Only the batches marked here get tasks and grids. The others end up as empty batches in the
    // result.
    const std::vector<bool> runsBatch = batchesRun(options);
    const bool nextEvent = uses(options.scorings, Estimator::nextEvent);
    const std::vector<Task> tasks = planTasks(inputs, runsBatch, nextEvent);

    const float couch = inputs.parameters.couchThickness;
    const StudyTables tables(inputs.data, geometry.beam, geometry.box);
    std::optional<IncoherentEnergyTransfer> transfer;
    // The track-length deposit and the next-event kerma table are both built on this transfer
    // table, so it is made when either estimator is used.
    if (nextEvent || usesTrackLength(options.scorings)) transfer.emplace(inputs.data.scatteringFactors);
    std::optional<CoherentDensity> coherent;
    std::optional<KermaTable> kermaTable;
    std::optional<NextEventPhysics> nextEventPhysics;
    // One slot per scoring, filled only for next-event scorings, so that scorersFor and the
    // first-scatter callback can index it by scoring.
    std::vector<std::unique_ptr<NextEventParts>> nextEventParts(options.scorings.size());
    if (nextEvent) {
        coherent.emplace(inputs.data.scatteringFactors, inputs.data.coherentCdf);
        kermaTable.emplace(inputs.data.crossSections, *transfer);
        nextEventPhysics.emplace(
            singleMediumPhysics(*kermaTable, tables.incoherentFunction, *transfer, *coherent, geometry.box.zMax));
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            if (options.scorings[s].estimator != Estimator::nextEvent) continue;
            nextEventParts[s] =
                std::make_unique<NextEventParts>(*nextEventPhysics, options.scorings[s], couch, inputs, geometry);
        }
    }
    // The exact primary is computed beside the histories, on a thread of its own.
    std::vector<ExactPrimaryCells> primaries(options.scorings.size());
    // The thread captures locals by reference. It is joined on both the normal and the exception
    // path before they go out of scope, since destroying a joinable std::thread ends the program.
    std::thread primaryThread([&] {
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            if (options.scorings[s].exactPrimary()) primaries[s] = exactPrimaryCells(inputs, geometry, options.scorings[s]);
        }
    });
    std::vector<BatchGrids> grids(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        // Batches that are not run keep default BatchGrids.
        if (runsBatch[b]) grids[b] = makeBatchGrids(options.scorings, couch);
    }

    // Each task acquires its bin's memo before running its histories and releases it after.
    MemoBoard<IncoherentMemo> memos(tasks);
    try {
        runTaskPool(
            tasks, threadCount(options), report,
            [&] {
                // This factory is called once per worker. Each worker owns its transport, kerma
                // and grids, which persist across its tasks because the lambda is mutable.
                return [&, transport = std::make_shared<TabulatedTransport>(tables),
                        kerma = transfer ? std::make_shared<ExpectedDeposit>(*transfer) : nullptr,
                        workerGrids = makeWorkerGrids(options.scorings, couch)](const Task& task) mutable {
                    // A first-scatter task runs no histories. Its stream is seeded from bin 0 and
                    // the batch, with a final argument of 1. Each batch adds 1/kBatches of every
                    // integral, so the batches that run add up to the whole study's share.
                    if (task.firstScatterFor > 0) {
                        // The batch's independent share of every first-scatter integral.
                        EstimatorStream stream(EstimatorStream::seedFor(0, task.batch, options.round, 1));
                        addFirstScatterShares(options.scorings, task, workerGrids,
                                              [&](std::size_t s, LayerEnergyGrid& grid, std::int64_t points) {
                                                  nextEventParts[s]->integral.addTo(grid, points, 1.0 / kBatches,
                                                                                    stream);
                                              });
                        // The worker's grids are emptied into the batch before returning, so
                        // nothing carries over into the worker's next task.
                        moveIntoBatch(workerGrids, grids[task.batch]);
                        return;
                    }
                    // The generator and the stream depend only on the bin, the batch and the
                    // round, never on the thread. This is what keeps the result independent of the
                    // thread count.
                    ChunkGenerator generator(task.bin, task.batch, options.round);
                    EstimatorStream stream(EstimatorStream::seedFor(task.bin, task.batch, options.round));
                    ScorerSet scorers =
                        scorersFor(options.scorings, grids[task.batch], workerGrids, kerma.get(), nextEventParts, stream);
                    IncoherentMemo& memo =
                        memos.acquire(task.bin, [&](float energy) { return transport->makeMemo(energy); });
                    // With a stop flag the histories run in pieces; the header states the pieces
                    // give the same histories.
                    runInPieces(task.histories, options.stop,
                                [&](std::int64_t count) { transport->runBin(memo, count, generator, scorers); });
                    moveIntoBatch(workerGrids, grids[task.batch]);
                    memos.release(task.bin);
                };
            },
            1, options.stop);
    } catch (...) {
        // The side thread must be joined before the exception leaves; RunStopped is rethrown
        // unchanged.
        primaryThread.join();
        throw;
    }
    primaryThread.join();

    ParallelResult result;
    // Totals are those of the whole planned study, even when only some batches ran here.
    result.totals = plannedTotals(inputs);
    result.scorings = scoringResults(options.scorings, couch, runsBatch, grids, primaries);
    return result;
}

std::vector<double> summedKeV(const ScoringResult& scoring) {
    // Components 1 and 2, each with kCellsPerComponent cells.
    std::vector<double> sum(2 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
    const bool analog = scoring.scoring.estimator == Estimator::analog;
    for (const std::vector<double>& batch : scoring.batchKeV) {
        // Batches that were not run add nothing.
        if (batch.empty()) continue;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            // The analog tally's cells are floats: each addition is rounded to float.
            sum[i] = analog ? static_cast<float>(sum[i] + batch[i]) : sum[i] + batch[i];
        }
    }
    return sum;
}

double keVToDose(const Scoring& scoring, float airKermaGy, float massDensity) {
    // The tally exists only to give the mass of one cell of the layer at `massDensity`. The factor
    // is kKeVToGyPerMg divided by that mass and by the air kerma.
    const DoseTally cellShape(0.0f, scoring.layerThicknessCm, massDensity);
    return static_cast<double>(kKeVToGyPerMg) / cellShape.cellMassMg() / airKermaGy;
}

DoseTally normalisedDose(const ScoringResult& scoring, const StudyGeometry& geometry, float airKermaGy) {
    DoseTally tally(scoring.couchThickness, scoring.scoring.layerThicknessCm, scoring.massDensity);
    const std::vector<double> sum = summedKeV(scoring);
    std::size_t i = 0;
    for (int component = 1; component <= 2; ++component) {
        for (int x = 1; x <= DoseTally::kXBins; ++x) {
            for (int y = 1; y <= DoseTally::kYBins; ++y) tally.set(component, x, y, static_cast<float>(sum[i++]));
        }
    }
    // The analog tally returns straight after normaliseStudy, without the explicit mirror below.
    if (scoring.scoring.estimator == Estimator::analog) {
        normaliseStudy(geometry, airKermaGy, tally);
        return tally;
    }
    const double factor = keVToDose(scoring, airKermaGy);
    // The same cell order is walked again, overwriting the unscaled values written above with
    // converted ones.
    i = 0;
    for (int component = 1; component <= 2; ++component) {
        for (int x = 1; x <= DoseTally::kXBins; ++x) {
            for (int y = 1; y <= DoseTally::kYBins; ++y) tally.set(component, x, y, static_cast<float>(sum[i++] * factor));
        }
    }
    if (geometry.mirrorTallyInX) tally.mirrorInX();
    return tally;
}

// The result is sqrt(n * sum of squared deviations / (n - 1)), which is sqrt(n s^2). For example,
// replicas 1 and 3 give a mean of 2, squares of 2 and sqrt(2 * 2 / 1) = 2. An empty or
// single-entry vector passes the all-equal test and returns 0, so n - 1 is never 0.
double standardErrorOfSum(const std::vector<double>& replicaValues) {
    // Replicas that are all the same (an exact primary's shares) have no spread;
    // the mean's rounding must not make one up.
    if (std::all_of(replicaValues.begin(), replicaValues.end(),
                    [&](double v) { return v == replicaValues.front(); })) {
        return 0.0;
    }
    const double n = static_cast<double>(replicaValues.size());
    double sum = 0;
    for (double v : replicaValues) sum += v;
    const double mean = sum / n;
    double squares = 0;
    for (double v : replicaValues) squares += (v - mean) * (v - mean);
    return std::sqrt(n * squares / (n - 1));
}

CellErrors cellStandardErrors(const ScoringResult& scoring) {
    CellErrors errors;
    errors.values.assign(3 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0f);
    std::vector<double> values(kBatches);
    const std::size_t cells = DoseTally::kCellsPerComponent;
    // An exact primary is the same share in every batch: no statistical error,
    // and the total's is the scatter's.
    const bool exactPrimary = scoring.scoring.exactPrimary();
    // Empty batches enter the spread as replicas of 0, not as missing values.
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (int component = 0; component <= 2; ++component) {
            // With an exact primary, component 1 keeps an error of 0.
            if (exactPrimary && component == 1) continue;
            for (int b = 0; b < kBatches; ++b) {
                const std::vector<double>& batch = scoring.batchKeV[b];
                if (batch.empty()) {
                    values[b] = 0;
                } else if (component == 0) {
                    // A batch holds component 1 in its first `cells` entries and component 2 after
                    // them. With an exact primary, the total's replica is the scatter only.
                    values[b] = exactPrimary ? batch[cells + cell] : batch[cell] + batch[cells + cell];
                } else {
                    values[b] = batch[(component - 1) * cells + cell];
                }
            }
            errors.values[component * cells + cell] = static_cast<float>(standardErrorOfSum(values));
        }
    }
    return errors;
}

std::vector<double> regionBatchSums(const ScoringResult& scoring, int component, int x0, int x1, int y0, int y1) {
    std::vector<double> sums(kBatches, 0.0);
    for (int b = 0; b < kBatches; ++b) {
        if (scoring.batchKeV[b].empty()) continue;
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                // Component 0 is the sum of the primary and the scatter cells.
                sums[b] += component == 0 ? scoring.batchCell(b, 1, x, y) + scoring.batchCell(b, 2, x, y)
                                          : scoring.batchCell(b, component, x, y);
            }
        }
    }
    return sums;
}

RegionDose regionDose(const ScoringResult& scoring, float airKermaGy, int x0, int x1, int y0, int y1) {
    RegionDose region;
    // The dose is the mean over the block's cells. For example, centralDose's block of 10 x bins
    // and 5 |y| bins has 50 cells.
    const double cells = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
    const double factor = keVToDose(scoring, airKermaGy) / cells;
    const bool exactPrimary = scoring.scoring.exactPrimary();
    for (int component = 0; component <= 2; ++component) {
        const std::vector<double> replicas = regionBatchSums(scoring, component, x0, x1, y0, y1);
        double total = 0;
        for (double v : replicas) total += v;
        region.value[component] = total * factor;
        // An exact primary adds the same share to every batch and nothing to the error.
        const std::vector<double> spread =
            exactPrimary && component == 0 ? regionBatchSums(scoring, 2, x0, x1, y0, y1) : replicas;
        region.standardError[component] = exactPrimary && component == 1 ? 0.0 : standardErrorOfSum(spread) * factor;
    }
    return region;
}

RegionDose centralDose(const ScoringResult& scoring, float airKermaGy) {
    // Ten x bins and five |y| bins, averaged over 50 cells.
    return regionDose(scoring, airKermaGy, 196, 205, 1, 5);
}

}  // namespace velmora
