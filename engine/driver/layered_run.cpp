#include "engine/driver/layered_run.h"

#include <memory>
#include <stdexcept>

#include "engine/driver/task_pool.h"
#include "engine/physics/energy_transfer.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/layered_transport.h"

namespace velmora {

namespace {

using namespace task_pool;

// One geometry of the run: its tables, the memos of its bins, its batch grids
// and what its track-length scorings need.
struct GeometryRun {
    GeometryRun(const StudyInputs& inputs, const StudyGeometry& study, const LayeredGeometry& geometry,
                const std::vector<Task>& tasks)
        : tables(inputs.data, study.beam, geometry), memos(tasks), grids(kBatches) {}

    LayeredTables tables;
    MemoBoard<LayeredMemos> memos;
    std::vector<BatchGrids> grids;
    std::unique_ptr<IncoherentEnergyTransfer> mediumTransfer, waterTransfer;
};

// A worker's share of one geometry: its transport, its own grids and the kerma
// of each track-length scoring.
struct GeometryWorker {
    explicit GeometryWorker(const GeometryRun& run, const std::vector<Scoring>& scorings)
        : transport(run.tables),
          grids(makeWorkerGrids(scorings, run.tables.geometry.phantomSurfaceCm(),
                                0.5 * run.tables.geometry.phantomWidthCm())) {
        for (const Scoring& s : scorings) {
            if (s.estimator != Estimator::trackLength) continue;
            kermas.push_back(s.doseTo == DoseTo::water
                                 ? std::make_unique<ExpectedDeposit>(*run.waterTransfer, run.tables.waterCoefficients)
                                 : std::make_unique<ExpectedDeposit>(*run.mediumTransfer));
        }
    }

    ScorerSet scorers(BatchGrids& batch) {
        ScorerSet set;
        for (DoseTally& tally : batch.analog) set.analog.emplace_back(tally);
        for (std::size_t i = 0; i < grids.size(); ++i) set.trackLength.emplace_back(grids[i], *kermas[i]);
        return set;
    }

    LayeredTransport<> transport;
    std::vector<LayerEnergyGrid> grids;
    std::vector<std::unique_ptr<ExpectedDeposit>> kermas;
};

}  // namespace

std::vector<ParallelResult> runLayeredParallel(const StudyInputs& inputs, const StudyGeometry& study,
                                               const std::vector<const LayeredGeometry*>& geometries,
                                               const ParallelOptions& options,
                                               const std::function<void(const ParallelProgress&)>& report) {
    for (const Scoring& s : options.scorings) {
        if (s.estimator == Estimator::analog && s.doseTo == DoseTo::water) {
            throw std::invalid_argument(
                "the analog tally scores the dose to the phantom's medium only; the dose to water needs the "
                "track-length estimator");
        }
    }
    checkRound(options);
    const std::vector<bool> runsBatch = batchesRun(options);
    const std::vector<Task> tasks = planTasks(inputs, runsBatch);

    std::vector<std::unique_ptr<GeometryRun>> runs;
    for (const LayeredGeometry* geometry : geometries) {
        auto run = std::make_unique<GeometryRun>(inputs, study, *geometry, tasks);
        for (const Scoring& s : options.scorings) {
            if (s.estimator != Estimator::trackLength) continue;
            if (s.doseTo == DoseTo::water && !run->waterTransfer) {
                run->waterTransfer = std::make_unique<IncoherentEnergyTransfer>(inputs.data.scatteringFactors);
            }
            if (s.doseTo == DoseTo::medium && !run->mediumTransfer) {
                run->mediumTransfer =
                    std::make_unique<IncoherentEnergyTransfer>(geometry->phantom().tables->scatteringFactors);
            }
        }
        for (int b = 0; b < kBatches; ++b) {
            if (runsBatch[b]) run->grids[b] = makeBatchGrids(options.scorings, geometry->phantomSurfaceCm());
        }
        runs.push_back(std::move(run));
    }

    runTaskPool(
        tasks, threadCount(options), report,
        [&] {
            auto workers = std::make_shared<std::vector<std::unique_ptr<GeometryWorker>>>();
            for (const auto& run : runs) workers->push_back(std::make_unique<GeometryWorker>(*run, options.scorings));
            return [&, workers](const Task& task) {
                for (std::size_t g = 0; g < runs.size(); ++g) {
                    GeometryRun& run = *runs[g];
                    GeometryWorker& worker = *(*workers)[g];
                    ChunkGenerator generator(task.bin, task.batch, options.round);
                    ScorerSet scorers = worker.scorers(run.grids[task.batch]);
                    LayeredMemos& memos =
                        run.memos.acquire(task.bin, [&](float energy) { return worker.transport.makeMemos(energy); });
                    runInPieces(task.histories, options.stop, [&](std::int64_t count) {
                        worker.transport.runBin(memos, count, generator, scorers);
                    });
                    moveIntoBatch(worker.grids, run.grids[task.batch]);
                    run.memos.release(task.bin);
                }
            };
        },
        static_cast<std::int64_t>(runs.size()), options.stop);

    std::vector<ParallelResult> results;
    for (std::size_t g = 0; g < runs.size(); ++g) {
        const LayeredGeometry& geometry = *geometries[g];
        ParallelResult result;
        result.totals = plannedTotals(inputs);
        result.scorings = scoringResults(options.scorings, geometry.phantomSurfaceCm(), runsBatch, runs[g]->grids);
        for (ScoringResult& scored : result.scorings) {
            scored.massDensity = scored.scoring.doseTo == DoseTo::water
                                     ? 1.0f
                                     : static_cast<float>(geometry.phantom().densityGPerCm3);
        }
        results.push_back(std::move(result));
    }
    return results;
}

ParallelResult runLayeredParallel(const StudyInputs& inputs, const StudyGeometry& study,
                                  const LayeredGeometry& geometry, const ParallelOptions& options,
                                  const std::function<void(const ParallelProgress&)>& report) {
    return std::move(runLayeredParallel(inputs, study, {&geometry}, options, report).front());
}

}  // namespace velmora
