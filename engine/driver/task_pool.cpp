/*
 * Plans and gathers the work of the multi-core mode. planTasks splits each bin's histories over
 * the kBatches batches into tasks that are chained within each batch, and batchesRun and
 * threadCount read the options. makeBatchGrids and makeWorkerGrids give each batch and each worker
 * their stores, and moveIntoBatch adds a worker's grids into a batch. scoringResults turns the
 * batch stores into one result per scoring. Analog and other scorings are counted apart: the k-th
 * non-analog scoring is trackLength[k] in each BatchGrids and the k-th worker grid, so all of
 * these functions must see the scorings in the same order.
 */
#include "engine/driver/task_pool.h"

#include <stdexcept>
#include <string>

#include "engine/random/chunk_generator.h"

namespace velmora::task_pool {

// lastOfBatch holds the index of the newest task of each batch, so each task points back to the
// one before it. Example: bins 2 and 3, each run on batches 0 and 1, give tasks 0 (2,0,prev -1), 1
// (2,1,prev -1), 2 (3,0,prev 0) and 3 (3,1,prev 1).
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
            // Empty parts and batches this process does not run get no task, and they add nothing
            // to batchHistories.
            if (part == 0 || !runsBatch[batch]) continue;
            tasks.push_back(Task{bin, batch, part, lastOfBatch[batch]});
            lastOfBatch[batch] = static_cast<int>(tasks.size()) - 1;
            batchHistories[batch] += part;
        }
    }
    // Each batch that runs and has histories gets one trailing task with bin 0 and no histories.
    // Its firstScatterFor is the batch's total, and it is chained after that batch's last bin
    // task.
    for (int batch = 0; firstScatter && batch < kBatches; ++batch) {
        if (!runsBatch[batch] || batchHistories[batch] == 0) continue;
        tasks.push_back(Task{0, batch, 0, lastOfBatch[batch], batchHistories[batch]});
        lastOfBatch[batch] = static_cast<int>(tasks.size()) - 1;
    }
    return tasks;
}

std::vector<bool> batchesRun(const ParallelOptions& options) {
    // An empty list means every batch runs. Otherwise only the listed indices inside [0, kBatches)
    // run; indices out of range are ignored and repeated ones change nothing.
    std::vector<bool> runsBatch(kBatches, options.batches.empty());
    for (int b : options.batches) {
        if (b >= 0 && b < kBatches) runsBatch[b] = true;
    }
    return runsBatch;
}

int threadCount(const ParallelOptions& options) {
    if (options.threads > 0) return options.threads;
    // Zero or negative means all cores. hardware_concurrency may return 0, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void checkRound(const ParallelOptions& options) {
    // Rounds from kRoundLimit upward are refused; every round below it is accepted.
    if (options.round >= ChunkGenerator::kRoundLimit) {
        throw std::invalid_argument("round " + std::to_string(options.round) + " has no random streams");
    }
}

bool usesTrackLength(const std::vector<Scoring>& scorings) {
    return std::any_of(scorings.begin(), scorings.end(),
                       [](const Scoring& s) { return s.estimator == Estimator::trackLength; });
}

BatchGrids makeBatchGrids(const std::vector<Scoring>& scorings, float couchThickness) {
    BatchGrids grids;
    for (const Scoring& s : scorings) {
        if (s.estimator == Estimator::analog) {
            grids.analog.emplace_back(couchThickness, s.layerThicknessCm);
        } else {
            // Zeroed doubles for two components of kCellsPerComponent cells each, primary first
            // and then scatter, matching the layout scoringResults gives the analog cells.
            grids.trackLength.emplace_back(2 * static_cast<std::size_t>(DoseTally::kCellsPerComponent), 0.0);
        }
    }
    return grids;
}

std::vector<LayerEnergyGrid> makeWorkerGrids(const std::vector<Scoring>& scorings, float couchThickness,
                                             double halfWidthCm) {
    std::vector<LayerEnergyGrid> grids;
    for (const Scoring& s : scorings) {
        // Analog scorings get no worker grid, so the worker grids line up index for index with
        // BatchGrids::trackLength.
        if (s.estimator != Estimator::analog) grids.emplace_back(couchThickness, s.layerThicknessCm, halfWidthCm);
    }
    return grids;
}

void moveIntoBatch(std::vector<LayerEnergyGrid>& workerGrids, BatchGrids& batch) {
    // Worker grid g is added into trackLength[g]; the two must come from the same scorings in the
    // same order.
    for (std::size_t g = 0; g < workerGrids.size(); ++g) workerGrids[g].moveInto(batch.trackLength[g]);
}

std::vector<ScoringResult> scoringResults(const std::vector<Scoring>& scorings, float couchThickness,
                                          const std::vector<bool>& runsBatch, std::vector<BatchGrids>& grids,
                                          const std::vector<ExactPrimaryCells>& primaries) {
    std::vector<ScoringResult> results;
    // Two counters walk the analog and trackLength vectors apart, each in the order of `scorings`.
    std::size_t analogIndex = 0, trackIndex = 0;
    for (std::size_t s = 0; s < scorings.size(); ++s) {
        const Scoring& scoring = scorings[s];
        ScoringResult scored{scoring, couchThickness, std::vector<std::vector<double>>(kBatches)};
        const bool analog = scoring.estimator == Estimator::analog;
        const std::size_t index = analog ? analogIndex++ : trackIndex++;
        for (int b = 0; b < kBatches; ++b) {
            if (!runsBatch[b]) continue;
            if (analog) {
                // The analog tally's float cells become one double vector: the primary component
                // followed by the scatter component.
                const auto primary = grids[b].analog[index].component(1);
                const auto scatter = grids[b].analog[index].component(2);
                std::vector<double>& cells = scored.batchKeV[b];
                cells.reserve(primary.size() + scatter.size());
                cells.assign(primary.begin(), primary.end());
                cells.insert(cells.end(), scatter.begin(), scatter.end());
            } else {
                // The batch store is moved out, which leaves grids[b] emptied, so the results can
                // be taken only once.
                scored.batchKeV[b] = std::move(grids[b].trackLength[index]);
            }
            if (scoring.exactPrimary() && s < primaries.size()) {
                // In float for the analog tally's cells.
                const std::vector<double>& primary = primaries[s].keV;
                std::vector<double>& cells = scored.batchKeV[b];
                for (std::size_t c = 0; c < primary.size(); ++c) {
                    if (primary[c] == 0.0) continue;  // the cell stays 0, its page untouched
                    const double share = primary[c] / kBatches;
                    // Each nonzero computed cell overwrites the sampled value with primary /
                    // kBatches. For an analog scoring that share is first rounded to float, as the
                    // analog tally's cells are.
                    cells[c] = analog ? static_cast<double>(static_cast<float>(share)) : share;
                }
            }
        }
        // The quadrature bound is attached once per scoring and not once per batch.
        if (scoring.exactPrimary() && s < primaries.size()) scored.primaryQuadratureBound = primaries[s].bound;
        results.push_back(std::move(scored));
    }
    return results;
}

}  // namespace velmora::task_pool
