// velmc-bench [histories [repeats [estimators|layers]]]: speed of the reference
// study (80 kV, 2.5 mm Al; 30 degrees, FID 100, FSD 55, field 20, couch 1.5),
// the figures of merit of both estimators (from `repeats` runs of each in turn,
// default 5), and where the time goes; "estimators" prints only the figures of
// merit; "layers" the speed of a study with a table top, a mattress and a PMMA
// phantom against the same layers all of water, both ways of walking a flight
// across layers, and the estimators' figures of merit behind the supports.
#include <algorithm>
#include <atomic>
#include <functional>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/layered_run.h"
#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/geometry/geometry_file.h"
#include "engine/transport/layered_transport.h"
#include "engine/io/input_files.h"
#include "engine/physics/scattering.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/transport.h"
#include "formats/text_file.h"

using namespace velmora;

namespace {

class Silent : public BinObserver {
    void binStarted(int, int, std::int64_t) override {}
};

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

StudyInputs referenceStudy(double histories) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = parseSpectrumFile(
        readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/spectrum-80kV-2.5mmAl.dat"), "spectrum");
    inputs.parameters = RunParameters{30.0f, 100.0f, 55.0f, 20.0f, 1.5f, static_cast<float>(histories),
                                      std::string(30, ' ')};
    return inputs;
}

// Time per call of the pieces of a history, at energies typical of the study.
void whereTheTimeGoes(const StudyInputs& inputs, const StudyGeometry& geometry, double nsPerHistory) {
    // How often each piece runs per history (counted on the straightforward form).
    const StudyInputs small = referenceStudy(2e5);
    UniformGenerator generator;
    generator.seed();
    DoseTally tally(small.parameters.couchThickness);
    TransportCounts counts;
    std::int64_t histories = 0;
    for (int bin = 2; bin <= std::min(small.spectrum.binLimit, kSpectrumBins); ++bin) {
        const std::int64_t n = historiesInBin(small.spectrum.weight[bin], small.parameters.photonCount);
        for (std::int64_t h = 0; h < n; ++h) {
            PhotonState photon = startPhoton(geometry.beam, binEnergy(bin), generator);
            transportPhoton(photon, small.data, geometry.box, generator, tally, &counts);
        }
        histories += std::max<std::int64_t>(n, 0);
    }
    const double flights = double(counts.flights) / histories;
    const double incoherent = double(counts.incoherent) / histories;
    const double coherent = double(counts.coherent) / histories;

    const int calls = 2'000'000;
    volatile float sink = 0;
    const double tCoefficients = secondsOf([&] {
        for (int i = 0; i < calls; ++i) sink = sink + coefficientsAt(inputs.data.crossSections, 20.0f + (i % 600) * 0.1f).coherent;
    }) / calls * 1e9;
    const double tLog = secondsOf([&] {
        for (int i = 0; i < calls; ++i) sink = sink + static_cast<float>(std::log(1.0 + i * 1e-7));
    }) / calls * 1e9;
    const double tIncoherent = secondsOf([&] {
        for (int i = 0; i < calls / 4; ++i) sink = sink + sampleIncoherent(30.0f + (i % 500) * 0.1f, inputs.data.scatteringFactors, generator).energyAfter;
    }) / (calls / 4) * 1e9;
    const double tCoherent = secondsOf([&] {
        for (int i = 0; i < calls / 4; ++i) sink = sink + sampleCoherent(30.0f + (i % 500) * 0.1f, inputs.data.scatteringFactors, inputs.data.coherentCdf, generator).cosTheta;
    }) / (calls / 4) * 1e9;
    PhotonState photon;
    photon.cosTheta = 0.6f, photon.sinTheta = 0.8f;
    const double tTurn = secondsOf([&] {
        for (int i = 0; i < calls; ++i) turnDirection(photon, ScatteringAngle{0.5f, 0.8660254f}, generator);
    }) / calls * 1e9;
    const double tStart = secondsOf([&] {
        for (int i = 0; i < calls; ++i) sink = sink + startPhoton(geometry.beam, 40.0f, generator).x;
    }) / calls * 1e9;
    const double tUniform = secondsOf([&] {
        for (int i = 0; i < calls; ++i) sink = sink + generator.uniform();
    }) / calls * 1e9;

    std::printf("\nWhere the time goes (straightforward form; calls per history x ns per call):\n");
    std::printf("  flights %.2f, incoherent %.2f, coherent %.2f per history\n", flights, incoherent, coherent);
    auto row = [&](const char* what, double perHistory, double ns) {
        std::printf("  %-34s %5.2f x %7.1f ns = %6.1f ns  (%4.1f %%)\n", what, perHistory, ns, perHistory * ns,
                    100 * perHistory * ns / nsPerHistory);
    };
    row("coefficientsAt (9 ln, 3 exp)", flights, tCoefficients);
    row("  of which the 12 ln and exp calls", 12 * flights, tLog);
    row("sampleIncoherent", incoherent, tIncoherent);
    row("sampleCoherent", coherent, tCoherent);
    row("turnDirection", incoherent + coherent, tTurn);
    row("startPhoton", 1, tStart);
    row("uniform (flight deviates)", 2 * flights, tUniform);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Region {
    const char* name;
    int component, x0, x1, y0, y1;
    bool eachBin;  // a 0.1 cm bin, estimated from each bin of the block, not the block as a whole
};

// At 30 degrees the beam's half width across y at the central column is
// 10 cm x FSD / FID = 5.5 cm.
const Region kRegions[] = {
    {"central 0.1 cm bin (x 20.0-20.1, |y| < 0.1), total", 0, 201, 201, 1, 1, false},
    {"  the same bin, primary", 1, 201, 201, 1, 1, false},
    {"  the same bin, scatter", 2, 201, 201, 1, 1, false},
    {"central 1 x 1 cm, total", 0, 196, 205, 1, 5, false},
    {"field-edge bin (|y| 5.4-5.5 cm), total", 0, 201, 201, 55, 55, false},
    {"bin 3 cm outside the field (|y| 8.4-8.5), total", 0, 201, 201, 85, 85, false},
    {"central bin, total", 0, 196, 205, 1, 1, true},
    {"  primary", 1, 196, 205, 1, 1, true},
    {"  scatter", 2, 196, 205, 1, 1, true},
    {"field-edge bin, total", 0, 196, 205, 55, 55, true},
    {"bin 3 cm outside the field, total", 0, 196, 205, 85, 85, true},
};
constexpr std::size_t kRegionCount = sizeof(kRegions) / sizeof(kRegions[0]);

// Sums of variances and of values over the runs (and over the bins of a
// block estimated bin by bin): the pooled relative variance is their mean
// variance over the square of their mean value, which stays finite and steady
// where single bins see few events.
struct Pooled {
    double variance = 0, value = 0, count = 0;
    void add(double standardError, double v) {
        variance += standardError * standardError;
        value += v;
        ++count;
    }
    double relativeVariance() const { return (variance / count) / ((value / count) * (value / count)); }
};

void poolRun(const ScoringResult& scoring, float airKerma, std::array<Pooled, kRegionCount>& pooled) {
    for (std::size_t i = 0; i < kRegionCount; ++i) {
        const Region& r = kRegions[i];
        for (int x = r.x0; x <= r.x1; ++x) {
            const int x0 = r.eachBin ? x : r.x0, x1 = r.eachBin ? x : r.x1;
            const RegionDose d = regionDose(scoring, airKerma, x0, x1, r.y0, r.y1);
            pooled[i].add(d.standardError[r.component], d.value[r.component]);
            if (!r.eachBin) break;
        }
    }
}

// The figure of merit 1 / (relative variance x time) of both estimators on the
// reference study, each run alone on all cores, for single bins and the
// central 1 x 1 cm. The estimators run in turn, `repeats` times each, every
// time on new histories (the same for both): the variances are pooled over the
// runs; the analog time is the median of its runs, and the track-length time
// that times the median of the ratios of runs side by side, which holds when
// a shared machine's speed drifts.
using StudyRun = std::function<ParallelResult(const ParallelOptions&)>;

void compareEstimators(const StudyInputs& inputs, int cores, int repeats, const StudyRun& run) {
    const Estimator estimators[2] = {Estimator::analog, Estimator::trackLength};
    std::array<Pooled, kRegionCount> pooled[2];
    std::vector<double> analogSeconds, ratios;
    float airKerma = 0;
    double histories = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        double seconds[2];
        for (int e = 0; e < 2; ++e) {
            ParallelOptions options;
            options.threads = cores;
            options.scorings = {{estimators[e], kEngineLayerCm}};
            options.round = static_cast<std::uint32_t>(repeat);
            ParallelResult result;
            seconds[e] = secondsOf([&] { result = run(options); });
            airKerma = studyAirKerma(inputs, result.totals);
            histories = static_cast<double>(result.totals.historiesRun);
            poolRun(result.scorings[0], airKerma, pooled[e]);
        }
        analogSeconds.push_back(seconds[0]);
        ratios.push_back(seconds[1] / seconds[0]);
    }
    const double seconds[2] = {median(analogSeconds), median(analogSeconds) * median(ratios)};
    std::printf("\nEstimators (multi-core mode on %d thread(s), %.3g histories a run, %d runs of each in turn):\n",
                cores, histories, repeats);
    std::printf("  analog        %7.1f ns/history\n  track-length  %7.1f ns/history  (%.2f x the analog time)\n",
                seconds[0] / histories * 1e9, seconds[1] / histories * 1e9, seconds[1] / seconds[0]);
    std::printf("  figure of merit 1 / (relative variance x seconds), variances pooled over the runs:\n");
    std::printf("  %-48s %10s %12s %8s\n", "", "analog", "track-length", "ratio");
    for (std::size_t i = 0; i < kRegionCount; ++i) {
        if (i == 6) {
            std::printf("  each a 0.1 cm bin, from the ten bins x 19.5-20.5 cm of its row (64 batches give one\n"
                        "  bin's variance to 18 %% at best, a ratio to 25 %%; ten bins are steadier):\n");
        }
        double merit[2];
        for (int e = 0; e < 2; ++e) merit[e] = 1.0 / (pooled[e][i].relativeVariance() * seconds[e]);
        std::printf("  %-48s %10.4g %12.4g %7.1f x\n", kRegions[i].name, merit[0], merit[1], merit[1] / merit[0]);
    }
}

// A table top (carbon-fibre skins over a PMI foam core), a gap and a foam
// mattress under a 30 x 30 x 20 cm PMMA phantom: the benchmark's support stack.
constexpr const char* kSupportStack = R"(
[phantom]
material = "pmma"
width_cm = 30
thickness_cm = 20

[[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.1
density_g_cm3 = 1.6
[[support]]
material = "pmi-foam"
thickness_cm = 1.0
density_g_cm3 = 0.1
[[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.1
density_g_cm3 = 1.6
[[support]]
material = "air"
thickness_cm = 0.5
[[support]]
material = "polyurethane-foam"
thickness_cm = 4.0
density_g_cm3 = 0.05
)";

// The same layers and phantom with every material water at 1 g/cm3.
GeometryDescription allWater(GeometryDescription description) {
    for (SupportLayerDescription& layer : description.supports) {
        layer.material = "water";
        layer.densityGPerCm3.reset();
    }
    description.phantom.material = "water";
    description.phantom.densityGPerCm3.reset();
    return description;
}

double layeredSeconds(const StudyInputs& inputs, const StudyGeometry& study, const LayeredGeometry& geometry,
                      int cores, std::uint32_t round) {
    ParallelOptions options;
    options.threads = cores;
    options.round = round;
    return secondsOf([&] { runLayeredParallel(inputs, study, geometry, options); });
}

// The two walks on equal terms: the bins shared among the cores, every bin's
// histories on one stream, an analog tally, memos of each bin's own.
template <LayerWalk Walk>
double walkSeconds(const StudyInputs& inputs, const LayeredTables& tables, int cores, std::uint32_t round) {
    return secondsOf([&] {
        std::vector<std::thread> pool;
        std::atomic<int> next{2};
        const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
        for (int t = 0; t < cores; ++t) {
            pool.emplace_back([&] {
                LayeredTransport<Walk> transport(tables);
                DoseTally tally(tables.geometry.phantomSurfaceCm());
                AnalogScorer scorer(tally);
                for (int bin = next++; bin <= lastBin; bin = next++) {
                    const std::int64_t n = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
                    if (n <= 0) continue;
                    auto memos = transport.makeMemos(binEnergy(bin));
                    ChunkGenerator generator(bin, 0, round);
                    transport.runBin(*memos, n, generator, scorer);
                }
            });
        }
        for (std::thread& t : pool) t.join();
    });
}

void compareLayers(double histories, int cores, int repeats) {
    StudyInputs inputs = referenceStudy(histories);
    inputs.parameters.couchThickness = 0.0f;
    const StudyGeometry study = makeStudyGeometry(inputs.parameters);
    const GeometryFile file = parseGeometryFile(kSupportStack, "support stack");
    MaterialTableSet tables;
    tables.provide("water", tablesOf(inputs.data));
    const LayeredGeometry stack = buildGeometry(file.description, file.materials, tables);
    const LayeredGeometry water = buildGeometry(allWater(file.description), file.materials, tables);
    std::printf("Layered study: 80 kV, 2.5 mm Al; 30 deg, FID 100, FSD 55 to the table, field 20; %.3g histories\n",
                histories);
    std::printf("  supports: %s\n  phantom:  %s\n", stack.supportDescription().c_str(),
                stack.phantomDescription().c_str());
    std::printf("  all water: %zu slab (the layers merge), %zu slabs with the real materials\n\n",
                water.slabs().size(), stack.slabs().size());

    // In turn, `repeats` times, each on new streams: the ratios of one round
    // are taken side by side, then their median.
    const LayeredTables stackTables(inputs.data, study.beam, stack);
    std::vector<double> waterTimes, blockTimes, stackRatios, blockRatios, walkRatios;
    for (int round = 0; round < repeats; ++round) {
        ParallelOptions options;
        options.threads = cores;
        options.round = static_cast<std::uint32_t>(round);
        StudyInputs blockInputs = inputs;
        blockInputs.parameters.couchThickness = stack.phantomSurfaceCm();
        const StudyGeometry blockGeometry = makeStudyGeometry(blockInputs.parameters);
        const double tBlock = secondsOf([&] { runParallel(blockInputs, blockGeometry, options); });
        const double tWater = layeredSeconds(inputs, study, water, cores, round);
        const double tStack = layeredSeconds(inputs, study, stack, cores, round);
        const double tWaterAgain = layeredSeconds(inputs, study, water, cores, round);
        const double tWalk = walkSeconds<LayerWalk::opticalDepth>(inputs, stackTables, cores, round);
        const double tDelta = walkSeconds<LayerWalk::deltaTracking>(inputs, stackTables, cores, round);
        const double tWaterMean = 0.5 * (tWater + tWaterAgain);
        waterTimes.push_back(tWaterMean);
        blockTimes.push_back(tBlock);
        stackRatios.push_back(tWaterMean / tStack);
        blockRatios.push_back(tWaterMean / tBlock);
        walkRatios.push_back(tDelta / tWalk);
        std::printf("  round %d: all water %.2f s (block of water %.2f s), supports + PMMA %.2f s; walk %.2f s, "
                    "delta tracking %.2f s\n",
                    round, tWaterMean, tBlock, tStack, tWalk, tDelta);
    }
    const double waterRate = histories / median(waterTimes);
    std::printf("\n  Multi-core mode, %d thread(s):\n", cores);
    std::printf("  %-56s %7.3f million histories/s\n", "the same layers all of water (one slab)", waterRate / 1e6);
    std::printf("  %-56s %7.3f million histories/s  (%.2f x)\n", "block of water, couch of the same thickness",
                waterRate * median(blockRatios) / 1e6, median(blockRatios));
    std::printf("  %-56s %7.3f million histories/s  (%.2f x all water)\n", "supports + PMMA phantom",
                waterRate * median(stackRatios) / 1e6, median(stackRatios));
    std::printf("  Walking flights across the layers (supports + PMMA, bins shared among the cores):\n");
    std::printf("  delta tracking takes %.2f x the time of the optical-depth walk\n", median(walkRatios));
    std::printf("  (ratios: the median over %d rounds of the times side by side)\n", repeats);

    compareEstimators(inputs, cores, repeats, [&](const ParallelOptions& options) {
        return runLayeredParallel(inputs, study, stack, options);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const double histories = argc > 1 ? std::atof(argv[1]) : 2e6;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const bool estimatorsOnly = argc > 3 && std::string(argv[3]) == "estimators";
    const StudyInputs inputs = referenceStudy(histories);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    Silent silent;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const StudyRun block = [&](const ParallelOptions& options) { return runParallel(inputs, geometry, options); };
    if (estimatorsOnly) {
        compareEstimators(inputs, cores, repeats, block);
        return 0;
    }
    if (argc > 3 && std::string(argv[3]) == "layers") {
        compareLayers(histories, cores, repeats);
        return 0;
    }
    std::printf("Reference study: 80 kV, 2.5 mm Al; 30 deg, FID 100, FSD 55, field 20, couch 1.5; %.3g histories\n\n",
                histories);

    double rate[2] = {0, 0};
    std::string tallies[2];
    const Arithmetic forms[2] = {Arithmetic::straightforward, Arithmetic::tabulated};
    const char* names[2] = {"straightforward", "tabulated (velmc's reference mode)"};
    for (int f = 0; f < 2; ++f) {
        UniformGenerator generator;
        generator.seed();
        DoseTally tally(inputs.parameters.couchThickness);
        RunTotals totals;
        const double seconds = secondsOf([&] { totals = runAllBins(inputs, geometry, generator, tally, silent, forms[f]); });
        rate[f] = totals.historiesRun / seconds;
        const auto cells = tally.component(1);
        tallies[f].assign(reinterpret_cast<const char*>(cells.data()), cells.size_bytes());
        std::printf("  %-36s %8.3f million histories/s  %7.1f ns/history\n", names[f], rate[f] / 1e6, 1e9 / rate[f]);
    }
    std::printf("  speed-up %.2f x; tallies %s\n", rate[1] / rate[0],
                tallies[0] == tallies[1] ? "identical" : "DIFFERENT");

    std::printf("\nMulti-core mode (--threads):\n");
    double single = 0;
    for (int threads : {1, cores}) {
        ParallelResult run;
        const double seconds = secondsOf([&] { run = runParallel(inputs, geometry, threads); });
        const double r = run.totals.historiesRun / seconds;
        if (threads == 1) single = r;
        std::printf("  %2d thread(s)  %8.3f million histories/s", threads, r / 1e6);
        if (threads > 1) std::printf("  scaling %.0f %% per core", 100 * r / single / threads);
        std::printf("\n");
        if (cores == 1) break;
    }

    compareEstimators(inputs, cores, repeats, block);
    whereTheTimeGoes(inputs, geometry, 1e9 / rate[0]);
    return 0;
}
