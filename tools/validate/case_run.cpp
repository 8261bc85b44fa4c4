// Study inputs of a benchmark set-up and its run in rounds.
#include "tools/validate/case_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/driver/layered_run.h"
#include "formats/fixed_width.h"
#include "tools/xtubex/spectrum_file.h"

namespace velmora::validate {

namespace {

// Index 0 of every scoring dimension is the thin surface layer and index 1 the engine's layer;
// this order feeds `outcome.surface` and `outcome.layer` below.
constexpr int kScoringCount = 2;  // thin surface layer, engine's layer
// Index 0 is kCentralRegion and index 1 is kWideRegion, matching the `regions` array in runSetUp.
constexpr int kRegionCount = 2;   // central 1 x 1 cm, central 5 x 5 cm
// A round of at least this many histories passes its progress callback into the library; shorter
// rounds report only between rounds.
constexpr double kReportedRoundHistories = 2e7;

// Per batch, the keV summed over a region for components 1 and 2, added over
// the rounds run so far: batch b of every round belongs to replica b.
struct ReplicaSums {
    // Indexed as keV[scoring][region][component][batch], with the component taken from the
    // Component enum (total 0, primary 1, scatter 2).
    std::array<std::array<std::array<std::vector<double>, 3>, kRegionCount>, kScoringCount> keV;

    // Every batch vector holds kBatches zeros from the start, so add and the estimates can index
    // any batch before it has data.
    ReplicaSums() {
        for (auto& scoring : keV)
            for (auto& region : scoring)
                for (auto& component : region) component.assign(kBatches, 0.0);
    }

    // Sums the region's cells for the primary and scatter components of each batch. The total is
    // formed as their sum, not read from component 0. A batch with no cell data adds nothing this
    // round.
    void add(const ScoringResult& scored, int scoring, int regionIndex, const Region& region) {
        for (int b = 0; b < kBatches; ++b) {
            if (scored.batchKeV[b].empty()) continue;
            double sums[3] = {0, 0, 0};
            for (int component = 1; component <= 2; ++component) {
                for (int x = region.x0; x <= region.x1; ++x) {
                    // Both bounds are inclusive, so kCentralRegion covers 10 x 5 = 50 cells.
                    for (int y = region.y0; y <= region.y1; ++y) sums[component] += scored.batchCell(b, component, x, y);
                }
            }
            auto& target = keV[scoring][regionIndex];
            target[primary][b] += sums[1];
            target[scatter][b] += sums[2];
            target[total][b] += sums[1] + sums[2];
        }
    }
};

// Inclusive bounds: kCentralRegion gives 10 x 5 = 50 cells and kWideRegion 50 x 25 = 1250.
double cellCount(const Region& region) {
    return static_cast<double>(region.x1 - region.x0 + 1) * (region.y1 - region.y0 + 1);
}

// The value is the sum over replicas and the error is the standard error of that sum, both scaled
// by the same conversion factor.
Estimate estimateOf(const std::vector<double>& replicas, double factor) {
    double sum = 0;
    for (double v : replicas) sum += v;
    return {sum * factor, standardErrorOfSum(replicas) * factor};
}

// T / P with the standard error of the ratio of two sums of replicas, to first
// order: the spread of the replicas of T - (T/P) P, divided by P.
Estimate ratioOf(const std::vector<double>& numerator, const std::vector<double>& denominator) {
    double top = 0, bottom = 0;
    for (std::size_t b = 0; b < numerator.size(); ++b) {
        top += numerator[b];
        bottom += denominator[b];
    }
    // A zero primary sum gives the default Estimate (value 0, error 0) rather than dividing by
    // zero.
    if (bottom == 0) return {};
    const double ratio = top / bottom;
    std::vector<double> residuals(numerator.size());
    // Example: numerator {3, 5} and denominator {2, 2} give ratio 8/4 = 2 and residuals {-1, 1},
    // whose spread divided by 4 is the error.
    for (std::size_t b = 0; b < numerator.size(); ++b) residuals[b] = numerator[b] - ratio * denominator[b];
    return {ratio, standardErrorOfSum(residuals) / bottom};
}

// Cuts or pads with spaces to exactly xtubex::kHeaderLineBytes, so every header line has the same
// fixed width.
std::string headerLine(const std::string& text) {
    std::string line = text.substr(0, xtubex::kHeaderLineBytes);
    line.resize(xtubex::kHeaderLineBytes, ' ');
    return line;
}

}  // namespace

// photonCount stays 0 here; runSetUp sets it per round on its own copy of the inputs.
RunParameters benchmarkParameters(double ssdCm, double fieldSideCm) {
    RunParameters parameters;
    parameters.incidenceAngle = 0.0f;
    parameters.fid = static_cast<float>(ssdCm);
    parameters.fsd = static_cast<float>(ssdCm);
    parameters.fieldSize = static_cast<float>(fieldSideCm);
    parameters.couchThickness = 0.0f;
    parameters.photonCount = 0.0f;
    parameters.resultFileName = headerLine("validation.ddat");
    return parameters;
}

// Builds a spectrum file's text in memory and parses it as if read from disk. The three title
// lines are followed by blank header lines, then one row per bin. Bin 1 is rejected.
Spectrum lineSpectrum(int bin) {
    if (bin < 2 || bin > kSpectrumBins) throw std::invalid_argument("no spectrum bin " + std::to_string(bin));
    std::string bytes;
    const std::string energy = formatFixedField(binEnergy(bin), 6, 1);
    for (const std::string& text : {std::string("Mono-energetic line"), "E = " + energy + " keV",
                                    std::string("velmora-validate")}) {
        bytes += headerLine(text) + "\r\n";
    }
    for (int line = 3; line < xtubex::kHeaderLineCount; ++line) bytes += headerLine("") + "\r\n";
    for (int k = 1; k <= kSpectrumBins; ++k) {
        // Row k sits at 0.5 k keV, and only row `bin` has a weight, 100; for example bin 60 puts
        // all weight at 30.0 keV.
        bytes += formatFixedField(0.5 * k, 6, 1) + formatFixedField(k == bin ? 100.0 : 0.0, 9, 5) + "\r\n";
    }
    return parseSpectrumFile(bytes, kSpectrumFileName);
}

Spectrum modelSpectrum(const xtubex::BeamSettings& settings, const xtubex::Beam& beam) {
    return parseSpectrumFile(xtubex::spectrumFileBytes(settings, beam), kSpectrumFileName);
}

RunOutcome runSetUp(const StudyInputs& inputs, const StudyGeometry& geometry, const RunSettings& settings,
                    std::uint64_t firstRound, int rounds, const std::function<void(const RunProgress&)>& progress,
                    const LayeredGeometry* layers) {
    // A positive target switches to rounds of roundHistories; otherwise one round runs
    // `histories`.
    const bool targeted = settings.targetRelativeError > 0;
    const double perRound = targeted ? settings.roundHistories : settings.histories;
    // A copy, so the per-round photon count never changes the caller's inputs.
    StudyInputs study = inputs;
    study.parameters.photonCount = static_cast<float>(perRound);

    ParallelOptions options;
    options.threads = settings.threads;
    const Region regions[kRegionCount] = {kCentralRegion, kWideRegion};
    // The scoring each region of each layer is read from: the next-event
    // estimate covers one region, the track-length one the whole layer.
    int source[kScoringCount][kRegionCount] = {{0, 0}, {1, 1}};
    // Next-event scorings 0 and 1 cover only the central region, so the wide column is marked -1
    // (not scored). An optional third scoring, index 2, feeds only the surface layer's wide
    // region.
    if (settings.estimator == Estimator::nextEvent) {
        const auto region = [](const Region& r) { return ScoringRegion{r.x0, r.x1, r.y1}; };
        options.scorings = {Scoring{Estimator::nextEvent, settings.surfaceLayerCm, PrimaryMode::exact,
                                    region(kCentralRegion)},
                            Scoring{Estimator::nextEvent, kEngineLayerCm, PrimaryMode::exact, region(kCentralRegion)}};
        source[0][1] = -1;
        source[1][1] = -1;
        if (settings.wideRegion) {
            options.scorings.push_back(
                Scoring{Estimator::nextEvent, settings.surfaceLayerCm, PrimaryMode::exact, region(kWideRegion)});
            source[0][1] = 2;
        }
    } else {
        // These scorings cover the whole layer, so both regions of a layer read the same scoring,
        // as `source` was set up.
        options.scorings = {Scoring{settings.estimator, settings.surfaceLayerCm},
                            Scoring{settings.estimator, kEngineLayerCm}};
    }

    // The dose to the phantom's medium: its density gives the mass of a cell.
    const float density = layers ? static_cast<float>(layers->phantom().densityGPerCm3) : 1.0f;
    RunOutcome outcome;
    ReplicaSums sums;
    float airKerma = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    RunProgress state;

    for (std::uint64_t round = 0;; ++round) {
        options.round = firstRound + round;
        // Histories of the earlier rounds, so in-round reports count this round on top of them.
        const std::int64_t before = state.historiesDone;
        const auto report = [&](const ParallelProgress& p) {
            if (!progress) return;
            RunProgress now = state;
            now.historiesDone = before + p.historiesDone;
            now.seconds = elapsed();
            progress(now);
        };
        // The library reports at most twice a second and lets a round end only at
        // such a report; rounds of a few seconds are followed between rounds.
        const bool longRound = perRound >= kReportedRoundHistories;
        const auto run = [&](const std::function<void(const ParallelProgress&)>& reporter) {
            return layers ? runLayeredParallel(study, geometry, *layers, options, reporter)
                          : runParallel(study, geometry, options, reporter);
        };
        // A short round gets an empty reporter and is reported only after it ends.
        const ParallelResult result = longRound ? run(report) : run({});
        if (result.totals.historiesRun == 0) throw std::invalid_argument("the spectrum runs no history");
        const float roundKerma = studyAirKerma(study, result.totals);
        // Every round runs the same histories per bin, so the air kerma is the same.
        if (round == 0) airKerma = roundKerma;
        if (roundKerma != airKerma) throw std::logic_error("rounds of one set-up differ in air kerma");
        for (int s = 0; s < kScoringCount; ++s) {
            for (int r = 0; r < kRegionCount; ++r) {
                if (source[s][r] >= 0) sums.add(result.scorings[source[s][r]], s, r, regions[r]);
            }
        }
        ++outcome.rounds;
        outcome.histories += result.totals.historiesRun;
        // The largest bound seen over all scorings of all rounds so far.
        for (const ScoringResult& scored : result.scorings) {
            outcome.primaryQuadratureBound = std::max(outcome.primaryQuadratureBound, scored.primaryQuadratureBound);
        }

        // Each round's keV are per that round's air kerma, so the mean over
        // rounds is taken before converting.
        const double perRoundFactor = 1.0 / outcome.rounds;
        for (int s = 0; s < kScoringCount; ++s) {
            // keV to dose for this scoring, per cell of the 50-cell central region. It is
            // recomputed every round from all sums so far.
            const double factor =
                keVToDose(options.scorings[s], airKerma, density) / cellCount(kCentralRegion) * perRoundFactor;
            Estimate* target = s == 0 ? outcome.surface : outcome.layer;
            for (int c = 0; c < 3; ++c) target[c] = estimateOf(sums.keV[s][0][c], factor);
        }
        // The conversion factor cancels in total/primary, so raw keV are used.
        outcome.surfaceBackscatter = ratioOf(sums.keV[0][0][total], sums.keV[0][0][primary]);
        // With next-event scoring and wideRegion off, sums.keV[0][1] is never added to, so
        // wideSurface stays at value 0.
        outcome.wideSurface = estimateOf(
            sums.keV[0][1][total],
            keVToDose(options.scorings[0], airKerma, density) / cellCount(kWideRegion) * perRoundFactor);

        state.historiesDone = outcome.histories;
        state.roundsDone = outcome.rounds;
        state.relativeError = outcome.surface[total].relativeError();
        state.seconds = elapsed();

        // The checks are tried in order: a fixed round count, then a single untargeted round, then
        // the target being met, then the history cap.
        bool done = false;
        if (rounds > 0) {
            done = outcome.rounds >= rounds;
        } else if (!targeted) {
            done = true;
        } else if (outcome.surface[total].value > 0 && state.relativeError <= settings.targetRelativeError) {
            done = true;
        } else if ((outcome.rounds + 1) * perRound > settings.maxHistories * (1 + 1e-9)) {
            outcome.capReached = true;
            done = true;
        }
        if (done) break;
        // Called only when another round follows; the final state is not reported through
        // progress.
        if (progress) progress(state);
    }
    outcome.seconds = elapsed();
    return outcome;
}

}  // namespace velmora::validate
