#include "engine/driver/parallel_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/estimators/first_scatter.h"
#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering_density.h"
#include "engine/primary/exact_primary.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"

namespace velmora {

namespace {

struct Task {
    int bin = 0;
    int batch = 0;
    std::int64_t histories = 0;
    int previousOfBatch = -1;  // the task of the same batch that must finish first
    // > 0: the batch's share of the first-scatter integrals, no histories; the
    // batch's histories, to which the integrals' points are proportional.
    std::int64_t firstScatterFor = 0;
};

// Tasks in bin-major order, so that every worker's memo of Kahn trials serves
// many tasks of one energy before it moves on; with a next-event scoring, each
// batch ends with its part of the first-scatter integral.
std::vector<Task> planTasks(const StudyInputs& inputs, const std::vector<bool>& runsBatch, bool firstScatter) {
    std::vector<Task> tasks;
    std::vector<int> lastOfBatch(kBatches, -1);
    std::vector<std::int64_t> batchHistories(kBatches, 0);
    const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (histories <= 0) continue;
        for (int batch = 0; batch < kBatches; ++batch) {
            const std::int64_t part = historiesInBatch(histories, batch);
            if (part == 0 || !runsBatch[batch]) continue;
            tasks.push_back(Task{bin, batch, part, lastOfBatch[batch]});
            lastOfBatch[batch] = static_cast<int>(tasks.size()) - 1;
            batchHistories[batch] += part;
        }
    }
    for (int batch = 0; firstScatter && batch < kBatches; ++batch) {
        if (!runsBatch[batch] || batchHistories[batch] == 0) continue;
        tasks.push_back(Task{0, batch, 0, lastOfBatch[batch], batchHistories[batch]});
        lastOfBatch[batch] = static_cast<int>(tasks.size()) - 1;
    }
    return tasks;
}

class TaskBoard {
public:
    explicit TaskBoard(std::size_t count) : done_(count, false) {}

    void waitFor(int task) {
        if (task < 0) return;
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_[task]; });
    }
    void finish(int task) {
        {
            std::lock_guard lock(mutex_);
            done_[task] = true;
        }
        finished_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<bool> done_;
};

// The Kahn memos of the bins being run, shared by the workers: created by the
// first task of a bin, freed when its last task ends.
class MemoBoard {
public:
    explicit MemoBoard(const std::vector<Task>& tasks) {
        for (const Task& task : tasks) {
            if (task.firstScatterFor == 0) ++remaining_[task.bin];
        }
    }

    IncoherentMemo& acquire(int bin, const TabulatedTransport& transport) {
        std::lock_guard lock(mutex_);
        auto& memo = memos_[bin];
        if (!memo) memo = transport.makeMemo(binEnergy(bin));
        return *memo;
    }
    void release(int bin) {
        std::lock_guard lock(mutex_);
        if (--remaining_[bin] == 0) memos_.erase(bin);
    }

private:
    std::mutex mutex_;
    std::map<int, int> remaining_;
    std::map<int, std::unique_ptr<IncoherentMemo>> memos_;
};

// What one batch has gathered, one entry per scoring: analog scorings keep the
// tally's float cells; the other estimators a store of double cells, into
// which each task adds what a worker's own grid collected (one grid per worker
// stays in cache, while a batch's store is touched once per task).
struct BatchGrids {
    std::vector<DoseTally> analog;
    std::vector<std::vector<double>> doubleCells;
};

bool isAnalog(const Scoring& s) { return s.estimator == Estimator::analog; }

BatchGrids makeBatchGrids(const std::vector<Scoring>& scorings, float couchThickness) {
    BatchGrids grids;
    for (const Scoring& s : scorings) {
        if (isAnalog(s)) {
            grids.analog.emplace_back(couchThickness, s.layerThicknessCm);
        } else {
            grids.doubleCells.emplace_back(2 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
        }
    }
    return grids;
}

std::vector<LayerEnergyGrid> makeWorkerGrids(const std::vector<Scoring>& scorings, float couchThickness) {
    std::vector<LayerEnergyGrid> grids;
    for (const Scoring& s : scorings) {
        if (!isAnalog(s)) grids.emplace_back(couchThickness, s.layerThicknessCm);
    }
    return grids;
}

// What the estimators of a task read: kappa for the track-length scorers, the
// scattering densities for the next-event ones, and the latter's own stream.
// A next-event scoring's region, the zone of its first-scatter integral and the integral.
struct NextEventParts {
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

struct TaskPhysics {
    ExpectedDeposit* kerma = nullptr;
    const std::vector<std::unique_ptr<NextEventParts>>* nextEvent = nullptr;  // by scoring, empty for others
    EstimatorStream* stream = nullptr;
};

ScorerSet scorersFor(const std::vector<Scoring>& scorings, BatchGrids& batch, std::vector<LayerEnergyGrid>& workerGrids,
                     const TaskPhysics& physics) {
    ScorerSet scorers;
    std::size_t analogIndex = 0, gridIndex = 0;
    for (const Scoring& s : scorings) {
        if (isAnalog(s)) {
            DoseTally& tally = batch.analog[analogIndex++];
            if (s.exactPrimary()) {
                scorers.analogScatter.emplace_back(AnalogScorer(tally));
            } else {
                scorers.analog.emplace_back(tally);
            }
            continue;
        }
        LayerEnergyGrid& grid = workerGrids[gridIndex++];
        if (s.estimator == Estimator::nextEvent) {
            const NextEventParts& parts = *(*physics.nextEvent)[static_cast<std::size_t>(&s - scorings.data())];
            scorers.nextEvent.emplace_back(parts.target, parts.zone, s.nextEvent.rouletteDistanceCm, grid,
                                           *physics.stream);
        } else if (s.exactPrimary()) {
            scorers.trackLengthScatter.emplace_back(TrackLengthScorer(grid, *physics.kerma));
        } else {
            scorers.trackLength.emplace_back(grid, *physics.kerma);
        }
    }
    return scorers;
}

bool uses(const std::vector<Scoring>& scorings, Estimator estimator) {
    return std::any_of(scorings.begin(), scorings.end(), [&](const Scoring& s) { return s.estimator == estimator; });
}

}  // namespace

const char* estimatorName(Estimator estimator) {
    switch (estimator) {
        case Estimator::trackLength: return "track-length";
        case Estimator::nextEvent: return "next-event";
        default: return "analog";
    }
}

std::optional<Estimator> estimatorFromName(std::string_view name) {
    if (name == "analog") return Estimator::analog;
    if (name == "track-length") return Estimator::trackLength;
    if (name == "next-event") return Estimator::nextEvent;
    return std::nullopt;
}

const char* primaryModeName(PrimaryMode mode) { return mode == PrimaryMode::exact ? "exact" : "sampled"; }

std::optional<PrimaryMode> primaryModeFromName(std::string_view name) {
    if (name == "sampled") return PrimaryMode::sampled;
    if (name == "exact") return PrimaryMode::exact;
    return std::nullopt;
}

ExactPrimaryCells exactPrimaryCells(const StudyInputs& inputs, const StudyGeometry& geometry, const Scoring& scoring) {
    const float couch = inputs.parameters.couchThickness;
    const PrimaryLines lines =
        waterPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount, couch);
    const ExactPrimary primary(geometry.beam, couch, lines);
    // A coarser rule beside it: the difference bounds the production rule's error.
    const ExactPrimary coarse(geometry.beam, couch, lines, PrimaryQuadrature{3, 2, 1.5});
    ExactPrimaryCells cells;
    cells.keV.assign(static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
    const bool region = scoring.estimator == Estimator::nextEvent;
    const int x0 = region ? scoring.region.firstXBin : 1, x1 = region ? scoring.region.lastXBin : DoseTally::kXBins;
    const int y1 = region ? scoring.region.lastYBin : DoseTally::kYBins;
    double largest = 0, largestDifference = 0;
    for (int x = x0; x <= x1; ++x) {
        for (int y = 1; y <= y1; ++y) {
            const double value = primary.cellKeV(x, y, scoring.layerThicknessCm);
            if (value == 0.0) continue;
            cells.keV[static_cast<std::size_t>(x - 1) * DoseTally::kYBins + (y - 1)] = value;
            largest = std::max(largest, value);
            largestDifference =
                std::max(largestDifference, std::fabs(value - coarse.cellKeV(x, y, scoring.layerThicknessCm)));
        }
    }
    cells.bound = largest > 0 ? largestDifference / largest : 0.0;
    return cells;
}

ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, int threads,
                           const std::function<void(const ParallelProgress&)>& report) {
    ParallelOptions options;
    options.threads = threads;
    return runParallel(inputs, geometry, options, report);
}

ParallelResult runParallel(const StudyInputs& inputs, const StudyGeometry& geometry, const ParallelOptions& options,
                           const std::function<void(const ParallelProgress&)>& report) {
    if (options.round >= ChunkGenerator::kRoundLimit) {
        throw std::invalid_argument("round " + std::to_string(options.round) + " has no random streams");
    }
    int threads = options.threads;
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<bool> runsBatch(kBatches, options.batches.empty());
    for (int b : options.batches) {
        if (b >= 0 && b < kBatches) runsBatch[b] = true;
    }
    const std::vector<Task> tasks = planTasks(inputs, runsBatch, uses(options.scorings, Estimator::nextEvent));
    std::int64_t historiesPlanned = 0;
    for (const Task& task : tasks) historiesPlanned += task.histories;

    const float couch = inputs.parameters.couchThickness;
    const StudyTables tables(inputs.data, geometry.beam, geometry.box);
    std::optional<IncoherentEnergyTransfer> transfer;
    const bool nextEvent = uses(options.scorings, Estimator::nextEvent);
    if (nextEvent || uses(options.scorings, Estimator::trackLength)) transfer.emplace(inputs.data.scatteringFactors);
    std::optional<CoherentDensity> coherent;
    std::optional<KermaTable> kermaTable;
    std::optional<NextEventPhysics> nextEventPhysics;
    std::vector<std::unique_ptr<NextEventParts>> nextEventParts(options.scorings.size());
    if (nextEvent) {
        coherent.emplace(inputs.data.scatteringFactors, inputs.data.coherentCdf);
        kermaTable.emplace(inputs.data.crossSections, *transfer);
        nextEventPhysics.emplace(NextEventPhysics{*kermaTable, tables.incoherentFunction, *transfer, *coherent});
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            if (options.scorings[s].estimator != Estimator::nextEvent) continue;
            nextEventParts[s] = std::make_unique<NextEventParts>(*nextEventPhysics, options.scorings[s], couch, inputs,
                                                                 geometry);
        }
    }
    // The exact primary is computed beside the histories, on a thread of its own.
    std::vector<ExactPrimaryCells> primaries(options.scorings.size());
    std::thread primaryThread([&] {
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            if (options.scorings[s].exactPrimary()) primaries[s] = exactPrimaryCells(inputs, geometry, options.scorings[s]);
        }
    });
    std::vector<BatchGrids> grids(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        if (runsBatch[b]) grids[b] = makeBatchGrids(options.scorings, couch);
    }

    TaskBoard board(tasks.size());
    MemoBoard memos(tasks);
    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::int64_t> historiesDone{0};
    auto worker = [&] {
        TabulatedTransport transport(tables);
        std::optional<ExpectedDeposit> kerma;
        if (transfer) kerma.emplace(*transfer);
        std::vector<LayerEnergyGrid> workerGrids = makeWorkerGrids(options.scorings, couch);
        for (std::size_t i = nextTask++; i < tasks.size(); i = nextTask++) {
            const Task& task = tasks[i];
            board.waitFor(task.previousOfBatch);
            if (task.firstScatterFor > 0) {
                // The batch's independent share of every first-scatter integral.
                EstimatorStream stream(EstimatorStream::seedFor(0, task.batch, options.round, 1));
                std::size_t g = 0;
                for (std::size_t s = 0; s < options.scorings.size(); ++s) {
                    if (isAnalog(options.scorings[s])) continue;
                    if (nextEventParts[s]) {
                        const double perHistory = options.scorings[s].nextEvent.firstScatterPointsPerHistory;
                        const auto points = static_cast<std::int64_t>(std::ceil(perHistory * task.firstScatterFor));
                        nextEventParts[s]->integral.addTo(workerGrids[g], points, 1.0 / kBatches, stream);
                        workerGrids[g].moveInto(grids[task.batch].doubleCells[g]);
                    }
                    ++g;
                }
                board.finish(static_cast<int>(i));
                continue;
            }
            ChunkGenerator generator(task.bin, task.batch, options.round);
            EstimatorStream stream(EstimatorStream::seedFor(task.bin, task.batch, options.round));
            const TaskPhysics physics{kerma ? &*kerma : nullptr, &nextEventParts, &stream};
            ScorerSet scorers = scorersFor(options.scorings, grids[task.batch], workerGrids, physics);
            transport.runBin(memos.acquire(task.bin, transport), task.histories, generator, scorers);
            for (std::size_t g = 0; g < workerGrids.size(); ++g) {
                workerGrids[g].moveInto(grids[task.batch].doubleCells[g]);
            }
            memos.release(task.bin);
            historiesDone += task.histories;
            board.finish(static_cast<int>(i));
        }
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    if (report) {
        // Report every half second until every task has finished, looking
        // more often so that a short run does not wait out the half second.
        auto nextReport = start + std::chrono::milliseconds(500);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::int64_t done = historiesDone.load();
            const auto now = std::chrono::steady_clock::now();
            if (done < historiesPlanned && now < nextReport) continue;
            report(ParallelProgress{done, historiesPlanned, std::chrono::duration<double>(now - start).count()});
            if (done >= historiesPlanned) break;
            nextReport += std::chrono::milliseconds(500);
        }
    }
    for (std::thread& t : pool) t.join();
    primaryThread.join();

    ParallelResult result;
    result.totals = plannedTotals(inputs);
    std::size_t analogIndex = 0, gridIndex = 0;
    for (std::size_t s = 0; s < options.scorings.size(); ++s) {
        const Scoring& scoring = options.scorings[s];
        ScoringResult scored{scoring, couch, std::vector<std::vector<double>>(kBatches)};
        const bool analog = isAnalog(scoring);
        const std::size_t index = analog ? analogIndex++ : gridIndex++;
        for (int b = 0; b < kBatches; ++b) {
            if (!runsBatch[b]) continue;
            std::vector<double>& cells = scored.batchKeV[b];
            if (analog) {
                const auto primary = grids[b].analog[index].component(1);
                const auto scatter = grids[b].analog[index].component(2);
                cells.reserve(primary.size() + scatter.size());
                cells.assign(primary.begin(), primary.end());
                cells.insert(cells.end(), scatter.begin(), scatter.end());
            } else {
                cells = std::move(grids[b].doubleCells[index]);
            }
            if (scoring.exactPrimary()) {
                // The histories scored no primary: each batch takes its share
                // of the computed one (in float for the analog tally's cells).
                const std::vector<double>& primary = primaries[s].keV;
                for (std::size_t c = 0; c < primary.size(); ++c) {
                    if (primary[c] == 0.0) continue;  // the cell stays 0, its page untouched
                    const double share = primary[c] / kBatches;
                    cells[c] = analog ? static_cast<double>(static_cast<float>(share)) : share;
                }
            }
        }
        scored.primaryQuadratureBound = primaries[s].bound;
        result.scorings.push_back(std::move(scored));
    }
    return result;
}

std::vector<double> summedKeV(const ScoringResult& scoring) {
    std::vector<double> sum(2 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
    const bool analog = scoring.scoring.estimator == Estimator::analog;
    for (const std::vector<double>& batch : scoring.batchKeV) {
        if (batch.empty()) continue;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            // The analog tally's cells are floats: each addition is rounded to float.
            sum[i] = analog ? static_cast<float>(sum[i] + batch[i]) : sum[i] + batch[i];
        }
    }
    return sum;
}

double keVToDose(const Scoring& scoring, float airKermaGy) {
    const DoseTally cellShape(0.0f, scoring.layerThicknessCm);
    return static_cast<double>(kKeVToGyPerMg) / cellShape.cellMassMg() / airKermaGy;
}

DoseTally normalisedDose(const ScoringResult& scoring, const StudyGeometry& geometry, float airKermaGy) {
    DoseTally tally(scoring.couchThickness, scoring.scoring.layerThicknessCm);
    const std::vector<double> sum = summedKeV(scoring);
    std::size_t i = 0;
    for (int component = 1; component <= 2; ++component) {
        for (int x = 1; x <= DoseTally::kXBins; ++x) {
            for (int y = 1; y <= DoseTally::kYBins; ++y) tally.set(component, x, y, static_cast<float>(sum[i++]));
        }
    }
    if (scoring.scoring.estimator == Estimator::analog) {
        normaliseStudy(geometry, airKermaGy, tally);
        return tally;
    }
    const double factor = keVToDose(scoring.scoring, airKermaGy);
    i = 0;
    for (int component = 1; component <= 2; ++component) {
        for (int x = 1; x <= DoseTally::kXBins; ++x) {
            for (int y = 1; y <= DoseTally::kYBins; ++y) tally.set(component, x, y, static_cast<float>(sum[i++] * factor));
        }
    }
    if (geometry.mirrorTallyInX) tally.mirrorInX();
    return tally;
}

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
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (int component = 0; component <= 2; ++component) {
            if (exactPrimary && component == 1) continue;
            for (int b = 0; b < kBatches; ++b) {
                const std::vector<double>& batch = scoring.batchKeV[b];
                if (batch.empty()) {
                    values[b] = 0;
                } else if (component == 0) {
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
                sums[b] += component == 0 ? scoring.batchCell(b, 1, x, y) + scoring.batchCell(b, 2, x, y)
                                          : scoring.batchCell(b, component, x, y);
            }
        }
    }
    return sums;
}

RegionDose regionDose(const ScoringResult& scoring, float airKermaGy, int x0, int x1, int y0, int y1) {
    RegionDose region;
    const double cells = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
    const double factor = keVToDose(scoring.scoring, airKermaGy) / cells;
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
    return regionDose(scoring, airKermaGy, 196, 205, 1, 5);
}

}  // namespace velmora
