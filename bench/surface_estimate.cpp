// velmc-surface-bench [histories [rounds [runs [long]]]] [--case N] [--only-merit | --only-honesty]
//                     [--variants] [--candidates]
//
// The central 1 x 1 cm at the entrance surface (the sweep's 0.01 cm layer and
// the engine's 0-0.2 cm layer from the same histories, as the sweep runs them)
// for twelve set-ups of the 80 kV beam (2.5 mm Al) at SSD 100 cm: fields of 5,
// 20 and 35 cm at the surface, 0 and 60 degrees, no couch and a 1.5 cm couch.
//
// 1. Figure of merit 1 / (relative variance x time) of the surface total: the
//    next-event estimate (exact primary, integrated first scatter, next-event
//    scatter) against the thin-layer track-length estimate. Both run in turn
//    `rounds` times on two threads, every round on new histories that both
//    share; variances are pooled over the rounds, times summed.
// 2. Honesty of the next-event estimate: `runs` independent runs of
//    `histories` and one of `long` histories; the mean of the short runs
//    against the long run in combined standard errors, and the mean batch
//    standard error of a short run against the spread of the short runs.
// 3. --variants (only): what each part of the next-event estimate gains, as the
//    figure of merit of the surface total against the track-length estimate:
//    the exact primary alone, then the next-event scatter, then the
//    integrated first scatterings, then the roulette of far scatterings.
// 4. --candidates (only): the scatter at the surface (the primary exact in
//    all) by the estimators one might use, on identical histories: the
//    track-length estimate in the 0.01 cm layer and in the 0.2 cm layer (which
//    a depth correction would start from), and the surface-crossing (fluence)
//    estimate with the usual treatment of grazing crossings (|cos| < 0.1 scores
//    2 / 0.1); relative standard errors per run, against the next-event one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <array>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"
#include "formats/text_file.h"

using namespace velmora;

namespace {

struct Case {
    float fieldCm, angleDegrees, couchCm;
};

constexpr Case kCases[] = {{5, 0, 0},  {5, 0, 1.5f},  {5, 60, 0},  {5, 60, 1.5f},
                           {20, 0, 0}, {20, 0, 1.5f}, {20, 60, 0}, {20, 60, 1.5f},
                           {35, 0, 0}, {35, 0, 1.5f}, {35, 60, 0}, {35, 60, 1.5f}};
constexpr float kSurfaceLayerCm = 0.01f;
constexpr int kThreads = 2;
constexpr std::uint32_t kHonestyFirstRound = 1000;

StudyInputs inputsFor(const Case& c, double histories) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = parseSpectrumFile(
        readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/spectrum-80kV-2.5mmAl.dat"), "spectrum");
    inputs.parameters = RunParameters{c.angleDegrees, 100.0f, 100.0f, c.fieldCm, c.couchCm,
                                      static_cast<float>(histories), std::string(30, ' ')};
    return inputs;
}

// The central region about the central ray's entry into the phantom, as the sweep takes it.
int firstXBin(const Case& c) {
    const double entry = 20.0 + c.couchCm * std::tan(c.angleDegrees * M_PI / 180.0);
    return static_cast<int>(std::lround(entry * 10.0)) - 4;
}

std::vector<Scoring> scoringsFor(Estimator estimator, const Case& c) {
    if (estimator == Estimator::nextEvent) {
        const ScoringRegion region = centralRegion(firstXBin(c));
        return {Scoring{estimator, kSurfaceLayerCm, PrimaryMode::exact, region},
                Scoring{estimator, kEngineLayerCm, PrimaryMode::exact, region}};
    }
    return {Scoring{estimator, kSurfaceLayerCm}, Scoring{estimator, kEngineLayerCm}};
}

struct Run {
    RegionDose surface, layer;
    double seconds = 0;
};

Run run(const StudyInputs& inputs, const Case& c, Estimator estimator, std::uint32_t round) {
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    ParallelOptions options;
    options.threads = kThreads;
    options.scorings = scoringsFor(estimator, c);
    options.round = round;
    const auto start = std::chrono::steady_clock::now();
    const ParallelResult result = runParallel(inputs, geometry, options);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const float airKerma = studyAirKerma(inputs, result.totals);
    const int x0 = firstXBin(c);
    r.surface = regionDose(result.scorings[0], airKerma, x0, x0 + 9, 1, 5);
    r.layer = regionDose(result.scorings[1], airKerma, x0, x0 + 9, 1, 5);
    return r;
}

const char* label(const Case& c) {
    static char text[64];
    std::snprintf(text, sizeof text, "%2.0f cm, %2.0f deg, couch %.1f", c.fieldCm, c.angleDegrees, c.couchCm);
    return text;
}

void figureOfMerit(const Case& c, double histories, int rounds) {
    const StudyInputs inputs = inputsFor(c, histories);
    const Estimator estimators[2] = {Estimator::trackLength, Estimator::nextEvent};
    double relativeVariance[2][2] = {{0, 0}, {0, 0}}, seconds[2] = {0, 0}, value[2][2] = {{0, 0}, {0, 0}};
    for (int round = 0; round < rounds; ++round) {
        for (int e = 0; e < 2; ++e) {
            const Run r = run(inputs, c, estimators[e], static_cast<std::uint32_t>(round));
            seconds[e] += r.seconds;
            for (int l = 0; l < 2; ++l) {
                const RegionDose& d = l == 0 ? r.surface : r.layer;
                relativeVariance[e][l] += std::pow(d.standardError[0] / d.value[0], 2) / rounds;
                value[e][l] += d.value[0] / rounds;
            }
        }
    }
    const double total = histories * rounds;
    std::printf("%-24s  %6.0f %6.0f ns  %6.3f %5.2f %%  %6.3f %5.2f %%  %6.1f x  | layer %5.2f %% %5.2f %% %6.1f x\n",
                label(c), 1e9 * seconds[0] / total, 1e9 * seconds[1] / total, value[0][0],
                100 * std::sqrt(relativeVariance[0][0]), value[1][0], 100 * std::sqrt(relativeVariance[1][0]),
                relativeVariance[0][0] * seconds[0] / (relativeVariance[1][0] * seconds[1]),
                100 * std::sqrt(relativeVariance[0][1]), 100 * std::sqrt(relativeVariance[1][1]),
                relativeVariance[0][1] * seconds[0] / (relativeVariance[1][1] * seconds[1]));
    std::fflush(stdout);
}

void honesty(const Case& c, double histories, int runs, double longHistories) {
    const StudyInputs inputs = inputsFor(c, histories);
    std::vector<double> values[2], errors[2];
    for (int i = 0; i < runs; ++i) {
        const Run r = run(inputs, c, Estimator::nextEvent, kHonestyFirstRound + static_cast<std::uint32_t>(i));
        for (int l = 0; l < 2; ++l) {
            const RegionDose& d = l == 0 ? r.surface : r.layer;
            values[l].push_back(d.value[0]);
            errors[l].push_back(d.standardError[0]);
        }
    }
    const Run longRun = run(inputsFor(c, longHistories), c, Estimator::nextEvent, kHonestyFirstRound + 999);
    std::printf("%-24s", label(c));
    for (int l = 0; l < 2; ++l) {
        const std::vector<double>& v = values[l];
        double mean = 0, meanError = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            mean += v[i] / v.size();
            meanError += errors[l][i] / v.size();
        }
        double spread = 0;
        for (double x : v) spread += (x - mean) * (x - mean);
        spread = std::sqrt(spread / (v.size() - 1));
        const RegionDose& d = l == 0 ? longRun.surface : longRun.layer;
        const double combined = std::hypot(spread / std::sqrt(static_cast<double>(v.size())), d.standardError[0]);
        std::printf("  %6.4f %6.4f+-%6.4f %+5.2f SE  %5.2f", mean, d.value[0], d.standardError[0],
                    (mean - d.value[0]) / combined, meanError / spread);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// A variant of the estimate: its scorings for a case.
struct Variant {
    const char* name;
    Estimator estimator;
    PrimaryMode primary;
    NextEventSettings settings;
};

void variants(const Case& c, double histories, int rounds) {
    const NextEventSettings none{0.0, 0.0, 0.0}, integral{4.0, 0.2, 0.0}, all{};
    const Variant list[] = {
        {"track-length (today)", Estimator::trackLength, PrimaryMode::sampled, all},
        {"+ exact primary", Estimator::trackLength, PrimaryMode::exact, all},
        {"+ next-event scatter", Estimator::nextEvent, PrimaryMode::exact, none},
        {"+ first scatterings integrated", Estimator::nextEvent, PrimaryMode::exact, integral},
        {"+ roulette beyond 2 cm (default)", Estimator::nextEvent, PrimaryMode::exact, all},
    };
    constexpr int kVariants = static_cast<int>(std::size(list));
    const StudyInputs inputs = inputsFor(c, histories);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const int x0 = firstXBin(c);
    double relativeVariance[kVariants] = {}, seconds[kVariants] = {};
    for (int round = 0; round < rounds; ++round) {
        for (int v = 0; v < kVariants; ++v) {
            ParallelOptions options;
            options.threads = kThreads;
            options.scorings.clear();  // not the default scoring: only the variant's two
            for (float layer : {kSurfaceLayerCm, kEngineLayerCm}) {
                Scoring scoring{list[v].estimator, layer, list[v].primary, centralRegion(x0)};
                scoring.nextEvent = list[v].settings;
                options.scorings.push_back(scoring);
            }
            options.round = static_cast<std::uint32_t>(round);
            const auto start = std::chrono::steady_clock::now();
            const ParallelResult result = runParallel(inputs, geometry, options);
            seconds[v] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const RegionDose d = regionDose(result.scorings[0], studyAirKerma(inputs, result.totals), x0, x0 + 9, 1, 5);
            relativeVariance[v] += std::pow(d.standardError[0] / d.value[0], 2) / rounds;
        }
    }
    std::printf("%s\n", label(c));
    for (int v = 0; v < kVariants; ++v) {
        std::printf("  %-34s  %6.0f ns/history  surface rel. SE %5.2f %%  FOM %6.1f x\n", list[v].name,
                    1e9 * seconds[v] / (histories * rounds), 100 * std::sqrt(relativeVariance[v]),
                    relativeVariance[0] * seconds[0] / (relativeVariance[v] * seconds[v]));
    }
    std::fflush(stdout);
}

// Scatter (component 2) of the central square by three estimators at once:
// track length in the surface layer and in the 0.2 cm layer, and the
// surface-crossing estimate, in keV of a 0.01 cm layer (fluence x kappa x t).
class Candidates {
public:
    Candidates(double top, int x0, ExpectedDeposit& kerma, std::array<double, 3>& sums)
        : top_(top), x0_(0.1 * (x0 - 1)), x1_(0.1 * (x0 + 9)), kerma_(kerma), sums_(sums) {}

    void flight(const PhotonState& photon, FlightCoefficients mu, float x, float y, float z) {
        if (photon.component == 1) return;
        const double perCm = kerma_.perCm(photon.energy, mu);
        for (int layer = 0; layer < 2; ++layer) {
            sums_[layer] += perCm * pathIn(photon, x, y, z, layer == 0 ? kSurfaceLayerCm : kEngineLayerCm);
        }
        // Crossing the surface plane inside the square.
        const double z0 = photon.z, z1 = z;
        if ((z0 - top_) * (z1 - top_) >= 0.0) return;
        const double t = (top_ - z0) / (z1 - z0);
        const double xc = photon.x + t * (x - photon.x), yc = photon.y + t * (y - photon.y);
        if (!(xc >= x0_ && xc < x1_ && std::fabs(yc) < 0.5)) return;
        const double cosine = std::fabs(static_cast<double>(photon.cosTheta));
        sums_[2] += perCm * kSurfaceLayerCm * (cosine < 0.1 ? 2.0 / 0.1 : 1.0 / cosine);
    }
    void interaction(const PhotonState&, float) {}
    void cutOff(const PhotonState&) {}
    void scattering(const PhotonState&, bool) {}

private:
    // The length of the flight inside the square's layer of thickness t.
    double pathIn(const PhotonState& p, double x, double y, double z, double t) const {
        const double d[3] = {x - p.x, y - p.y, z - p.z};
        const double o[3] = {p.x, p.y, p.z};
        const double lo[3] = {x0_, -0.5, top_}, hi[3] = {x1_, 0.5, top_ + t};
        double enter = 0, leave = 1;
        for (int a = 0; a < 3; ++a) {
            if (d[a] == 0.0) {
                if (o[a] < lo[a] || o[a] > hi[a]) return 0.0;
                continue;
            }
            double u = (lo[a] - o[a]) / d[a], v = (hi[a] - o[a]) / d[a];
            if (u > v) std::swap(u, v);
            enter = std::max(enter, u);
            leave = std::min(leave, v);
        }
        return leave > enter ? (leave - enter) * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) : 0.0;
    }

    double top_, x0_, x1_;
    ExpectedDeposit& kerma_;
    std::array<double, 3>& sums_;
};

void candidates(const Case& c, double histories) {
    const StudyInputs inputs = inputsFor(c, histories);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const StudyTables tables(inputs.data, geometry.beam, geometry.box);
    const IncoherentEnergyTransfer transfer(inputs.data.scatteringFactors);
    ExpectedDeposit kerma(transfer);
    TabulatedTransport transport(tables);
    std::vector<std::array<double, 3>> batches(kBatches, {0, 0, 0});
    for (int bin = 2; bin <= std::min(inputs.spectrum.binLimit, kSpectrumBins); ++bin) {
        const std::int64_t n = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (n <= 0) continue;
        const auto memo = transport.makeMemo(binEnergy(bin));
        for (int b = 0; b < kBatches; ++b) {
            Candidates scorer(c.couchCm, firstXBin(c), kerma, batches[b]);
            ChunkGenerator generator(bin, b, 0);
            transport.runBin(*memo, historiesInBatch(n, b), generator, scorer);
        }
    }
    // The next-event estimate of the same histories (its own points and integral besides).
    ParallelOptions options;
    options.threads = kThreads;
    options.scorings = scoringsFor(Estimator::nextEvent, c);
    const ParallelResult next = runParallel(inputs, geometry, options);
    const int x0 = firstXBin(c);
    const std::vector<double> nextScatter = regionBatchSums(next.scorings[0], 2, x0, x0 + 9, 1, 5);
    const auto relative = [](const std::vector<double>& values) {
        double sum = 0;
        for (double v : values) sum += v;
        return standardErrorOfSum(values) / sum;
    };
    std::printf("%-24s", label(c));
    for (int k = 0; k < 3; ++k) {
        std::vector<double> values(kBatches);
        for (int b = 0; b < kBatches; ++b) values[b] = batches[b][k];
        std::printf("  %6.2f %%", 100 * relative(values));
    }
    std::printf("  %6.2f %%\n", 100 * relative(nextScatter));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> numbers;
    int onlyCase = -1;
    bool merit = true, honest = true, variantsOnly = false, candidatesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--case" && i + 1 < argc) {
            onlyCase = std::atoi(argv[++i]);
        } else if (a == "--only-merit") {
            honest = false;
        } else if (a == "--only-honesty") {
            merit = false;
        } else if (a == "--variants") {
            variantsOnly = true;
        } else if (a == "--candidates") {
            candidatesOnly = true;
        } else {
            numbers.push_back(std::atof(a.c_str()));
        }
    }
    const double histories = numbers.size() > 0 ? numbers[0] : 1e6;
    const int rounds = numbers.size() > 1 ? static_cast<int>(numbers[1]) : 4;
    const int runs = numbers.size() > 2 ? static_cast<int>(numbers[2]) : 30;
    const double longHistories = numbers.size() > 3 ? numbers[3] : 3e7;
    const auto wanted = [&](int i) { return onlyCase < 0 || onlyCase == i; };
    if (variantsOnly) {
        std::printf("What each part gains: surface total (0-%.2f cm) of the central 1 x 1 cm, %.3g histories x %d "
                    "rounds per variant, %d threads; figure of merit against the first line.\n",
                    kSurfaceLayerCm, histories, rounds, kThreads);
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            if (wanted(i)) variants(kCases[i], histories, rounds);
        }
        return 0;
    }
    if (candidatesOnly) {
        std::printf("Scatter at the surface of the central 1 x 1 cm, primary exact; relative standard error of "
                    "one run of %.3g histories:\n", histories);
        std::printf("%-24s  %8s  %8s  %8s  %8s\n", "set-up", "TL 0.01", "TL 0.2", "crossing", "next-ev.");
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            if (wanted(i)) candidates(kCases[i], histories);
        }
        return 0;
    }

    if (merit) {
        std::printf("Central 1 x 1 cm, 80 kV, SSD 100 cm; %.3g histories x %d rounds per estimator, %d threads.\n"
                    "Surface = 0-%.2f cm layer; both estimators score it and the 0-0.2 cm layer together.\n\n",
                    histories, rounds, kThreads, kSurfaceLayerCm);
        std::printf("%-24s  %16s  %-15s  %-15s  %8s  | %s\n", "set-up", "time/history", "track-length",
                    "next-event", "FOM", "0-0.2 cm: rel. SE track, next, FOM");
        std::printf("%-24s  %6s %6s     %-15s  %-15s  %8s\n", "", "track", "next", "surface, rel. SE",
                    "surface, rel. SE", "next/track");
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            if (wanted(i)) figureOfMerit(kCases[i], histories, rounds);
        }
    }
    if (honest) {
        std::printf("\nNext-event estimate: %d runs of %.3g histories against one of %.3g.\n", runs, histories,
                    longHistories);
        std::printf("%-24s  %s\n", "", "surface: mean of runs, long run, difference, batch SE / spread of runs;"
                                       "  the same for 0-0.2 cm");
        for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
            if (wanted(i)) honesty(kCases[i], histories, runs, longHistories);
        }
    }
    return 0;
}
