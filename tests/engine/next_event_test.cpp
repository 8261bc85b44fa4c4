// The next-event estimate of a region's scatter: the angular densities it
// weighs directions with against the engine's samplers, one scattering's
// estimate against its expectation computed over directions, the integrated
// first scatterings against those of the histories, and the whole estimate
// against the analog tally and the track-length estimate on identical histories.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/estimators/first_scatter.h"
#include "engine/estimators/next_event.h"
#include "engine/io/input_files.h"
#include "engine/physics/scattering.h"
#include "engine/physics/scattering_density.h"
#include "engine/random/chunk_generator.h"
#include "engine/transport/tabulated_transport.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

const InteractionData& waterData() {
    static const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    return data;
}

// The tables a region's estimate reads, built as the multi-core mode builds them.
struct Physics {
    Physics()
        : transfer(waterData().scatteringFactors),
          coherent(waterData().scatteringFactors, waterData().coherentCdf),
          kerma(waterData().crossSections, transfer),
          incoherentFunction(waterData().scatteringFactors),
          physics(singleMediumPhysics(kerma, incoherentFunction, transfer, coherent, 20.0)) {}
    IncoherentEnergyTransfer transfer;
    CoherentDensity coherent;
    KermaTable kerma;
    IncoherentFunctionTable incoherentFunction;
    NextEventPhysics physics;
};

// The densities integrate to 1, and the engine's samplers (the transport's
// own, with the reference generator) fill 20 bins of cos(theta) as the
// densities say, each within 4 binomial standard errors; so does the
// estimate's own coherent sampler.
TEST(ScatteringDensity, IsWhatTheSamplersDraw) {
    const Physics p;
    const InteractionData& data = waterData();
    UniformGenerator generator;
    generator.seed();
    EstimatorStream stream(7);
    constexpr int kBins = 20, kDraws = 200000, kSteps = 400;
    for (double energy : {15.0, 49.5, 120.0}) {
        const double coherentNorm = p.coherent.normalisation(energy);
        for (int kind = 0; kind < 3; ++kind) {
            const auto density = [&](double c) {
                return kind == 0 ? incoherentDensity(p.incoherentFunction, p.transfer, energy, c)
                                 : p.coherent.perCosine(energy, c, coherentNorm);
            };
            std::vector<int> counts(kBins, 0);
            for (int i = 0; i < kDraws; ++i) {
                double c;
                if (kind == 0) {
                    c = sampleIncoherent(static_cast<float>(energy), data.scatteringFactors, generator).angle.cosTheta;
                } else if (kind == 1) {
                    c = sampleCoherent(static_cast<float>(energy), data.scatteringFactors, data.coherentCdf, generator)
                            .cosTheta;
                } else {
                    c = p.coherent.sampleCosine(energy, [&] { return stream.uniform(); });
                }
                ++counts[std::min(kBins - 1, static_cast<int>((c + 1.0) / 2.0 * kBins))];
            }
            double total = 0;
            for (int b = 0; b < kBins; ++b) {
                // Midpoint rule on 400 steps per bin in t = sqrt(1 - c) (c = 1 - t^2,
                // dc = 2 t dt), which resolves the forward peak of coherent scattering.
                const double tLow = std::sqrt(1.0 - (-1.0 + (b + 1) * 2.0 / kBins));
                const double tHigh = std::sqrt(1.0 - (-1.0 + b * 2.0 / kBins));
                const double step = (tHigh - tLow) / kSteps;
                double probability = 0;
                for (int s = 0; s < kSteps; ++s) {
                    const double t = tLow + (s + 0.5) * step;
                    probability += density(1.0 - t * t) * 2.0 * t * step;
                }
                total += probability;
                const double expected = probability * kDraws;
                EXPECT_NEAR(counts[b], expected, 4 * std::sqrt(expected * (1 - probability)) + 2)
                    << (kind == 0 ? "incoherent" : kind == 1 ? "coherent" : "coherent, estimate's sampler") << " at "
                    << energy << " keV, bin " << b;
            }
            EXPECT_NEAR(total, 1.0, 3e-4) << energy << " keV, kind " << kind;
        }
    }
}

// The tables the estimate interpolates in energy stay within 1e-5 (mu and
// kappa) and 3e-5 (the incoherent normalisation, on its coarser grid, where
// binding changes it fastest, at 5 keV) of the values they interpolate,
// halfway between their grid points.
TEST(ScatteringDensity, EnergyTablesInterpolateClosely) {
    const Physics p;
    for (double energy = 5.005; energy < 150; energy *= 1.07) {
        const Coefficients mu = coefficientsAt(waterData().crossSections, static_cast<float>(energy));
        const double total = static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent;
        const double kappa = energy * (mu.photoelectric + mu.incoherent * p.transfer.meanFraction(energy));
        EXPECT_NEAR(p.kerma.at(energy).totalMu, total, 1e-5 * total) << energy << " keV";
        EXPECT_NEAR(p.kerma.at(energy).kappa, kappa, 1e-5 * kappa) << energy << " keV";
        const double normalisation = incoherentMoments(waterData().scatteringFactors, energy + 0.025).normalisation;
        EXPECT_NEAR(p.transfer.normalisation(energy + 0.025), normalisation, 3e-5 * normalisation) << energy << " keV";
    }
}

// What a photon scattered at C leaves in the region on its next flight,
// integrated over directions on a 3000 x 3000 grid: the scattering density
// times kappa(E') times the integral of exp(-mu s) along the direction's chord
// through the region. The mean of 2 x 10^5 estimates lies within 4 of their
// standard errors of it, plus 2e-3 of it for the grid's edges at the region's
// outline: far and close, above, below and inside the layer, incoherent and
// coherent, so that every way of drawing the point takes part.
TEST(RegionNextEvent, EstimateIsTheExpectedNextFlight) {
    const Physics p;
    struct Case {
        double x, y, z, ux, uy, uz, energy;
        bool coherent;
        double layerCm;
    };
    const Case cases[] = {
        {20.0, 0.1, 0.5, 0, 0, -1, 40, false, 0.2},       {20.0, 0.1, 0.5, 0.6, 0, -0.8, 40, true, 0.01},
        {20.2, 0.1, 0.005, 0.6, 0, 0.8, 30, false, 0.01}, {20.2, 0.1, 0.005, 0, 0.6, -0.8, 30, true, 0.2},
        {20.2, 0.1, 0.1, 0, 0.6, -0.8, 60, false, 0.2},   {22.0, 1.0, 1.0, -0.6, 0, -0.8, 60, true, 0.2},
        {25.0, -1.0, 3.0, -0.6, 0, -0.8, 100, false, 0.01}, {19.0, 0.0, -0.3, 0.8, 0, 0.6, 25, true, 0.01},
    };
    for (const Case& c : cases) {
        const double top = c.z < 0 ? 0.5 : 0.0;  // a case above the layer: the layer lies deeper
        const Scattering s{c.x, c.y, c.z + top, c.ux, c.uy, c.uz, c.energy, c.coherent};
        const RegionNextEvent target(p.physics, centralRegion(196), top, c.layerCm);
        EstimatorStream stream(12345);
        const int n = 200000;
        double sum = 0, squares = 0;
        for (int i = 0; i < n; ++i) {
            const double v = target.estimate(s, stream).keV;
            sum += v;
            squares += v * v;
        }
        const double mean = sum / n, error = std::sqrt((squares / n - mean * mean) / n);

        const int grid = 3000;
        const double coherentNorm = p.coherent.normalisation(c.energy);
        double direct = 0;
        for (int i = 0; i < grid; ++i) {
            const double oz = -1 + 2 * (i + 0.5) / grid, sine = std::sqrt(1 - oz * oz);
            for (int j = 0; j < grid; ++j) {
                const double phi = 2 * M_PI * (j + 0.5) / grid;
                const double ox = sine * std::cos(phi), oy = sine * std::sin(phi);
                double enter = 0, leave = 1e300;
                const auto clip = [&](double q, double u, double lo, double hi) {
                    if (u == 0) return q >= lo && q <= hi;
                    double a = (lo - q) / u, b = (hi - q) / u;
                    if (a > b) std::swap(a, b);
                    enter = std::max(enter, a);
                    leave = std::min(leave, b);
                    return enter < leave;
                };
                if (!(clip(s.x, ox, 19.5, 20.5) && clip(s.y, oy, -0.5, 0.5) && clip(s.z, oz, top, top + c.layerCm))) {
                    continue;
                }
                const double cosine = c.ux * ox + c.uy * oy + c.uz * oz;
                double after = c.energy, density;
                if (c.coherent) {
                    density = p.coherent.perCosine(c.energy, cosine, coherentNorm);
                } else {
                    after = c.energy / (1 + c.energy / 511 * (1 - cosine));
                    density = incoherentDensity(p.incoherentFunction, p.transfer, c.energy, cosine);
                }
                const KermaTable::Values v = p.kerma.at(after);
                direct += density / (2 * M_PI) * v.kappa * (std::exp(-v.totalMu * enter) - std::exp(-v.totalMu * leave)) /
                          v.totalMu * (2.0 / grid) * (2 * M_PI / grid);
            }
        }
        EXPECT_NEAR(mean, direct, 4 * error + 2e-3 * direct)
            << "C (" << c.x << ", " << c.y << ", " << c.z << "), " << (c.coherent ? "coherent" : "incoherent")
            << ", layer " << c.layerCm;
        // One scattering's estimate varies little: a few times its mean at most, as a standard deviation.
        EXPECT_LT(error * std::sqrt(n), 5 * mean);
    }
}

// Scores of the histories' first scatterings in a zone, as the next-event
// scorer would give them were they not integrated.
class FirstScatteringsInZone {
public:
    FirstScatteringsInZone(const RegionNextEvent& target, const FirstScatterZone& zone, LayerEnergyGrid& grid,
                           EstimatorStream& stream)
        : target_(target), zone_(zone), grid_(grid), stream_(stream) {}
    void flight(const PhotonState&, FlightCoefficients, float, float, float) {}
    void interaction(const PhotonState&, float) {}
    void cutOff(const PhotonState&) {}
    void scattering(const PhotonState& photon, bool coherent) {
        if (photon.component != 1 || !zone_.contains(photon.x, photon.y, photon.z)) return;
        const Scattering s{photon.x,
                           photon.y,
                           photon.z,
                           static_cast<double>(photon.sinTheta) * photon.cosPhi,
                           static_cast<double>(photon.sinTheta) * photon.sinPhi,
                           photon.cosTheta,
                           photon.energy,
                           coherent};
        const RegionNextEvent::Score score = target_.estimate(s, stream_);
        if (score.keV != 0) target_.add(grid_, score.x, score.y, score.keV);
    }

private:
    const RegionNextEvent& target_;
    const FirstScatterZone& zone_;
    LayerEnergyGrid& grid_;
    EstimatorStream& stream_;
};

// The integral of the first scatterings in the zone against those of 2 x 10^6
// histories, in 40 parts for their standard error: within 4 of them.
TEST(FirstScatterIntegral, EqualsTheHistoriesFirstScatterings) {
    const Physics p;
    struct Case {
        float angle, couch, layer;
    };
    for (const Case& c : {Case{0, 0, 0.2f}, Case{60, 1.5f, 0.01f}}) {
        StudyInputs inputs;
        inputs.data = waterData();
        inputs.spectrum =
            parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/spectrum-80kV-2.5mmAl.dat"), "s");
        // A small field, for many first scatterings near the region.
        inputs.parameters = RunParameters{c.angle, 100, 80, 4, c.couch, 2e6f, std::string(30, ' ')};
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        const int firstBin = static_cast<int>(std::lround(10 * (20 + c.couch * std::tan(geometry.beam.incidenceRadians)))) - 4;
        const RegionNextEvent target(p.physics, centralRegion(firstBin), c.couch, c.layer);
        const FirstScatterZone zone = firstScatterZone(target, 3.0);
        const PrimaryLines lines = waterPrimaryLines(inputs.data, inputs.spectrum, 2e6f, c.couch);

        const auto regionKeV = [&](const LayerEnergyGrid& grid) {
            double sum = 0;
            for (int x = firstBin; x < firstBin + 10; ++x) {
                for (int y = 1; y <= 5; ++y) sum += grid.cell(2, x, y);
            }
            return sum;
        };
        const int parts = 40;
        const StudyTables tables(inputs.data, geometry.beam, geometry.box);
        TabulatedTransport transport(tables);
        std::vector<double> histories(parts, 0.0);
        for (int bin = 2; bin <= std::min(inputs.spectrum.binLimit, kSpectrumBins); ++bin) {
            const std::int64_t n = historiesInBin(inputs.spectrum.weight[bin], 2e6f);
            if (n <= 0) continue;
            const auto memo = transport.makeMemo(binEnergy(bin));
            for (int part = 0; part < parts; ++part) {
                LayerEnergyGrid grid(c.couch, c.layer);
                EstimatorStream stream(EstimatorStream::seedFor(bin, part, 0));
                FirstScatteringsInZone scorer(target, zone, grid, stream);
                ChunkGenerator generator(bin, part);
                transport.runBin(*memo, n / parts + (part < n % parts ? 1 : 0), generator, scorer);
                histories[part] += regionKeV(grid);
            }
        }
        double sum = 0;
        for (double v : histories) sum += v;
        const double error = standardErrorOfSum(histories) * std::sqrt(static_cast<double>(parts) / kBatches);

        const FirstScatterIntegral integral(geometry.beam, lines, zone, target, geometry.box);
        LayerEnergyGrid grid(c.couch, c.layer);
        EstimatorStream stream(99);
        integral.addTo(grid, 400000, 1.0, stream);
        const double integrated = regionKeV(grid);
        EXPECT_NEAR(integrated, sum, 4 * error)
            << c.angle << " deg, couch " << c.couch << ": integral " << integrated << " keV, histories " << sum;
        EXPECT_LT(error, 0.05 * sum);
    }
}

struct Study {
    const char* name;
    float angle, fsd, field, couch;
    const char* spectrum;
    bool analogCompared = true;
};

StudyInputs inputsFor(const Study& s, float photons) {
    StudyInputs inputs;
    inputs.data = waterData();
    inputs.spectrum = parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + s.spectrum), "s");
    inputs.parameters = RunParameters{s.angle, 100, s.fsd, s.field, s.couch, photons, std::string(30, ' ')};
    return inputs;
}

int centralFirstBin(const StudyInputs& inputs) {
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    return static_cast<int>(
               std::lround(10 * (20 + inputs.parameters.couchThickness * std::tan(geometry.beam.incidenceRadians)))) -
           4;
}

// The whole estimate (exact primary, integrated first scatterings, next-event
// scatter) against the analog tally and the track-length estimate on the same
// histories, in the 0-0.2 cm layer and (track length only) a 0.01 cm surface
// layer: their difference, batch by batch, within 3.5 standard errors of it
// for the total, the primary and the scatter of the central 1 x 1 cm. The
// analog tally is compared where it scores some hundred interactions there
// (on the large field it scores a few dozen, too few for a batch spread).
TEST(NextEventEstimate, AgreesWithTheAnalogTallyOnIdenticalHistories) {
    const Study studies[] = {
        {"0 deg, no couch, field 20, 80 kV", 0, 55, 20, 0.0f, "spectrum-80kV-2.5mmAl.dat"},
        {"30 deg, couch 1.5, field 20, 80 kV", 30, 55, 20, 1.5f, "spectrum-80kV-2.5mmAl.dat"},
        {"60 deg, couch 1.5, field 5, 60 kV", 60, 60, 5, 1.5f, "spectrum-60kV-2.5mmAl.dat"},
        {"-45 deg, couch 3, field 30, 120 kV", -45, 70, 30, 3.0f, "spectrum-120kV-3mmAl-0.1mmCu.dat", false},
    };
    for (const Study& study : studies) {
        const StudyInputs inputs = inputsFor(study, 4e5f);
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        const int x0 = centralFirstBin(inputs);
        const ScoringRegion region = centralRegion(x0);
        ParallelOptions options;
        options.threads = 2;
        options.scorings = {Scoring{Estimator::analog, 0.2f}, Scoring{Estimator::trackLength, 0.2f},
                            Scoring{Estimator::nextEvent, 0.2f, PrimaryMode::exact, region},
                            Scoring{Estimator::trackLength, 0.01f},
                            Scoring{Estimator::nextEvent, 0.01f, PrimaryMode::exact, region}};
        const ParallelResult run = runParallel(inputs, geometry, options);
        struct Pair {
            const char* name;
            int reference, estimate;
        };
        for (const Pair& pair : {Pair{"analog, 0.2 cm", 0, 2}, Pair{"track length, 0.2 cm", 1, 2},
                                 Pair{"track length, 0.01 cm", 3, 4}}) {
            if (pair.reference == 0 && !study.analogCompared) continue;
            for (int component : {0, 1, 2}) {
                const std::vector<double> a = regionBatchSums(run.scorings[pair.reference], component, x0, x0 + 9, 1, 5);
                const std::vector<double> e = regionBatchSums(run.scorings[pair.estimate], component, x0, x0 + 9, 1, 5);
                std::vector<double> difference(kBatches);
                double sumA = 0, sumE = 0;
                for (int b = 0; b < kBatches; ++b) {
                    difference[b] = e[b] - a[b];
                    sumA += a[b];
                    sumE += e[b];
                }
                EXPECT_LE(std::fabs(sumE - sumA), 3.5 * standardErrorOfSum(difference))
                    << study.name << ", against " << pair.name << ", component " << component << ": " << sumA
                    << " keV, next-event " << sumE << " keV";
            }
        }
        // The estimate is the sharper: its error is below the track-length estimate's.
        const float airKerma = studyAirKerma(inputs, run.totals);
        for (int layer : {0, 1}) {
            const RegionDose track = regionDose(run.scorings[1 + 2 * layer], airKerma, x0, x0 + 9, 1, 5);
            const RegionDose next = regionDose(run.scorings[2 + 2 * layer], airKerma, x0, x0 + 9, 1, 5);
            EXPECT_LT(next.standardError[0], track.standardError[0]) << study.name << ", layer " << layer;
        }
    }
}

// Every random number of the estimate comes from streams of (bin, batch,
// round): the region's batch values do not depend on the number of threads.
TEST(NextEventEstimate, GivesTheSameValuesForAnyNumberOfThreads) {
    const StudyInputs inputs = inputsFor({"", 30, 55, 20, 1.5f, "spectrum-80kV-2.5mmAl.dat"}, 1e5f);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const auto batches = [&](int threads) {
        ParallelOptions options;
        options.threads = threads;
        options.scorings = {Scoring{Estimator::nextEvent, 0.01f, PrimaryMode::exact, centralRegion(centralFirstBin(inputs))}};
        return runParallel(inputs, geometry, options).scorings[0].batchKeV;
    };
    const auto one = batches(1);
    EXPECT_TRUE(batches(2) == one);
    EXPECT_TRUE(batches(3) == one);
}

}  // namespace
}  // namespace velmora
