// The machinery of the multi-core mode, shared by the block of water and the
// layered geometries: tasks (one energy bin of one batch) in bin-major order,
// each after the previous task of its batch; the Kahn memos of the bins being
// run; the batch grids of the scorings; a pool of threads with progress.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/tally/layer_energy_grid.h"
#include "engine/tally/scorers.h"

namespace velmora::task_pool {

struct Task {
    int bin = 0;
    int batch = 0;
    std::int64_t histories = 0;
    int previousOfBatch = -1;  // the task of the same batch that must finish first
    // > 0: no histories, but the batch's share of the next-event scorings'
    // first-scatter integrals, whose points are proportional to the batch's
    // histories, this many.
    std::int64_t firstScatterFor = 0;
};

// Tasks in bin-major order, so that every worker's memo of Kahn trials serves
// many tasks of one energy before it moves on; with `firstScatter`, each batch
// ends with a task of its share of the first-scatter integrals.
std::vector<Task> planTasks(const StudyInputs& inputs, const std::vector<bool>& runsBatch, bool firstScatter = false);

// Which batches this process runs.
std::vector<bool> batchesRun(const ParallelOptions& options);

int threadCount(const ParallelOptions& options);

// Refuses a round without random streams of its own (std::invalid_argument).
void checkRound(const ParallelOptions& options);

bool usesTrackLength(const std::vector<Scoring>& scorings);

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

// The Kahn memos of the bins being run, shared by the workers: made by the
// first task of a bin (by `make(energy)`), freed when its last task ends.
template <class Memo>
class MemoBoard {
public:
    explicit MemoBoard(const std::vector<Task>& tasks) {
        for (const Task& task : tasks) {
            if (task.firstScatterFor == 0) ++remaining_[task.bin];
        }
    }

    template <class Make>
    Memo& acquire(int bin, const Make& make) {
        std::lock_guard lock(mutex_);
        auto& memo = memos_[bin];
        if (!memo) memo = make(binEnergy(bin));
        return *memo;
    }
    void release(int bin) {
        std::lock_guard lock(mutex_);
        if (--remaining_[bin] == 0) memos_.erase(bin);
    }

private:
    std::mutex mutex_;
    std::map<int, int> remaining_;
    std::map<int, std::unique_ptr<Memo>> memos_;
};

// What one batch has gathered, one entry per scoring: analog scorings keep the
// tally's float cells; the other estimators (track length, next event) a store
// of double cells, into which each task adds what a worker's own grid
// collected (one grid per worker stays in cache, while a batch's store is
// touched once per task).
struct BatchGrids {
    std::vector<DoseTally> analog;
    std::vector<std::vector<double>> trackLength;
};

BatchGrids makeBatchGrids(const std::vector<Scoring>& scorings, float couchThickness);

// A worker's own grid for each scoring but the analog ones, scoring tracks
// within `halfWidthCm` of the central ray (the phantom's half width).
std::vector<LayerEnergyGrid> makeWorkerGrids(const std::vector<Scoring>& scorings, float couchThickness,
                                             double halfWidthCm = 20.0);

// Adds each worker grid into its batch's store and empties it.
void moveIntoBatch(std::vector<LayerEnergyGrid>& workerGrids, BatchGrids& batch);

// The scorings' batch grids as results, in the order of `scorings`. A scoring
// with the exact primary (`primaries`, by scoring) scored none: each batch that
// ran takes 1/kBatches of the computed one, which thus adds nothing to the
// spread between batches.
std::vector<ScoringResult> scoringResults(const std::vector<Scoring>& scorings, float couchThickness,
                                          const std::vector<bool>& runsBatch, std::vector<BatchGrids>& grids,
                                          const std::vector<ExactPrimaryCells>& primaries = {});

// A first-scatter task: calls add(scoring index, the worker's grid of that
// scoring, points) for every next-event scoring, with its points for the
// batch's histories.
template <class Add>
void addFirstScatterShares(const std::vector<Scoring>& scorings, const Task& task,
                           std::vector<LayerEnergyGrid>& workerGrids, const Add& add) {
    std::size_t grid = 0;
    for (std::size_t s = 0; s < scorings.size(); ++s) {
        if (scorings[s].estimator == Estimator::analog) continue;
        if (scorings[s].estimator == Estimator::nextEvent) {
            const double perHistory = scorings[s].nextEvent.firstScatterPointsPerHistory;
            add(s, workerGrids[grid], static_cast<std::int64_t>(std::ceil(perHistory * task.firstScatterFor)));
        }
        ++grid;
    }
}

// Runs every task on `threads` threads, each after the previous task of its
// batch. Each thread makes its worker with `makeWorker()` and calls it with each
// task it takes; `report` is called from this thread about twice a second.
// Runs `histories` histories through `runPiece(count)`: in one piece without a
// stop flag, otherwise in pieces of kStopCheckHistories until the flag is set.
// Each piece continues the stream where the last ended, so the pieces give the
// same histories as one piece.
template <class RunPiece>
void runInPieces(std::int64_t histories, const std::atomic<bool>* stop, const RunPiece& runPiece) {
    if (!stop) {
        runPiece(histories);
        return;
    }
    for (std::int64_t done = 0; done < histories && !stop->load(std::memory_order_relaxed);
         done += kStopCheckHistories) {
        runPiece(std::min(kStopCheckHistories, histories - done));
    }
}

// With a stop flag, the tasks taken after it is set are passed over, reports
// end, and RunStopped is thrown once every thread has ended.
template <class MakeWorker>
void runTaskPool(const std::vector<Task>& tasks, int threads,
                 const std::function<void(const ParallelProgress&)>& report, const MakeWorker& makeWorker,
                 std::int64_t historiesPerTaskHistory = 1, const std::atomic<bool>* stop = nullptr) {
    const auto stopping = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    std::int64_t historiesPlanned = 0;
    for (const Task& task : tasks) historiesPlanned += task.histories * historiesPerTaskHistory;
    TaskBoard board(tasks.size());
    std::atomic<std::size_t> nextTask{0};
    std::atomic<std::int64_t> historiesDone{0};
    auto thread = [&] {
        auto work = makeWorker();
        for (std::size_t i = nextTask++; i < tasks.size(); i = nextTask++) {
            const Task& task = tasks[i];
            if (stopping()) {
                board.finish(static_cast<int>(i));
                continue;
            }
            board.waitFor(task.previousOfBatch);
            work(task);
            historiesDone += task.histories * historiesPerTaskHistory;
            board.finish(static_cast<int>(i));
        }
    };

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(thread);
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
}

}  // namespace velmora::task_pool
