// The track-length estimator: the mean energy transfer it relies on, its
// geometry of a flight through the layer's bins, and its agreement with the
// analog tally on identical histories.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "engine/io/uncertainty_file.h"
#include "engine/physics/energy_transfer.h"
#include "engine/physics/scattering.h"
#include "engine/tally/layer_energy_grid.h"
#include "engine/tally/scorers.h"
#include "formats/result_file.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

// Mean fraction of the photon energy given to the electron by free-electron
// Compton scattering, sigma_tr / sigma of the Klein-Nishina cross section in
// closed form (Evans, The Atomic Nucleus, 1955, ch. 23), k = E / m c^2.
double kleinNishinaTransferFraction(double energyKeV) {
    const double k = energyKeV / 511.0, l = std::log(1 + 2 * k);
    const double sigma = (1 + k) / (k * k) * (2 * (1 + k) / (1 + 2 * k) - l / k) + l / (2 * k) -
                         (1 + 3 * k) / ((1 + 2 * k) * (1 + 2 * k));
    const double transfer = 2 * (1 + k) * (1 + k) / (k * k * (1 + 2 * k)) - (1 + 3 * k) / std::pow(1 + 2 * k, 2) -
                            (1 + k) * (2 * k * k - 2 * k - 1) / (k * k * std::pow(1 + 2 * k, 2)) -
                            4 * k * k / (3 * std::pow(1 + 2 * k, 3)) -
                            ((1 + k) / std::pow(k, 3) - 1 / (2 * k) + 1 / (2 * std::pow(k, 3))) * l;
    return transfer / sigma;
}

TEST(IncoherentEnergyTransfer, WithoutBindingIsTheKleinNishinaClosedForm) {
    ScatteringFactorTable unbound;  // S(x) = 1 everywhere: free electrons
    for (int i = 1; i <= kScatteringPoints; ++i) {
        unbound.x[i] = static_cast<float>(11.0 * (i - 1) / (kScatteringPoints - 1));
        unbound.incoherentFunction[i] = 1.0f;
    }
    unbound.incoherentReference = 1.0f;
    for (double energy : {10.0, 30.0, 60.0, 100.0, 150.0}) {
        EXPECT_NEAR(meanIncoherentEnergyTransfer(unbound, energy), kleinNishinaTransferFraction(energy),
                    1e-9 * kleinNishinaTransferFraction(energy))
            << energy << " keV";
    }
}

// The integral describes what the engine's sampler draws (Kahn's method with
// the S(x) rejection): at each energy the sampled mean of (E - E') / E lies
// within four standard errors of it, and the table interpolates it closely.
TEST(IncoherentEnergyTransfer, IsTheMeanOfTheSampler) {
    const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    const IncoherentEnergyTransfer table(data.scatteringFactors);
    UniformGenerator generator;
    generator.seed();
    for (float energy : {15.0f, 49.5f, 100.0f, 150.0f}) {
        const int n = 200000;
        double sum = 0, squares = 0;
        for (int i = 0; i < n; ++i) {
            const double f = 1.0 - sampleIncoherent(energy, data.scatteringFactors, generator).energyAfter / energy;
            sum += f;
            squares += f * f;
        }
        const double mean = sum / n, error = std::sqrt((squares / n - mean * mean) / n);
        const double integral = meanIncoherentEnergyTransfer(data.scatteringFactors, energy);
        EXPECT_NEAR(mean, integral, 4 * error) << energy << " keV";
        EXPECT_NEAR(table.meanFraction(energy), integral, 1e-6 * integral) << energy << " keV";
        // Binding suppresses forward scattering, which transfers little, so the
        // mean lies above the free-electron value, by a few per cent at most.
        EXPECT_GT(integral, kleinNishinaTransferFraction(energy)) << energy << " keV";
        EXPECT_LT(integral, 1.1 * kleinNishinaTransferFraction(energy)) << energy << " keV";
    }
}

// The scorer takes kappa from the coefficients the transport drew the flight
// with (the total and two thresholds, rounded to float); it is the kerma of
// the tables' photoelectric and incoherent coefficients to float precision.
TEST(ExpectedDeposit, IsTheKermaOfTheTransportsCoefficients) {
    const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    const IncoherentEnergyTransfer transfer(data.scatteringFactors);
    const CertifiedElementary math;
    const LogCoefficientTable table(data.crossSections, math);
    ExpectedDeposit kerma(transfer);
    for (float energy : {5.0f, 12.34f, 30.0f, 49.5f, 80.0f, 150.0f}) {
        const Coefficients mu = table.at(energy);
        const double expected = expectedDepositPerCm(energy, mu, transfer.meanFraction(energy));
        EXPECT_NEAR(kerma.perCm(energy, flightCoefficients(mu)), expected, 1e-6 * expected) << energy << " keV";
    }
}

// ---- The track through the bins ----

constexpr double kKappa = 3.0;  // keV/cm
constexpr float kCouch = 1.0f;

struct TrackCase {
    const char* name;
    double x0, y0, z0, x1, y1, z1;
    std::map<std::pair<int, int>, double> lengths;  // (x bin, |y| bin) -> path length in cm, component 1
};

TEST(LayerEnergyGrid, ScoresThePathLengthInEveryBinItCrosses) {
    const double root2 = std::sqrt(2.0);
    const TrackCase cases[] = {
        {"straight down through the layer", 20.05, 0.05, 0.0, 20.05, 0.05, 5.0, {{{201, 1}, 0.2}}},
        {"along x inside the layer", 19.95, 0.05, 1.1, 20.25, 0.05, 1.1,
         {{{200, 1}, 0.05}, {{201, 1}, 0.1}, {{202, 1}, 0.1}, {{203, 1}, 0.05}}},
        {"along the layer's lower face (it belongs to the layer)", 19.95, 0.05, 1.2000000029802322, 20.05, 0.05,
         1.2000000029802322, {{{200, 1}, 0.05}, {{201, 1}, 0.05}}},
        {"parallel to the surface outside the layer", 19.95, 0.05, 1.3, 20.25, 0.05, 1.3, {}},
        {"across y = 0: both signs fold into the same bins", 20.05, -0.15, 1.1, 20.05, 0.05, 1.1,
         {{{201, 1}, 0.15}, {{201, 2}, 0.05}}},
        {"oblique at 45 degrees", 20.0, 0.05, 0.9, 20.4, 0.05, 1.3, {{{202, 1}, 0.1 * root2}, {{203, 1}, 0.1 * root2}}},
        {"starting and ending inside the layer", 20.02, 0.03, 1.05, 20.08, 0.11, 1.15,
         {{{201, 1}, 0.0875 * std::sqrt(0.06 * 0.06 + 0.08 * 0.08 + 0.1 * 0.1) / 0.1},
          {{201, 2}, 0.0125 * std::sqrt(0.06 * 0.06 + 0.08 * 0.08 + 0.1 * 0.1) / 0.1}}},
        {"leaving the box through x = 40", 39.95, 0.05, 1.1, 40.35, 0.05, 1.1, {{{400, 1}, 0.05}}},
        {"leaving the box through y = -20", 10.05, -19.95, 1.1, 10.05, -20.5, 1.1, {{{101, 200}, 0.05}}},
        {"a flight that does not move", 20.05, 0.05, 1.1, 20.05, 0.05, 1.1, {}},
    };
    for (const TrackCase& c : cases) {
        LayerEnergyGrid grid(kCouch, 0.2f);
        grid.addTrack(1, c.x0, c.y0, c.z0, c.x1, c.y1, c.z1, kKappa);
        double expectedTotal = 0;
        for (const auto& [bin, length] : c.lengths) {
            // The layer's lower face lies at 1 + 0.2f = 1.2000000030 cm.
            EXPECT_NEAR(grid.cell(1, bin.first, bin.second), length * kKappa, 1e-7) << c.name;
            expectedTotal += length * kKappa;
        }
        double total = 0;
        for (double v : grid.cells()) total += v;
        EXPECT_NEAR(total, expectedTotal, 1e-7) << c.name;
    }
}

TEST(LayerEnergyGrid, RefusesWhatIsNotANumber) {
    LayerEnergyGrid grid(kCouch, 0.2f);
    const double nan = std::nan("");
    grid.addTrack(1, nan, 0.05, 0.0, 20.05, 0.05, 5.0, kKappa);
    grid.addTrack(2, 20.05, 0.05, 0.0, 20.05, 0.05, 5.0, nan);
    grid.addTrack(2, 20.05, 0.05, 0.0, 20.05, 0.05, INFINITY, kKappa);
    grid.deposit(1, std::nanf(""), 0.05f, 1.1f, 10.0);
    grid.deposit(1, 20.05f, std::nanf(""), 1.1f, 10.0);
    grid.deposit(1, 20.05f, 0.05f, std::nanf(""), 10.0);
    for (double v : grid.cells()) ASSERT_EQ(v, 0.0);
}

// Random flights against an independent account: the flight cut into a
// million equal pieces, each scored at its midpoint by the tally's own bin rule.
TEST(LayerEnergyGrid, AgreesWithAFineMidpointSumOnRandomFlights) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> x(18.0, 22.0), y(-1.5, 1.5), z(0.6, 1.6);
    for (int trial = 0; trial < 40; ++trial) {
        const double p0[3] = {x(random), y(random), z(random)}, p1[3] = {x(random), y(random), z(random)};
        LayerEnergyGrid grid(kCouch, 0.2f);
        grid.addTrack(1, p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], 1.0);
        const double length = std::hypot(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
        const int pieces = 1000000;
        std::map<std::pair<int, int>, double> expected;
        for (int i = 0; i < pieces; ++i) {
            const double t = (i + 0.5) / pieces;
            const double px = p0[0] + t * (p1[0] - p0[0]), py = p0[1] + t * (p1[1] - p0[1]);
            const double pz = p0[2] + t * (p1[2] - p0[2]);
            if (pz < kCouch || pz > kCouch + 0.2) continue;
            expected[{static_cast<int>(10 * px) + 1, static_cast<int>(10 * std::fabs(py)) + 1}] += length / pieces;
        }
        for (const auto& [bin, value] : expected) {
            // Each bin boundary the flight crosses misplaces at most one piece.
            EXPECT_NEAR(grid.cell(1, bin.first, bin.second), value, 2.5 * length / pieces) << "trial " << trial;
        }
    }
}

// ---- Both estimators on the same histories ----

Spectrum monoEnergetic(int bin) {
    Spectrum spectrum;
    spectrum.header.fill(std::string(30, ' '));
    spectrum.weight[bin] = 1.0f;
    spectrum.weightSum = 1.0f;
    spectrum.binLimit = bin + 1;
    return spectrum;
}

struct Study {
    const char* name;
    float angle, fsd, fieldSize, couch, photons;
    const char* spectrum;  // fixture file, or nullptr for the 49.5 keV line
    float fid = 100.0f;
};

StudyInputs inputsFor(const Study& s) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = s.spectrum ? parseSpectrumFile(
                                       readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + s.spectrum), "spectrum")
                                 : monoEnergetic(99);
    inputs.parameters = RunParameters{s.angle, s.fid, s.fsd, s.fieldSize, s.couch, s.photons, "t.ddat"};
    inputs.parameters.resultFileName.resize(30, ' ');
    return inputs;
}

// The analog tally and the track-length estimate have the same expectation.
// Run on the same histories, their difference is measured batch by batch, and
// the standard error of the summed difference comes from its spread; the
// summed difference must stay within three of them, for the total, the primary
// and the scatter of the central 1 x 1 cm, the whole map and a strip outside
// the field.
TEST(TrackLengthEstimator, AgreesWithTheAnalogTallyOnIdenticalHistories) {
    const Study studies[] = {
        {"0 deg, no couch, 80 kV", 0, 55, 20, 0.0f, 2e5f, "spectrum-80kV-2.5mmAl.dat"},
        {"30 deg, couch 1.5, 80 kV", 30, 55, 20, 1.5f, 2e5f, "spectrum-80kV-2.5mmAl.dat"},
        {"-45 deg, couch 3, field 30, 120 kV", -45, 70, 30, 3.0f, 2e5f, "spectrum-120kV-3mmAl-0.1mmCu.dat"},
        {"60 deg, couch 1.5, field 5, 60 kV", 60, 60, 5, 1.5f, 2e5f, "spectrum-60kV-2.5mmAl.dat"},
        {"0 deg, couch 3, field 5, 49.5 keV", 0, 100, 5, 3.0f, 2e5f, nullptr},
        {"30 deg, no couch, field 30, 60 kV", 30, 70, 30, 0.0f, 2e5f, "spectrum-60kV-2.5mmAl.dat"},
    };
    for (const Study& study : studies) {
        const StudyInputs inputs = inputsFor(study);
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        options.threads = 2;
        options.scorings = {{Estimator::analog, 0.2f}, {Estimator::trackLength, 0.2f}};
        const ParallelResult run = runParallel(inputs, geometry, options);
        const ScoringResult &analog = run.scorings[0], &trackLength = run.scorings[1];

        const double edgeCm = 0.5 * study.fieldSize * study.fsd / study.fid;  // half field across y
        const int stripY0 = static_cast<int>(10 * (edgeCm + 1.0)) + 1;
        const int stripY1 = std::min(200, stripY0 + 20);
        struct Region {
            const char* name;
            int x0, x1, y0, y1;
        };
        for (const Region& r : {Region{"central 1 x 1 cm", 196, 205, 1, 5}, Region{"whole map", 1, 400, 1, 200},
                                Region{"strip outside the field", 181, 220, stripY0, stripY1}}) {
            for (int component : {0, 1, 2}) {
                const std::vector<double> a = regionBatchSums(analog, component, r.x0, r.x1, r.y0, r.y1);
                const std::vector<double> t = regionBatchSums(trackLength, component, r.x0, r.x1, r.y0, r.y1);
                std::vector<double> difference(kBatches);
                double sumA = 0, sumT = 0;
                for (int b = 0; b < kBatches; ++b) {
                    difference[b] = t[b] - a[b];
                    sumA += a[b];
                    sumT += t[b];
                }
                const double error = standardErrorOfSum(difference);
                EXPECT_LE(std::fabs(sumT - sumA), 3 * error + 1e-9 * sumA)
                    << study.name << ", " << r.name << ", component " << component << ": analog " << sumA
                    << " keV, track length " << sumT << " keV";
            }
        }
        // The test has power: the central 1 x 1 cm is known to better than 10 %.
        const RegionDose centre = centralDose(trackLength, studyAirKerma(inputs, run.totals));
        EXPECT_LT(centre.standardError[0], 0.1 * centre.value[0]) << study.name;
    }
}

std::string trackLengthFiles(const StudyInputs& inputs, int threads) {
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    ParallelOptions options;
    options.threads = threads;
    options.scorings = {{Estimator::trackLength, kEngineLayerCm}};
    const ParallelResult run = runParallel(inputs, geometry, options);
    const float airKerma = studyAirKerma(inputs, run.totals);
    const DoseTally dose = normalisedDose(run.scorings[0], geometry, airKerma);
    const std::string result = formatResultFile(resultContents(inputs, dose, airKerma));
    return result + formatUncertaintyFile("t.ddat", inputs.parameters, dose, run.scorings[0], airKerma, false, result);
}

TEST(TrackLengthEstimator, GivesTheSameBytesForAnyNumberOfThreads) {
    const StudyInputs inputs = inputsFor({"", -30, 55, 20, 1.5f, 1e5f, "spectrum-80kV-2.5mmAl.dat"});
    const std::string one = trackLengthFiles(inputs, 1);
    EXPECT_TRUE(trackLengthFiles(inputs, 2) == one);
    EXPECT_TRUE(trackLengthFiles(inputs, 3) == one);
}

// A flight too short to move a coordinate at single precision once ended its
// history unscored. At normal incidence from far away, primaries near the
// central ray fly almost parallel to the y-z plane, so the two columns at
// x = 20 cm lost a quarter of their analog dose. Now they match their
// neighbours within four standard errors (about 2.5 % each).
TEST(Transport, CentralColumnsAtNormalIncidenceDoNotDip) {
    const StudyInputs inputs = inputsFor({"", 0, 2000, 2.0f, 0.0f, 2e6f, nullptr, 2000});
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    ParallelOptions options;
    options.threads = 2;
    const ParallelResult run = runParallel(inputs, geometry, options);
    const ScoringResult& s = run.scorings[0];
    const std::vector<double> centre = regionBatchSums(s, 0, 200, 201, 1, 8);
    std::vector<double> neighbours = regionBatchSums(s, 0, 196, 199, 1, 8);
    const std::vector<double> right = regionBatchSums(s, 0, 202, 205, 1, 8);
    double sumCentre = 0, sumNeighbours = 0;
    std::vector<double> contrast(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        neighbours[b] += right[b];
        sumCentre += centre[b];
        sumNeighbours += neighbours[b];
    }
    // The centre per column against the neighbours per column (4 times as many columns).
    for (int b = 0; b < kBatches; ++b) contrast[b] = centre[b] - neighbours[b] / 4;
    const double difference = sumCentre - sumNeighbours / 4;
    const double error = standardErrorOfSum(contrast);
    EXPECT_LT(error, 0.05 * sumCentre);
    EXPECT_LE(std::fabs(difference), 4 * error) << "centre " << sumCentre << ", neighbours " << sumNeighbours / 4;
}

}  // namespace
}  // namespace velmora
