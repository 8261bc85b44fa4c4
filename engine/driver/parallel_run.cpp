#include "engine/driver/parallel_run.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/driver/task_pool.h"
#include "engine/physics/energy_transfer.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"

namespace velmora {

namespace {

ScorerSet scorersFor(task_pool::BatchGrids& batch, std::vector<LayerEnergyGrid>& workerGrids, ExpectedDeposit* kerma) {
    ScorerSet scorers;
    for (DoseTally& tally : batch.analog) scorers.analog.emplace_back(tally);
    for (LayerEnergyGrid& grid : workerGrids) scorers.trackLength.emplace_back(grid, *kerma);
    return scorers;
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
    using namespace task_pool;
    checkRound(options);
    const std::vector<bool> runsBatch = batchesRun(options);
    const std::vector<Task> tasks = planTasks(inputs, runsBatch);

    const float couch = inputs.parameters.couchThickness;
    const StudyTables tables(inputs.data, geometry.beam, geometry.box);
    std::optional<IncoherentEnergyTransfer> transfer;
    if (task_pool::usesTrackLength(options.scorings)) transfer.emplace(inputs.data.scatteringFactors);
    std::vector<BatchGrids> grids(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        if (runsBatch[b]) grids[b] = makeBatchGrids(options.scorings, couch);
    }

    MemoBoard<IncoherentMemo> memos(tasks);
    runTaskPool(
        tasks, threadCount(options), report,
        [&] {
            return [&, transport = std::make_shared<TabulatedTransport>(tables),
                    kerma = transfer ? std::make_shared<ExpectedDeposit>(*transfer) : nullptr,
                    workerGrids = makeWorkerGrids(options.scorings, couch)](const Task& task) mutable {
                ChunkGenerator generator(task.bin, task.batch, options.round);
                ScorerSet scorers = scorersFor(grids[task.batch], workerGrids, kerma.get());
                IncoherentMemo& memo =
                    memos.acquire(task.bin, [&](float energy) { return transport->makeMemo(energy); });
                runInPieces(task.histories, options.stop,
                            [&](std::int64_t count) { transport->runBin(memo, count, generator, scorers); });
                moveIntoBatch(workerGrids, grids[task.batch]);
                memos.release(task.bin);
            };
        },
        1, options.stop);

    ParallelResult result;
    result.totals = plannedTotals(inputs);
    result.scorings = scoringResults(options.scorings, couch, runsBatch, grids);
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

double keVToDose(const Scoring& scoring, float airKermaGy, float massDensity) {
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
    if (scoring.scoring.estimator == Estimator::analog) {
        normaliseStudy(geometry, airKermaGy, tally);
        return tally;
    }
    const double factor = keVToDose(scoring, airKermaGy);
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
    const double factor = keVToDose(scoring, airKermaGy) / cells;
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
