// Running one point in rounds and gathering its central region.
#include "tools/sweep/point_run.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

#include "engine/driver/layered_run.h"
#include "engine/io/dose_maps.h"
#include "engine/io/result_output.h"
#include "engine/io/uncertainty_file.h"
#include "formats/input_error.h"
#include "formats/result_file.h"
#include "formats/text_file.h"
#include "tools/sweep/provenance.h"

namespace velmora::sweep {

namespace {

// The central region spans 10 x bins starting at the point's firstXBin and y bins 1 to 5, so 50
// cells in all; regionDoseFactor divides by that count to give the mean over the cells.
constexpr int kRegionXBins = 10;
constexpr int kRegionYBins = 5;  // |y| < 0.5 cm
constexpr double kRegionCells = kRegionXBins * kRegionYBins;

// Adds this round's region sums, batch by batch, as regionDose forms them.
void addRound(const ScoringResult& scored, int firstXBin, RegionTally& region) {
    // A batch with no cells this round adds nothing; the others add their region sums to the
    // running totals.
    for (int b = 0; b < kBatches; ++b) {
        if (scored.batchKeV[b].empty()) continue;
        double sums[3] = {0, 0, 0};
        for (int x = firstXBin; x < firstXBin + kRegionXBins; ++x) {
            for (int y = 1; y <= kRegionYBins; ++y) {
                // Component 1 of a cell is primary and component 2 is scatter; sums keeps index 0
                // for the total, 1 for primary and 2 for scatter, the same order as
                // RegionTally::keV.
                const double primary = scored.batchCell(b, 1, x, y), scatter = scored.batchCell(b, 2, x, y);
                sums[0] += primary + scatter;
                sums[1] += primary;
                sums[2] += scatter;
            }
        }
        for (int c = 0; c < 3; ++c) region.keV[c][b] += sums[c];
    }
}

// The first round that fills a batch copies its cells; later rounds add cell by cell, which needs
// the same cell count in every round.
void addBatches(const ScoringResult& round, ScoringResult& sum) {
    for (int b = 0; b < kBatches; ++b) {
        const std::vector<double>& cells = round.batchKeV[b];
        if (cells.empty()) continue;
        std::vector<double>& into = sum.batchKeV[b];
        if (into.empty()) {
            into = cells;
        } else {
            for (std::size_t i = 0; i < cells.size(); ++i) into[i] += cells[i];
        }
    }
}

// What the map's uncertainty file adds to its identity line in a layered geometry.
IdentityFields mapIdentity(const SweepPoint& point, const LayeredGeometry* layers) {
    // A point without a layered geometry adds no fields to the identity line.
    if (!layers) return {};
    return {{"support", point.supportName},
            {"supports", layers->supportDescription()},
            {"phantom", layers->phantomDescription()},
            {"dose_to", doseToName(point.phantom.doseTo)}};
}

}  // namespace

// Sums the component over the batches, then scales that sum by doseFactor.
double RegionTally::value(int component) const {
    double sum = 0;
    for (double v : keV[component]) sum += v;
    return sum * doseFactor;
}

double RegionTally::standardError(int component) const {
    // The batches act as the replicas for standardErrorOfSum, and the result is scaled by the same
    // factor as value.
    return standardErrorOfSum(std::vector<double>(keV[component].begin(), keV[component].end())) * doseFactor;
}

std::array<double, kBatches> RegionTally::replicas(int component) const {
    std::array<double, kBatches> values{};
    // Each batch's sum becomes one dose value, so the replicas add up to value(component).
    for (int b = 0; b < kBatches; ++b) values[b] = keV[component][b] * doseFactor;
    return values;
}

double regionDoseFactor(const Scoring& scoring, float airKermaGy, double airKermaScale, int rounds,
                        float massDensity) {
    // The engine's conversion for one round, the mean over the region's cells
    // and the rounds, then to the skin.
    const double perRound = keVToDose(scoring, airKermaGy, massDensity) / kRegionCells;
    // For example, with 4 rounds and airKermaScale 1.2, the factor is perRound × 0.3.
    // recordMismatch compares this result for exact equality, so both callers must pass the same
    // arguments.
    return rounds == 1 && airKermaScale == 1.0 ? perRound : perRound * airKermaScale / rounds;
}

int maximumRounds(const RunSettings& run) {
    // A fixed history count means one round; otherwise the count is maxHistories / roundHistories
    // rounded down but at least 1, for example 10,000,000 / 3,000,000 gives 3. maxHistories must
    // then be set, and roundHistories must be non-zero.
    return run.histories ? 1 : static_cast<int>(std::max<std::int64_t>(1, *run.maxHistories / run.roundHistories));
}

std::string recordMismatch(const SweepPlan& plan, const InteractionData& data, const PointRecord& record) {
    // The result is empty when the record agrees with what runPoint would produce for its point;
    // otherwise it is the first disagreement found, as text.
    if (record.index < 0 || record.index >= static_cast<int>(plan.points.size())) return "not a point of this sweep";
    const SweepPoint& point = plan.points[static_cast<std::size_t>(record.index)];
    const RunSettings& run = plan.file.run;
    const int rounds = maximumRounds(run);
    if (record.rounds < 1 || record.rounds > rounds) {
        return "rounds = " + std::to_string(record.rounds) + ", where a point runs 1 to " + std::to_string(rounds);
    }
    // What runPoint records follows from the point alone: its histories per
    // round, its air kerma and the factors from keV to dose.
    const StudyInputs inputs{data, plan.beams[point.beam].spectrum, point.parameters};
    // plannedTotals describes a single round, so the recorded histories must be exactly that count
    // times the record's rounds.
    const RunTotals round = plannedTotals(inputs);
    if (record.histories != round.historiesRun * record.rounds) {
        return "histories = " + std::to_string(record.histories) + ", where " + std::to_string(record.rounds) +
               " rounds of this point run " + std::to_string(round.historiesRun * record.rounds);
    }
    const float airKerma = studyAirKerma(inputs, round);
    // The stored double must be exactly the float that studyAirKerma returns, converted to double.
    if (record.airKermaGy != static_cast<double>(airKerma)) return "air_kerma_gy is not this point's air kerma";
    const std::array<Scoring, 2> scorings = pointScorings(run, point.firstXBin, point.phantom.doseTo);
    const float density = pointMassDensity(plan, point);
    const RegionTally* regions[2] = {&record.surface, &record.layer};
    const char* names[2] = {"surface", "layer"};
    for (int s = 0; s < 2; ++s) {
        // Exact equality: this rebuilds the factor with the same scorings, air kerma, scale,
        // rounds and density that runPoint uses.
        if (regions[s]->doseFactor !=
            regionDoseFactor(scorings[s], airKerma, point.airKermaScale, record.rounds, density)) {
            return std::string(names[s]) + ".dose_factor is not this point's factor from keV to dose";
        }
        for (int c = 0; c < 3; ++c) {
            for (double keV : regions[s]->keV[c]) {
                if (!std::isfinite(keV) || keV < 0) {
                    return std::string(names[s]) + ": a batch sum is " + std::to_string(keV) +
                           ", where energy is finite and not negative";
                }
            }
        }
    }
    for (int b = 0; b < kBatches; ++b) {
        for (const RegionTally* region : regions) {
            // The total adds the cells' sums, so it agrees with the parts' sums to rounding.
            const double parts = region->keV[1][b] + region->keV[2][b];
            // The tolerance is relative, 1e-9 of the parts; when primary and scatter are both
            // zero, the total must be exactly zero.
            if (std::fabs(region->keV[0][b] - parts) > 1e-9 * parts) {
                return "a batch's total is not its primary plus its scatter";
            }
        }
    }
    if (run.estimator == Estimator::nextEvent) {
        // Every batch of every round holds 1/64 of the exact primary.
        const RegionPrimary primary = regionPrimary(plan, data, record.index);
        // For example, with 2 rounds each batch must hold surfaceKeV × 2 / kBatches, because the
        // exact primary comes out the same in every round.
        const double perBatch[2] = {primary.surfaceKeV * record.rounds / kBatches,
                                    primary.layerKeV * record.rounds / kBatches};
        for (int s = 0; s < 2; ++s) {
            for (double keV : regions[s]->keV[1]) {
                if (std::fabs(keV - perBatch[s]) > 1e-9 * perBatch[s]) {
                    return std::string(names[s]) + ": a batch's primary is not its share of the exact primary";
                }
            }
        }
    }
    // The checks run in order and the first failure is returned; the empty string means every
    // check passed.
    if (!std::isfinite(record.seconds) || record.seconds < 0) return "seconds is not a time";
    return "";
}

std::array<Scoring, 2> pointScorings(const RunSettings& run, int firstXBin, DoseTo doseTo) {
    // Index 0 scores the sweep's surface layer and index 1 the engine's layer, in the same central
    // region; with the next-event estimator the primary is exact, otherwise sampled.
    const PrimaryMode primary = run.estimator == Estimator::nextEvent ? PrimaryMode::exact : PrimaryMode::sampled;
    const ScoringRegion region = centralRegion(firstXBin);
    std::array<Scoring, 2> scorings{Scoring{run.estimator, static_cast<float>(run.surfaceLayerCm), primary, region},
                                    Scoring{run.estimator, kEngineLayerCm, primary, region}};
    for (Scoring& scoring : scorings) scoring.doseTo = doseTo;
    return scorings;
}

float pointMassDensity(const SweepPlan& plan, const SweepPoint& point) {
    // Dose to water, or a point without a layered geometry, uses density 1; otherwise the density
    // of the layered phantom is used.
    if (point.geometry < 0 || point.phantom.doseTo == DoseTo::water) return 1.0f;
    return static_cast<float>(plan.geometries[static_cast<std::size_t>(point.geometry)]->phantom().densityGPerCm3);
}

RegionPrimary regionPrimary(const SweepPlan& plan, const InteractionData& data, int index) {
    // at() throws when the index is outside the plan's points.
    const SweepPoint& point = plan.points.at(static_cast<std::size_t>(index));
    const StudyInputs inputs{data, plan.beams[point.beam].spectrum, point.parameters};
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const LayeredGeometry* layers =
        point.geometry >= 0 ? plan.geometries[static_cast<std::size_t>(point.geometry)].get() : nullptr;
    RegionPrimary primary;
    const std::array<Scoring, 2> scorings = pointScorings(plan.file.run, point.firstXBin, point.phantom.doseTo);
    for (int s = 0; s < 2; ++s) {
        // A layered point takes its primary lines from the support stack and the phantom;
        // otherwise the plain study geometry gives the cells.
        const ExactPrimaryCells cells =
            layers ? exactPrimaryCells(geometry.beam,
                                       layeredPrimaryLines(data, inputs.spectrum, inputs.parameters.photonCount,
                                                           *layers, scorings[s].doseTo),
                                       scorings[s])
                   : exactPrimaryCells(inputs, geometry, scorings[s]);
        double sum = 0;
        for (int x = point.firstXBin; x < point.firstXBin + kRegionXBins; ++x) {
            // Bins are 1-based, so cell (x, y) is at (x − 1) × kYBins + (y − 1), summed over the
            // same 50 cells as addRound.
            for (int y = 1; y <= kRegionYBins; ++y) sum += cells.keV[static_cast<std::size_t>(x - 1) * DoseTally::kYBins + (y - 1)];
        }
        (s == 0 ? primary.surfaceKeV : primary.layerKeV) = sum;
        // The bound is the larger of the two scorings' bounds.
        primary.bound = std::max(primary.bound, cells.bound);
    }
    return primary;
}

PointRecord runPoint(const SweepPlan& plan, const InteractionData& data, int index, const PointRunOptions& options,
                     const std::function<void(const PointProgress&)>& report) {
    const SweepPoint& point = plan.points.at(static_cast<std::size_t>(index));
    const RunSettings& run = plan.file.run;
    // The steady clock times the whole point, including any map written at the end.
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    const StudyInputs inputs{data, plan.beams[point.beam].spectrum, point.parameters};
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const std::array<Scoring, 2> scorings = pointScorings(run, point.firstXBin, point.phantom.doseTo);
    const float density = pointMassDensity(plan, point);
    const LayeredGeometry* layers =
        point.geometry >= 0 ? plan.geometries[static_cast<std::size_t>(point.geometry)].get() : nullptr;
    // The scored surface is the phantom's surface in a layered geometry, and the couch thickness
    // otherwise.
    const float scoredSurface = layers ? layers->phantomSurfaceCm() : point.parameters.couchThickness;
    ParallelOptions parallel;
    parallel.threads = options.threads;
    parallel.scorings.assign(scorings.begin(), scorings.end());
    // The map of the engine's layer: the region's own scoring, or one of the
    // whole layer beside the next-event estimate of the region.
    std::size_t mapScoring = 1;
    if (!options.mapPath.empty() && run.estimator == Estimator::nextEvent) {
        Scoring map{Estimator::trackLength, kEngineLayerCm, PrimaryMode::exact};
        map.doseTo = point.phantom.doseTo;
        parallel.scorings.push_back(map);
        // The appended track-length scoring is index 2, after the two region scorings.
        mapScoring = 2;
    }

    const int maxRounds = maximumRounds(run);
    PointRecord record;
    record.index = index;
    std::optional<ScoringResult> mapSum;
    if (!options.mapPath.empty()) {
        // The map sum starts with kBatches empty batches, which addBatches fills from the first
        // round.
        mapSum = ScoringResult{parallel.scorings[mapScoring], scoredSurface, std::vector<std::vector<double>>(kBatches),
                               0.0, density};
    }
    double relativeError = 0;
    for (int round = 0; round < maxRounds; ++round) {
        parallel.round = static_cast<std::uint32_t>(round);
        // before holds the histories of earlier rounds, so progress counts from the point's start
        // rather than from the round's start.
        const std::int64_t before = record.histories;
        const auto progress = [&](const ParallelProgress& p) {
            if (report) {
                report(PointProgress{round, before + p.historiesDone, before + p.historiesTotal, relativeError,
                                     seconds()});
            }
        };
        ParallelResult result = layers ? runLayeredParallel(inputs, geometry, *layers, parallel, progress)
                                       : runParallel(inputs, geometry, parallel, progress);
        // Air kerma is taken from the first round only and used for every round; recordMismatch
        // likewise compares it with one round's planned air kerma.
        if (round == 0) {
            const float airKerma = studyAirKerma(inputs, result.totals);
            // Written as !(airKerma > 0), the test also rejects NaN.
            if (result.totals.historiesRun == 0 || !(airKerma > 0.0f) || !std::isfinite(airKerma)) {
                throw std::runtime_error("point " + std::to_string(index + 1) +
                                         ": no history was run or the air kerma is not positive");
            }
            record.airKermaGy = airKerma;
        }
        record.histories += result.totals.historiesRun;
        record.rounds = round + 1;
        addRound(result.scorings[0], point.firstXBin, record.surface);
        addRound(result.scorings[1], point.firstXBin, record.layer);
        if (scorings[0].exactPrimary()) {
            // Only with exact primary: the bound is the largest seen so far over the rounds and
            // both scorings.
            record.primaryQuadratureBound =
                std::max({record.primaryQuadratureBound.value_or(0.0), result.scorings[0].primaryQuadratureBound,
                          result.scorings[1].primaryQuadratureBound});
        }
        if (mapSum) {
            addBatches(result.scorings[mapScoring], *mapSum);
            // The map keeps the bound of the latest round, not the largest.
            mapSum->primaryQuadratureBound = result.scorings[mapScoring].primaryQuadratureBound;
        }

        const float airKerma = static_cast<float>(record.airKermaGy);
        // The factors are recomputed every round with the current round count, so value() is
        // always the mean over the rounds run so far.
        record.surface.doseFactor =
            regionDoseFactor(scorings[0], airKerma, point.airKermaScale, record.rounds, density);
        record.layer.doseFactor = regionDoseFactor(scorings[1], airKerma, point.airKermaScale, record.rounds, density);
        const double total = record.surface.value(0);
        // Only the surface total's relative standard error is tested; a zero total never stops the
        // loop early, so such a point runs every round.
        relativeError = total > 0 ? record.surface.standardError(0) / total : 0;
        if (run.targetRelativeSe && total > 0 && relativeError <= *run.targetRelativeSe) break;
    }
    // The final report has histories done equal to histories total.
    if (report) report(PointProgress{record.rounds - 1, record.histories, record.histories, relativeError, seconds()});

    if (mapSum) {
        // The map as velmc writes it: dose per Gy of air kerma at the engine's
        // FSD, the air kerma and photon count of all rounds together.
        StudyInputs mapInputs = inputs;
        // The map sums every round, so its photon count is roundHistories × rounds, and its air
        // kerma below is multiplied by the rounds as well.
        mapInputs.parameters.photonCount = static_cast<float>(static_cast<double>(run.roundHistories) * record.rounds);
        const float airKerma = static_cast<float>(record.airKermaGy * record.rounds);
        const DoseTally tally = normalisedDose(*mapSum, geometry, airKerma);
        const std::string resultBytes = formatResultFile(resultContents(mapInputs, tally, airKerma));
        const std::string uncertainty =
            formatUncertaintyFile(trimmedResultFileName(mapInputs.parameters), mapInputs.parameters, tally, *mapSum,
                                  airKerma, geometry.mirrorTallyInX, resultBytes, mapIdentity(point, layers));
        writeResultFiles(options.mapPath, resultBytes, &uncertainty);
        // Exports are written only when at least one is requested, and they carry the point's
        // 1-based number and its round count.
        if (options.mapExports.any()) {
            const RunDescription description{programIdentity(), "multi-core", resultBytes};
            DoseMapArrays maps =
                runDoseMaps(mapInputs, tally, &*mapSum, airKerma, geometry.mirrorTallyInX, description);
            maps.meta.addInteger("sweep_point", index + 1);
            maps.meta.addInteger("rounds", record.rounds);
            writeDoseMapExports(exportStem(options.mapPath), maps, options.mapExports);
        }
    }
    // The time is taken after the map files are written, so it includes them.
    record.seconds = seconds();
    return record;
}

}  // namespace velmora::sweep
