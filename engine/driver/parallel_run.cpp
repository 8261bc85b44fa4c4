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

#include "engine/physics/energy_transfer.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"

namespace velmora {

namespace {

struct Task {
    int bin = 0;
    int batch = 0;
    std::int64_t histories = 0;
    int previousOfBatch = -1;  // the task of the same batch that must finish first
};

// Tasks in bin-major order, so that every worker's memo of Kahn trials serves
// many tasks of one energy before it moves on.
std::vector<Task> planTasks(const StudyInputs& inputs, const std::vector<bool>& runsBatch) {
    std::vector<Task> tasks;
    std::vector<int> lastOfBatch(kBatches, -1);
    const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (histories <= 0) continue;
        for (int batch = 0; batch < kBatches; ++batch) {
            const std::int64_t part = historiesInBatch(histories, batch);
            if (part == 0 || !runsBatch[batch]) continue;
            tasks.push_back(Task{bin, batch, part, lastOfBatch[batch]});
            lastOfBatch[batch] = static_cast<int>(tasks.size()) - 1;
        }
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
        for (const Task& task : tasks) ++remaining_[task.bin];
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
// tally's float cells; track-length scorings a store of double cells, into
// which each task adds what a worker's own grid collected (one grid per worker
// stays in cache, while a batch's store is touched once per task).
struct BatchGrids {
    std::vector<DoseTally> analog;
    std::vector<std::vector<double>> trackLength;
};

BatchGrids makeBatchGrids(const std::vector<Scoring>& scorings, float couchThickness) {
    BatchGrids grids;
    for (const Scoring& s : scorings) {
        if (s.estimator == Estimator::analog) {
            grids.analog.emplace_back(couchThickness, s.layerThicknessCm);
        } else {
            grids.trackLength.emplace_back(2 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
        }
    }
    return grids;
}

std::vector<LayerEnergyGrid> makeWorkerGrids(const std::vector<Scoring>& scorings, float couchThickness) {
    std::vector<LayerEnergyGrid> grids;
    for (const Scoring& s : scorings) {
        if (s.estimator == Estimator::trackLength) grids.emplace_back(couchThickness, s.layerThicknessCm);
    }
    return grids;
}

ScorerSet scorersFor(BatchGrids& batch, std::vector<LayerEnergyGrid>& workerGrids, ExpectedDeposit* kerma) {
    ScorerSet scorers;
    for (DoseTally& tally : batch.analog) scorers.analog.emplace_back(tally);
    for (LayerEnergyGrid& grid : workerGrids) scorers.trackLength.emplace_back(grid, *kerma);
    return scorers;
}

bool usesTrackLength(const std::vector<Scoring>& scorings) {
    return std::any_of(scorings.begin(), scorings.end(),
                       [](const Scoring& s) { return s.estimator == Estimator::trackLength; });
}

}  // namespace

const char* estimatorName(Estimator estimator) {
    return estimator == Estimator::trackLength ? "track-length" : "analog";
}

std::optional<Estimator> estimatorFromName(std::string_view name) {
    if (name == "analog") return Estimator::analog;
    if (name == "track-length") return Estimator::trackLength;
    return std::nullopt;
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
    const std::vector<Task> tasks = planTasks(inputs, runsBatch);
    std::int64_t historiesPlanned = 0;
    for (const Task& task : tasks) historiesPlanned += task.histories;

    const float couch = inputs.parameters.couchThickness;
    const StudyTables tables(inputs.data, geometry.beam, geometry.box);
    std::optional<IncoherentEnergyTransfer> transfer;
    if (usesTrackLength(options.scorings)) transfer.emplace(inputs.data.scatteringFactors);
    std::vector<BatchGrids> grids(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        if (runsBatch[b]) grids[b] = makeBatchGrids(options.scorings, couch);
    }

    const auto stopping = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };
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
            if (stopping()) {  // the tasks after a stop are passed over
                board.finish(static_cast<int>(i));
                continue;
            }
            board.waitFor(task.previousOfBatch);
            ChunkGenerator generator(task.bin, task.batch, options.round);
            ScorerSet scorers = scorersFor(grids[task.batch], workerGrids, kerma ? &*kerma : nullptr);
            IncoherentMemo& memo = memos.acquire(task.bin, transport);
            if (!options.stop) {
                transport.runBin(memo, task.histories, generator, scorers);
            } else {
                // In pieces, each continuing the batch's stream where the last ended.
                for (std::int64_t done = 0; done < task.histories && !stopping(); done += kStopCheckHistories)
                    transport.runBin(memo, std::min(kStopCheckHistories, task.histories - done), generator, scorers);
            }
            for (std::size_t g = 0; g < workerGrids.size(); ++g) {
                workerGrids[g].moveInto(grids[task.batch].trackLength[g]);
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
            if (stopping()) break;
            if (done < historiesPlanned && now < nextReport) continue;
            report(ParallelProgress{done, historiesPlanned, std::chrono::duration<double>(now - start).count()});
            if (done >= historiesPlanned) break;
            nextReport += std::chrono::milliseconds(500);
        }
    }
    for (std::thread& t : pool) t.join();
    if (stopping()) throw RunStopped();

    ParallelResult result;
    result.totals = plannedTotals(inputs);
    std::size_t analogIndex = 0, trackIndex = 0;
    for (const Scoring& scoring : options.scorings) {
        ScoringResult scored{scoring, couch, std::vector<std::vector<double>>(kBatches)};
        const bool analog = scoring.estimator == Estimator::analog;
        const std::size_t index = analog ? analogIndex++ : trackIndex++;
        for (int b = 0; b < kBatches; ++b) {
            if (!runsBatch[b]) continue;
            if (analog) {
                const auto primary = grids[b].analog[index].component(1);
                const auto scatter = grids[b].analog[index].component(2);
                std::vector<double>& cells = scored.batchKeV[b];
                cells.reserve(primary.size() + scatter.size());
                cells.assign(primary.begin(), primary.end());
                cells.insert(cells.end(), scatter.begin(), scatter.end());
            } else {
                scored.batchKeV[b] = std::move(grids[b].trackLength[index]);
            }
        }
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
    for (std::size_t cell = 0; cell < cells; ++cell) {
        for (int component = 0; component <= 2; ++component) {
            for (int b = 0; b < kBatches; ++b) {
                const std::vector<double>& batch = scoring.batchKeV[b];
                if (batch.empty()) {
                    values[b] = 0;
                } else {
                    values[b] = component == 0 ? batch[cell] + batch[cells + cell]
                                               : batch[(component - 1) * cells + cell];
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
    for (int component = 0; component <= 2; ++component) {
        const std::vector<double> replicas = regionBatchSums(scoring, component, x0, x1, y0, y1);
        double total = 0;
        for (double v : replicas) total += v;
        region.value[component] = total * factor;
        region.standardError[component] = standardErrorOfSum(replicas) * factor;
    }
    return region;
}

RegionDose centralDose(const ScoringResult& scoring, float airKermaGy) {
    return regionDose(scoring, airKermaGy, 196, 205, 1, 5);
}

}  // namespace velmora
