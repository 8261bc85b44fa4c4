// The exact primary: against the narrow-beam closed form on the central ray,
// against a much finer quadrature in every kind of bin, and against the Monte
// Carlo primary of the histories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "engine/physics/energy_transfer.h"
#include "engine/primary/exact_primary.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

// Spectrum lines: (bin, weight).
Spectrum lineSpectrum(std::initializer_list<std::pair<int, float>> lines) {
    Spectrum spectrum;
    spectrum.header.fill(std::string(30, ' '));
    for (const auto& [bin, weight] : lines) {
        spectrum.weight[bin] = weight;
        spectrum.weightSum += weight;
        spectrum.binLimit = std::max(spectrum.binLimit, bin + 1);
    }
    return spectrum;
}

Spectrum fixtureSpectrum(const char* name) {
    return parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + name), "spectrum");
}

struct Setting {
    float angle, fid, fsd, field, couch;
};

StudyInputs studyInputs(const Setting& s, const Spectrum& spectrum, float photons) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = spectrum;
    inputs.parameters = RunParameters{s.angle, s.fid, s.fsd, s.field, s.couch, photons, std::string(30, ' ')};
    return inputs;
}

ExactPrimary exactPrimaryOf(const StudyInputs& inputs, PrimaryQuadrature rule = {}) {
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const float couch = inputs.parameters.couchThickness;
    return ExactPrimary(geometry.beam, couch,
                        waterPrimaryLines(inputs.data, inputs.spectrum, inputs.parameters.photonCount, couch), rule);
}

// On the central ray the primary of a narrow beam is the fluence at the
// detector plane (one history per half field, 2 / FS^2), carried by the
// inverse square to the distance R = FSD + z / cos(theta) from the focus and
// attenuated over the path z / cos(theta) from the outer face, times kappa.
// Two bins on either side of the central ray's entry into the phantom, |y| <
// 0.1 cm, hold it averaged over 0.2 x 0.1 cm and the layer's depth; lateral
// terms of second order are below 1e-6 of it. At oblique incidence the central
// ray moves across the bins with depth (by tan(theta) per cm), so there the
// layer is 1e-4 cm thin: the first-order term it leaves is below 3e-6.
TEST(ExactPrimary, CentralRayIsTheNarrowBeamClosedForm) {
    struct Case {
        Setting setting;
        double layerCm;
    };
    // Couches chosen so that the central ray enters the phantom on a bin edge.
    const Case cases[] = {{{0, 100, 55, 20, 0}, 0.002},   {{0, 100, 55, 20, 3}, 0.2},
                          {{0, 120, 100, 5, 1.5f}, 0.01}, {{60, 100, 60, 10, 0}, 1e-4},
                          {{45, 120, 70, 30, 1}, 1e-4},   {{30, 100, 100, 5, 0}, 1e-4}};
    const Spectrum spectrum = lineSpectrum({{40, 0.2f}, {120, 0.5f}, {240, 0.3f}});  // 20, 60, 120 keV
    for (const Case& c : cases) {
        const StudyInputs inputs = studyInputs(c.setting, spectrum, 1e6f);
        const ExactPrimary primary = exactPrimaryOf(inputs);
        const double theta = makeStudyGeometry(inputs.parameters).beam.incidenceRadians;
        const double entry = 20.0 + c.setting.couch * std::tan(theta);
        const int rightBin = static_cast<int>(std::lround(entry * 10)) + 1;
        const double computed = primary.cellKeV(rightBin - 1, 1, c.layerCm) + primary.cellKeV(rightBin, 1, c.layerCm);

        double closedForm = 0;
        const double fid = c.setting.fid, fsd = c.setting.fsd, top = c.setting.couch;
        for (int bin : {40, 120, 240}) {
            const float energy = binEnergy(bin);
            const Coefficients mu = coefficientsAt(inputs.data.crossSections, energy);
            const double total = static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent;
            const double kappa =
                expectedDepositPerCm(energy, mu, meanIncoherentEnergyTransfer(inputs.data.scatteringFactors, energy));
            // Simpson's rule over the layer's depth.
            const int steps = 200;
            double depthIntegral = 0;
            for (int i = 0; i <= steps; ++i) {
                const double z = top + c.layerCm * i / steps;
                const double path = z / std::cos(theta);
                const double f = std::pow(fid / (fsd + path), 2) * std::exp(-total * path);
                depthIntegral += f * (i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2));
            }
            depthIntegral *= c.layerCm / steps / 3;
            const double histories = static_cast<double>(historiesInBin(inputs.spectrum.weight[bin], 1e6f));
            closedForm += histories * 2.0 / (c.setting.field * c.setting.field) * kappa * 0.02 * depthIntegral;
        }
        EXPECT_NEAR(computed, closedForm, 5e-6 * closedForm)
            << c.setting.angle << " deg, couch " << c.setting.couch << ", layer " << c.layerCm;
    }
}

// The production rule against one with three times the nodes in every
// direction and a quarter of the optical thickness per piece, bin by bin
// (within 1e-4 of the bin, the bound the files state being the difference from
// a coarser rule, far larger than this),
// along the central row and column (across both field edges) and over a
// corner of the field: oblique, with a couch, soft lines down to the ones that
// stop at the entry point, and a hard spectrum.
TEST(ExactPrimary, AgreesWithAFinerQuadratureInEveryBin) {
    struct Case {
        const char* name;
        Setting setting;
        Spectrum spectrum;
        double layerCm;
    };
    const Case cases[] = {
        {"0 deg, no couch, 80 kV", {0, 100, 55, 20, 0}, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"), 0.2},
        {"60 deg, couch 1.5, 120 kV", {60, 100, 60, 30, 1.5f}, fixtureSpectrum("spectrum-120kV-3mmAl-0.1mmCu.dat"), 0.01},
        {"35 deg, no couch, lines of 4.5, 6 and 12 keV", {35, 80, 50, 8, 0},
         lineSpectrum({{9, 0.2f}, {12, 0.3f}, {24, 0.5f}}), 0.2},
        {"20 deg, couch 3, 60 kV", {20, 120, 40, 12, 3}, fixtureSpectrum("spectrum-60kV-2.5mmAl.dat"), 0.002},
    };
    for (const Case& c : cases) {
        const StudyInputs inputs = studyInputs(c.setting, c.spectrum, 1e6f);
        const ExactPrimary production = exactPrimaryOf(inputs);
        const ExactPrimary fine = exactPrimaryOf(inputs, PrimaryQuadrature{12, 9, 0.25});
        const double theta = makeStudyGeometry(inputs.parameters).beam.incidenceRadians;
        const int entryBin = static_cast<int>(10 * (20.0 + c.setting.couch * std::tan(theta))) + 1;
        // The field's corner at the surface: its |y| and x extents from the rays' spread.
        std::vector<std::pair<int, int>> bins;
        for (int x = 1; x <= DoseTally::kXBins; ++x) bins.emplace_back(x, 1);
        for (int y = 2; y <= DoseTally::kYBins; ++y) bins.emplace_back(entryBin, y);
        const double halfAcross = 0.5 * c.setting.field * c.setting.fsd / c.setting.fid / std::cos(theta);
        const int cornerY = static_cast<int>(10 * halfAcross) + 1;
        int cornerX = entryBin;
        while (cornerX < DoseTally::kXBins && fine.cellKeV(cornerX, 1, c.layerCm) > 0) ++cornerX;
        for (int x = cornerX - 6; x <= cornerX + 3; ++x) {
            for (int y = cornerY - 6; y <= cornerY + 6; ++y) {
                if (y >= 2 && x != entryBin) bins.emplace_back(x, y);
            }
        }
        double largest = 0, worst = 0;
        int inField = 0, partial = 0;
        std::vector<double> fineValues;
        for (const auto& [x, y] : bins) {
            fineValues.push_back(fine.cellKeV(x, y, c.layerCm));
            largest = std::max(largest, fineValues.back());
        }
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const auto [x, y] = bins[i];
            const double value = production.cellKeV(x, y, c.layerCm), reference = fineValues[i];
            if (reference > 0.5 * largest) ++inField;
            if (reference > 0 && reference < 0.5 * largest) ++partial;
            if (reference > 0) worst = std::max(worst, std::fabs(value / reference - 1));
            EXPECT_LE(std::fabs(value - reference), 1e-4 * reference + 1e-9 * largest)
                << c.name << ": bin " << x << ", " << y << ": " << value << " against " << reference;
        }
        // The bins cover the field's inside and its edges.
        EXPECT_GT(inField, 10) << c.name;
        EXPECT_GT(partial, 5) << c.name;
        // The rule is far better than its bound: 1e-9 of a bin at most.
        EXPECT_LT(worst, 1e-9) << c.name;
    }
}

// The number of lattice values the source can give a deviate (16,384) within a
// region decides how far the histories' own expectation may stand from the
// continuous field's: a region spanning n values of a deviate holds n or n + 1
// of them, so at most 1 / n apart, relatively, per deviate.
double latticeBound(const StudyInputs& inputs, int x0, int x1, int y0, int y1, double depth) {
    const BeamRays rays(makeStudyGeometry(inputs.parameters).beam);
    const double r1Low = rays.r1AtX(0.1 * (x0 - 1), depth), r1High = rays.r1AtX(0.1 * x1, depth);
    const double width = rays.inPlane(std::clamp(0.5 * (r1Low + r1High), 0.0, 1.0)).halfWidth * rays.spread(depth);
    const double across = std::min(1.0, r1High) - std::max(0.0, r1Low);
    const double r2 = std::min(1.0, 0.1 * y1 / width) - std::min(1.0, 0.1 * (y0 - 1) / width);
    return 1.0 / (16384 * across) + 1.0 / (16384 * r2);
}

// The exact primary against the primary the histories score (track-length,
// which agrees with the analog tally), on identical settings: normal and
// oblique incidence, with and without a couch, small and large fields, a
// negative angle, in the central 1 x 1 cm, a central 5 x 5 cm, a strip across
// the field's edge in x, and one across its edge in |y| near the edge in x,
// where the source's scale factor across the plane of incidence, k(u), differs
// most from a perspective projection (a projection would move that edge by half
// a bin on the 20 cm fields). Bound: 3.5 standard errors of the histories'
// value, plus the source lattice's bound.
TEST(ExactPrimary, AgreesWithTheMonteCarloPrimary) {
    struct Case {
        const char* name;
        Setting setting;
        const char* spectrum;
        double layerCm;
    };
    const Case cases[] = {
        {"0 deg, no couch, field 20", {0, 100, 55, 20, 0}, "spectrum-80kV-2.5mmAl.dat", 0.2},
        {"30 deg, couch 1.5, field 20", {30, 100, 55, 20, 1.5f}, "spectrum-80kV-2.5mmAl.dat", 0.01},
        {"60 deg, couch 1.5, field 5", {60, 100, 60, 5, 1.5f}, "spectrum-60kV-2.5mmAl.dat", 0.2},
        {"-45 deg, couch 3, field 30", {-45, 100, 70, 30, 3}, "spectrum-120kV-3mmAl-0.1mmCu.dat", 0.2},
    };
    for (const Case& c : cases) {
        const StudyInputs inputs = studyInputs(c.setting, fixtureSpectrum(c.spectrum), 1e6f);
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        options.threads = 2;
        options.scorings = {Scoring{Estimator::trackLength, static_cast<float>(c.layerCm)},
                            Scoring{Estimator::trackLength, static_cast<float>(c.layerCm), PrimaryMode::exact}};
        const ParallelResult run = runParallel(inputs, geometry, options);
        const double entry = 20.0 + c.setting.couch * std::tan(geometry.beam.incidenceRadians);
        const int centre = static_cast<int>(std::lround(entry * 10));
        const double edge = 0.5 * c.setting.field * c.setting.fsd / c.setting.fid;
        const int edgeBin = static_cast<int>(10 * (entry + edge / std::cos(geometry.beam.incidenceRadians)));
        const BeamRays rays(geometry.beam);
        const double depth = c.setting.couch + 0.5 * c.layerCm;
        const int xEdgeBin = static_cast<int>(10 * rays.xAt(rays.inPlane(1.0).a, depth));
        const int yEdgeBin = static_cast<int>(10 * rays.inPlane(0.95).halfWidth * rays.spread(depth)) + 1;
        struct Region {
            const char* name;
            int x0, x1, y0, y1;
            double power;  // the histories' relative error must be below this
        };
        for (const Region& r : {Region{"central 1 x 1 cm", centre - 4, centre + 5, 1, 5, 0.06},
                                Region{"central 5 x 5 cm", centre - 24, centre + 25, 1, 25, 0.02},
                                Region{"strip across the edge in x", edgeBin - 4, edgeBin + 5, 1, 25, 0.05},
                                Region{"strip across the edge in |y|", xEdgeBin - 19, xEdgeBin, yEdgeBin - 2,
                                       yEdgeBin + 2, 0.15}}) {
            // A negative angle is run mirrored: the batch cells are those of the positive angle.
            const std::vector<double> sampled = regionBatchSums(run.scorings[0], 1, r.x0, r.x1, r.y0, r.y1);
            const std::vector<double> exact = regionBatchSums(run.scorings[1], 1, r.x0, r.x1, r.y0, r.y1);
            double sumSampled = 0, sumExact = 0;
            for (int b = 0; b < kBatches; ++b) {
                sumSampled += sampled[b];
                sumExact += exact[b];
            }
            const double error = standardErrorOfSum(sampled);
            const double bound = 3.5 * error + latticeBound(inputs, r.x0, r.x1, r.y0, r.y1, depth) * sumExact;
            EXPECT_LE(std::fabs(sumExact - sumSampled), bound)
                << c.name << ", " << r.name << ": exact " << sumExact << " keV, histories " << sumSampled << " +- "
                << error;
            // The histories' value has power.
            EXPECT_LT(error, r.power * sumSampled) << c.name << ", " << r.name;
        }
        // The exact primary is the same in every batch: no statistical error.
        const RegionDose dose = centralDose(run.scorings[1], studyAirKerma(inputs, run.totals));
        EXPECT_EQ(dose.standardError[1], 0.0);
        EXPECT_LT(run.scorings[1].primaryQuadratureBound, 1e-4);
    }
}

}  // namespace
}  // namespace velmora
