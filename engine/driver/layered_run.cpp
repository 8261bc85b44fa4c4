/*
 * Runs a study's histories through one or more layered geometries at once on a task pool, and
 * returns one result per geometry in the order given. For each geometry the driver builds a
 * GeometryRun: its tables, bin memos and batch grids, plus a NextEventGeometry when any scoring
 * uses the next-event estimator. Each pool worker then builds one GeometryWorker per geometry and
 * runs every task against all geometries in turn, moving its own grids into that geometry's batch
 * grids. A separate thread computes the exact primaries meanwhile; once it is joined, the batch
 * grids and primaries are turned into results.
 */
#include "engine/driver/layered_run.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/driver/task_pool.h"
#include "engine/estimators/first_scatter.h"
#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering_density.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/layered_transport.h"

namespace velmora {

namespace {

using namespace task_pool;

// A linear search over the scorings; the driver uses it to decide whether first-scatter tasks are
// planned and a NextEventGeometry is built.
bool uses(const std::vector<Scoring>& scorings, Estimator estimator) {
    for (const Scoring& s : scorings) {
        if (s.estimator == estimator) return true;
    }
    return false;
}

// What the next-event scorings of one geometry read: every material's
// scattering densities and attenuation, the slabs, kappa of what the dose is
// to; and for each next-event scoring its region, first-scatter zone and
// integral.
struct NextEventGeometry {
    // The material copies are built first because each scoring's media and slabs point into them;
    // holding them through unique_ptr keeps those addresses fixed while the vector grows.
    NextEventGeometry(const StudyInputs& inputs, const StudyGeometry& study, const LayeredTables& tables,
                      const std::vector<Scoring>& scorings)
        : waterTransfer(inputs.data.scatteringFactors), waterKerma(inputs.data.crossSections, waterTransfer) {
        for (const auto& material : tables.materials) {
            // The copy's physics is set after construction and points back at the shared tables'
            // entry.
            auto& m = materials.emplace_back(std::make_unique<Material>(*material));
            m->physics = &*material;
        }
        for (const Scoring& scoring : scorings) {
            // Non-next-event scorings get an empty entry, so parts stays indexed by scoring and
            // scorers can read parts[s] with the scoring's own index.
            if (scoring.estimator != Estimator::nextEvent) {
                parts.emplace_back();
                continue;
            }
            // Each next-event scoring gets its own physics, because the scored kerma and density
            // depend on that scoring's doseTo.
            NextEventPhysics& physics = *physicsOf.emplace_back(std::make_unique<NextEventPhysics>());
            for (const auto& m : materials) {
                physics.media.push_back(ScatteringMedium{&m->physics->incoherentFunction, &m->transfer, &m->coherent});
            }
            // One slab per region, in the tables' order, each pointing at its material's kerma
            // table and carrying the region's density and material index.
            for (const LayeredTables::Region& r : tables.regions) {
                physics.slabs.push_back(
                    MediumSlab{r.zTop, r.zBottom, &materials[r.material]->kerma, r.density, r.material});
            }
            // The last region is taken as the phantom: dose to medium uses its material's kerma
            // and density, while dose to water uses the water kerma at density 1.
            const LayeredTables::Region& phantom = tables.regions.back();
            physics.scored = scoring.doseTo == DoseTo::water ? &waterKerma : &materials[phantom.material]->kerma;
            physics.scoredDensity = scoring.doseTo == DoseTo::water ? 1.0 : phantom.density;
            const LayeredGeometry& geometry = tables.geometry;
            parts.push_back(std::make_unique<Parts>(
                physics, scoring, geometry.phantomSurfaceCm(), study.beam,
                layeredPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount, geometry,
                                    scoring.doseTo),
                geometry.box()));
        }
    }

    // Member order matters here: transfer is constructed before kerma, which is built from it.
    struct Material {
        explicit Material(const MaterialPhysics& m)
            : transfer(m.tables.scatteringFactors),
              coherent(m.tables.scatteringFactors, m.tables.coherentCdf),
              kerma(m.tables.crossSections, transfer) {}
        const MaterialPhysics* physics = nullptr;
        IncoherentEnergyTransfer transfer;
        CoherentDensity coherent;
        KermaTable kerma;  // mass coefficients
    };
    // Members are constructed in declaration order: the zone is made from the target, and the
    // integral from both. When the scoring has no first-scatter points per history, the zone
    // radius is 0.
    struct Parts {
        Parts(const NextEventPhysics& physics, const Scoring& scoring, float surface, const BeamGeometry& beam,
              PrimaryLines lines, const TransportBox& box)
            : target(physics, scoring.region, surface, scoring.layerThicknessCm),
              zone(firstScatterZone(target, scoring.nextEvent.firstScatterPointsPerHistory > 0
                                                ? scoring.nextEvent.firstScatterRadiusCm
                                                : 0.0)),
              integral(beam, std::move(lines), zone, target, box) {}
        RegionNextEvent target;
        FirstScatterZone zone;
        FirstScatterIntegral integral;
    };

    // Declared before waterKerma, which is constructed from it.
    IncoherentEnergyTransfer waterTransfer;
    KermaTable waterKerma;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<NextEventPhysics>> physicsOf;
    std::vector<std::unique_ptr<Parts>> parts;  // by scoring, empty for the others
};

// One geometry of the run: its tables, the memos of its bins, its batch grids,
// what its track-length and next-event scorings need, its exact primaries.
struct GeometryRun {
    // Holds one grid slot per batch; the driver fills in grids only for the batches this round
    // runs.
    GeometryRun(const StudyInputs& inputs, const StudyGeometry& study, const LayeredGeometry& geometry,
                const std::vector<Task>& tasks)
        : tables(inputs.data, study.beam, geometry), memos(tasks), grids(kBatches) {}

    LayeredTables tables;
    MemoBoard<LayeredMemos> memos;
    std::vector<BatchGrids> grids;
    // The driver creates at most one of each per geometry, and only when a track-length scoring
    // needs that dose. This must happen before any worker is built, because workers dereference
    // them.
    std::unique_ptr<IncoherentEnergyTransfer> mediumTransfer, waterTransfer;
    std::unique_ptr<NextEventGeometry> nextEvent;
    // Written only by the primary thread, one entry per scoring; entries stay default for scorings
    // without an exact primary.
    std::vector<ExactPrimaryCells> primaries;
};

// A worker's share of one geometry: its transport, its own grids and the kerma
// of each track-length scoring.
struct GeometryWorker {
    // The transfer dereferenced for each track-length scoring is the one the driver created for
    // that scoring's doseTo.
    explicit GeometryWorker(const GeometryRun& run, const std::vector<Scoring>& scorings)
        : transport(run.tables),
          grids(makeWorkerGrids(scorings, run.tables.geometry.phantomSurfaceCm(),
                                0.5 * run.tables.geometry.phantomWidthCm())) {
        for (const Scoring& s : scorings) {
            if (s.estimator != Estimator::trackLength) {
                kermas.emplace_back();
                continue;
            }
            kermas.push_back(s.doseTo == DoseTo::water
                                 ? std::make_unique<ExpectedDeposit>(*run.waterTransfer, run.tables.waterCoefficients)
                                 : std::make_unique<ExpectedDeposit>(*run.mediumTransfer));
        }
    }

    // Analog scorings take the batch's tallies in order, and the other scorings take this worker's
    // grids in order. For example, with scorings {track length, next event, analog}, grids[0] and
    // grids[1] go to scorings 0 and 1 and batch.analog[0] goes to scoring 2, while kermas and
    // parts are looked up with the scoring index s itself.
    ScorerSet scorers(const std::vector<Scoring>& scorings, const GeometryRun& run, BatchGrids& batch,
                      EstimatorStream& stream) {
        ScorerSet set;
        std::size_t analogIndex = 0, gridIndex = 0;
        for (std::size_t s = 0; s < scorings.size(); ++s) {
            const Scoring& scoring = scorings[s];
            if (scoring.estimator == Estimator::analog) {
                DoseTally& tally = batch.analog[analogIndex++];
                // With an exact primary, the scorer is placed in the scatter-only list, since the
                // primary comes from the exact cells instead.
                if (scoring.exactPrimary()) {
                    set.analogScatter.emplace_back(AnalogScorer(tally));
                } else {
                    set.analog.emplace_back(tally);
                }
                continue;
            }
            LayerEnergyGrid& grid = grids[gridIndex++];
            if (scoring.estimator == Estimator::nextEvent) {
                const NextEventGeometry::Parts& parts = *run.nextEvent->parts[s];
                set.nextEvent.emplace_back(parts.target, parts.zone, scoring.nextEvent.rouletteDistanceCm, grid,
                                           stream);
            } else if (scoring.exactPrimary()) {
                set.trackLengthScatter.emplace_back(TrackLengthScorer(grid, *kermas[s]));
            } else {
                set.trackLength.emplace_back(grid, *kermas[s]);
            }
        }
        return set;
    }

    LayeredTransport<> transport;
    std::vector<LayerEnergyGrid> grids;
    std::vector<std::unique_ptr<ExpectedDeposit>> kermas;  // by scoring, empty but for track length
};

}  // namespace

std::vector<ParallelResult> runLayeredParallel(const StudyInputs& inputs, const StudyGeometry& study,
                                               const std::vector<const LayeredGeometry*>& geometries,
                                               const ParallelOptions& options,
                                               const std::function<void(const ParallelProgress&)>& report) {
    // Rejected before any tables or threads are built, so a bad combination costs nothing.
    for (const Scoring& s : options.scorings) {
        if (s.estimator == Estimator::analog && s.doseTo == DoseTo::water) {
            throw std::invalid_argument(
                "the analog tally scores the dose to the phantom's medium only; the dose to water needs the "
                "track-length estimator");
        }
    }
    checkRound(options);
    // Marks the batches this round runs; batch grids are made only for those.
    const std::vector<bool> runsBatch = batchesRun(options);
    const bool nextEvent = uses(options.scorings, Estimator::nextEvent);
    // First-scatter tasks are planned only when some scoring uses the next-event estimator.
    const std::vector<Task> tasks = planTasks(inputs, runsBatch, nextEvent);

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
        if (nextEvent) run->nextEvent = std::make_unique<NextEventGeometry>(inputs, study, run->tables, options.scorings);
        for (int b = 0; b < kBatches; ++b) {
            if (runsBatch[b]) run->grids[b] = makeBatchGrids(options.scorings, geometry->phantomSurfaceCm());
        }
        runs.push_back(std::move(run));
    }
    // The exact primaries, beside the histories on a thread of their own.
    std::thread primaryThread([&] {
        // This thread only reads runs and writes primaries, which nothing else reads until the
        // join.
        for (std::size_t g = 0; g < runs.size(); ++g) {
            runs[g]->primaries.resize(options.scorings.size());
            for (std::size_t s = 0; s < options.scorings.size(); ++s) {
                const Scoring& scoring = options.scorings[s];
                if (!scoring.exactPrimary()) continue;
                runs[g]->primaries[s] = exactPrimaryCells(
                    study.beam,
                    layeredPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount, *geometries[g],
                                        scoring.doseTo),
                    scoring);
            }
        }
    });

    // If the pool throws, the primary thread is joined before rethrowing, because destroying a
    // still-joinable std::thread calls std::terminate.
    try {
        runTaskPool(
            tasks, threadCount(options), report,
            [&] {
                // The factory runs once per pool worker. The shared pointer keeps that worker's
                // per-geometry state alive as long as the returned task function.
                auto workers = std::make_shared<std::vector<std::unique_ptr<GeometryWorker>>>();
                for (const auto& run : runs) workers->push_back(std::make_unique<GeometryWorker>(*run, options.scorings));
                return [&, workers](const Task& task) {
                    // Each task is applied to every geometry in turn. The generator is rebuilt for
                    // each geometry from the same bin, batch and round, so all geometries
                    // transport the same histories.
                    for (std::size_t g = 0; g < runs.size(); ++g) {
                        GeometryRun& run = *runs[g];
                        GeometryWorker& worker = *(*workers)[g];
                        // First-scatter tasks carry no histories. Each one adds 1/kBatches of
                        // every integral, using a stream whose seed takes bin 0 and a final
                        // argument of 1.
                        if (task.firstScatterFor > 0) {
                            // The batch's independent share of every first-scatter integral.
                            EstimatorStream stream(EstimatorStream::seedFor(0, task.batch, options.round, 1));
                            addFirstScatterShares(options.scorings, task, worker.grids,
                                                  [&](std::size_t s, LayerEnergyGrid& grid, std::int64_t points) {
                                                      run.nextEvent->parts[s]->integral.addTo(
                                                          grid, points, 1.0 / kBatches, stream);
                                                  });
                            moveIntoBatch(worker.grids, run.grids[task.batch]);
                            continue;
                        }
                        ChunkGenerator generator(task.bin, task.batch, options.round);
                        EstimatorStream stream(EstimatorStream::seedFor(task.bin, task.batch, options.round));
                        ScorerSet scorers = worker.scorers(options.scorings, run, run.grids[task.batch], stream);
                        // Memos for a bin are shared across workers on the board; this worker's
                        // transport builds them if needed, and the bin is released after its
                        // histories.
                        LayeredMemos& memos = run.memos.acquire(
                            task.bin, [&](float energy) { return worker.transport.makeMemos(energy); });
                        runInPieces(task.histories, options.stop, [&](std::int64_t count) {
                            worker.transport.runBin(memos, count, generator, scorers);
                        });
                        // Moves this task's scores into the geometry's batch grid before the
                        // worker's grids are reused for the next geometry.
                        moveIntoBatch(worker.grids, run.grids[task.batch]);
                        run.memos.release(task.bin);
                    }
                };
            },
            static_cast<std::int64_t>(runs.size()), options.stop);
    } catch (...) {
        primaryThread.join();
        throw;
    }
    primaryThread.join();

    std::vector<ParallelResult> results;
    // Results follow the order of the geometries passed in; the totals are the planned ones, the
    // same for every geometry.
    for (std::size_t g = 0; g < runs.size(); ++g) {
        const LayeredGeometry& geometry = *geometries[g];
        ParallelResult result;
        result.totals = plannedTotals(inputs);
        result.scorings = scoringResults(options.scorings, geometry.phantomSurfaceCm(), runsBatch, runs[g]->grids,
                                         runs[g]->primaries);
        for (ScoringResult& scored : result.scorings) {
            // Dose to water is reported at density 1 g/cm³, and dose to medium at the phantom's
            // density.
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
    // Wraps the single geometry in a one-element list and moves out its only result.
    return std::move(runLayeredParallel(inputs, study, {&geometry}, options, report).front());
}

}  // namespace velmora
