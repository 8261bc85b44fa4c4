// The physics of layered geometries against independent numbers: narrow-beam
// attenuation (exp(-sum mu t / cos theta) and the inverse square), water made
// from its composition as phantom and as support, an air layer, a gap between
// table and mattress, the dose to water in a PMMA phantom against NIST's
// mu_en, and a phantom narrower than the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/driver/layered_run.h"
#include "engine/geometry/geometry_file.h"
#include "engine/io/input_files.h"
#include "engine/physics/energy_transfer.h"
#include "engine/primary/primary_lines.h"
#include "engine/transport/transport.h"
#include "formats/result_file.h"
#include "formats/text_file.h"
#include "tools/physics_data/mixture_coefficients.h"

namespace velmora {
namespace {

constexpr double kPi = 3.14159265358979323846;

StudyInputs studyInputs(float angle, float fsd, float fieldSize, float photons, const Spectrum& spectrum) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = spectrum;
    inputs.parameters = RunParameters{angle, 100.0f, fsd, fieldSize, 0.0f, photons, std::string(30, ' ')};
    return inputs;
}

Spectrum fixtureSpectrum(const char* name) {
    return parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + name), name);
}

// All photons at one energy (a multiple of 0.5 keV).
Spectrum lineSpectrum(double energyKeV) {
    Spectrum spectrum;
    const int bin = static_cast<int>(std::lround(energyKeV * 2));
    spectrum.weight[bin] = 1.0f;
    spectrum.weightSum = 1.0f;
    spectrum.binLimit = bin + 1;
    return spectrum;
}

struct Materials {
    MaterialLibrary library = standardMaterialLibrary();
    MaterialTableSet tables;
    explicit Materials(const InteractionData& water) { tables.provide("water", tablesOf(water)); }
    LayeredGeometry geometry(const std::string& toml) {
        const GeometryFile file = parseGeometryFile(toml, "test.toml");
        return buildGeometry(file.description, file.materials, tables);
    }
};

ParallelOptions trackLength(std::vector<DoseTo> doseTo = {DoseTo::medium}) {
    ParallelOptions options;
    options.threads = 2;
    options.scorings.clear();
    for (DoseTo d : doseTo) options.scorings.push_back(Scoring{Estimator::trackLength, kEngineLayerCm, d});
    return options;
}

// Bins of a square of `halfCm` around (xCm, 0) on the entrance surface.
struct Square {
    int x0, x1, y1;
};
Square squareAround(double xCm, double halfCm) {
    return {static_cast<int>(std::floor((xCm - halfCm) * 10)) + 1, static_cast<int>(std::floor((xCm + halfCm) * 10)),
            static_cast<int>(std::lround(halfCm * 10))};
}

// The ratio of two regions' values, from their batch replicas paired batch by
// batch (the same streams), with its standard error by the delta method.
struct Ratio {
    double value, standardError;
};
Ratio pairedRatio(const ScoringResult& a, double factorA, const ScoringResult& b, double factorB, int component,
                  const Square& sa, const Square& sb) {
    const std::vector<double> ra = regionBatchSums(a, component, sa.x0, sa.x1, 1, sa.y1);
    const std::vector<double> rb = regionBatchSums(b, component, sb.x0, sb.x1, 1, sb.y1);
    double sumA = 0, sumB = 0;
    for (int i = 0; i < kBatches; ++i) sumA += ra[i], sumB += rb[i];
    const double r = sumA / sumB;
    std::vector<double> residual(kBatches);
    for (int i = 0; i < kBatches; ++i) residual[i] = ra[i] - r * rb[i];
    return {r * factorA / factorB, standardErrorOfSum(residual) / sumB * factorA / factorB};
}

double doseFactor(const StudyInputs& inputs, const ParallelResult& run, const ScoringResult& scoring) {
    return keVToDose(scoring, studyAirKerma(inputs, run.totals));
}

// Same histories, identical files: water built from its composition by xraylib
// is the engine's water, as the phantom (no couch) and as a support layer (the
// couch of the block).
TEST(LayeredPhysics, WaterFromItsCompositionAsPhantomAndAsSupportGivesTheBlocksFiles) {
    for (float couch : {0.0f, 1.5f}) {
        StudyInputs inputs = studyInputs(30, 55, 20, 1e5f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
        inputs.parameters.couchThickness = couch;
        const StudyGeometry study = makeStudyGeometry(inputs.parameters);
        ParallelOptions options = trackLength();
        options.scorings.push_back(Scoring{Estimator::analog, kEngineLayerCm});
        const ParallelResult block = runParallel(inputs, study, options);

        MaterialTableSet fromXraylib;  // water not provided: built from the library's composition
        const std::string toml = couch > 0 ? "[[support]]\nmaterial = \"water\"\nthickness_cm = 1.5\n" : "";
        const GeometryFile file = parseGeometryFile(toml, "water.toml");
        const LayeredGeometry layers = buildGeometry(file.description, file.materials, fromXraylib);
        const ParallelResult layered = runLayeredParallel(inputs, study, layers, options);

        const float airKerma = studyAirKerma(inputs, block.totals);
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            const std::string a = formatResultFile(
                resultContents(inputs, normalisedDose(block.scorings[s], study, airKerma), airKerma));
            const std::string b = formatResultFile(
                resultContents(inputs, normalisedDose(layered.scorings[s], study, airKerma), airKerma));
            EXPECT_TRUE(a == b) << "couch " << couch << ", scoring " << s;
        }
    }
}

// A narrow beam (1 cm at the FID) at one energy: the primary dose at the
// phantom's surface behind the supports, over that without them with the
// phantom at the same distance from the focus, is exp(-sum mu_i t_i / cos
// theta) times the inverse square of the two air-kerma distances (FSD to the
// supports' face, and to the phantom). mu_i from each material's table times
// its layer's density. Bound: four standard errors of the ratio.
TEST(LayeredPhysics, NarrowBeamPrimaryFollowsExponentialAttenuationThroughEachMaterialAndAStack) {
    const StudyInputs base = studyInputs(0, 50, 1, 1e5f, lineSpectrum(40));
    Materials setup(base.data);
    struct Case {
        std::string layers;
        double angleDeg;
        double energyKeV;
    };
    std::vector<Case> cases;
    for (const Material& m : setup.library.materials()) {
        // About one mean free path at 40 keV (air: 20 cm of it).
        const MaterialTables& t = *setup.tables.tablesFor(m);
        const Coefficients mu = coefficientsAt(t.crossSections, 40.0f);
        const double muLinear = (static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric) * m.densityGPerCm3;
        const double thickness = std::min(20.0, 0.7 / muLinear);
        cases.push_back({"[[support]]\nmaterial = \"" + m.name + "\"\nthickness_cm = " + std::to_string(thickness) + "\n",
                         0, 40});
    }
    const std::string stack = R"([[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.3
density_g_cm3 = 1.6
[[support]]
material = "pmi-foam"
thickness_cm = 2.0
[[support]]
material = "air"
thickness_cm = 3.0
[[support]]
material = "polyurethane-foam"
thickness_cm = 4.0
density_g_cm3 = 0.06
[[support]]
material = "pmma"
thickness_cm = 1.0
)";
    cases.push_back({stack, 30, 40});
    cases.push_back({stack, 0, 70});

    for (const Case& c : cases) {
        StudyInputs inputs = base;
        inputs.spectrum = lineSpectrum(c.energyKeV);
        inputs.parameters.incidenceAngle = static_cast<float>(c.angleDeg);
        const LayeredGeometry layered = setup.geometry(c.layers + "[phantom]\nmaterial = \"water\"\n");
        const double theta = c.angleDeg * kPi / 180;
        const double thickness = layered.phantomSurfaceCm();
        double opticalDepth = 0;
        for (const Layer& layer : layered.supports()) {
            const Coefficients mu = coefficientsAt(layer.tables->crossSections, static_cast<float>(c.energyKeV));
            opticalDepth += (static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric) *
                            layer.densityGPerCm3 * layer.thicknessCm;
        }
        const ParallelResult behind = runLayeredParallel(inputs, makeStudyGeometry(inputs.parameters), layered,
                                                         trackLength());

        // Without supports, the focus as far from the phantom along the central ray.
        StudyInputs bare = inputs;
        bare.parameters.fsd = static_cast<float>(inputs.parameters.fsd + thickness / std::cos(theta));
        const LayeredGeometry phantom = setup.geometry("");
        const ParallelResult alone = runLayeredParallel(bare, makeStudyGeometry(bare.parameters), phantom, trackLength());

        const Ratio ratio = pairedRatio(behind.scorings[0], doseFactor(inputs, behind, behind.scorings[0]),
                                        alone.scorings[0], doseFactor(bare, alone, alone.scorings[0]), 1,
                                        squareAround(20 + thickness * std::tan(theta), 1.0), squareAround(20, 1.0));
        const double inverseSquare = std::pow(inputs.parameters.fsd / bare.parameters.fsd, 2);
        const double expected = std::exp(-opticalDepth / std::cos(theta)) * inverseSquare;
        EXPECT_NEAR(ratio.value / expected, 1.0, 4 * ratio.standardError / expected)
            << c.layers << "at " << c.angleDeg << " deg, " << c.energyKeV << " keV: optical depth " << opticalDepth;
        EXPECT_LT(ratio.standardError / ratio.value, 0.01) << c.layers;
    }
}

// A layer of air in front of the phantom moves it from the focus and changes
// nothing else but by the 0.1 % its 5 cm attenuate: the dose per air kerma at
// the FSD (the air's outer face) is that of the phantom alone with the FSD at
// its surface, times the inverse square of the two distances. The same streams
// give nearly the same histories (air takes almost nothing of a flight's
// optical depth), so the ratio is known to a few 0.01 %. Bound: the air's
// attenuation of the primary beam (exp(-mu t), mu of 40 keV, a lower bound of
// the spectrum's) and four standard errors.
TEST(LayeredPhysics, ALayerOfAirChangesNothingButTheInverseSquare) {
    const StudyInputs inputs = studyInputs(0, 50, 20, 2e5f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
    Materials setup(inputs.data);
    const LayeredGeometry air = setup.geometry("[[support]]\nmaterial = \"air\"\nthickness_cm = 5\n");
    const ParallelResult withAir = runLayeredParallel(inputs, makeStudyGeometry(inputs.parameters), air, trackLength());
    StudyInputs bare = inputs;
    bare.parameters.fsd = 55;
    const ParallelResult alone =
        runLayeredParallel(bare, makeStudyGeometry(bare.parameters), setup.geometry(""), trackLength());
    const Coefficients mu = coefficientsAt(setup.tables.tablesFor(*setup.library.find("air"))->crossSections, 40.0f);
    const double airAttenuation = 1 - (mu.coherent + mu.incoherent + mu.photoelectric) * 0.001205 * 5;
    for (int component : {0, 1, 2}) {
        const Ratio ratio = pairedRatio(withAir.scorings[0], doseFactor(inputs, withAir, withAir.scorings[0]),
                                        alone.scorings[0], doseFactor(bare, alone, alone.scorings[0]), component,
                                        squareAround(20, 2.0), squareAround(20, 2.0));
        const double inverseSquare = std::pow(50.0 / 55.0, 2);
        EXPECT_LE(ratio.value / inverseSquare, 1 + 4 * ratio.standardError / inverseSquare) << "component " << component;
        EXPECT_GE(ratio.value / inverseSquare, airAttenuation - 4 * ratio.standardError / inverseSquare)
            << "component " << component;
        EXPECT_LT(ratio.standardError / ratio.value, 0.003) << "component " << component;
    }
}

// A gap between the table top and the mattress keeps the primary beam (air)
// and takes the table's scatter away from the skin: with the phantom at the
// same distance from the focus (the table 10 cm nearer to it), the primary
// dose per air kerma over the central 10 x 10 cm of the phantom, corrected by
// the inverse square of the two FSDs, stays within the gap's attenuation
// (0.3 %) and four standard errors; the scatter falls by more than four.
TEST(LayeredPhysics, AGapBetweenTableAndMattressLowersTheScatterAndNotThePrimary) {
    const std::string table = R"([[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.2
density_g_cm3 = 1.6
[[support]]
material = "pmi-foam"
thickness_cm = 2.0
[[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.2
density_g_cm3 = 1.6
)";
    const std::string mattress = "[[support]]\nmaterial = \"polyurethane-foam\"\nthickness_cm = 4\ndensity_g_cm3 = 0.06\n";
    const std::string gap = "[[support]]\nmaterial = \"air\"\nthickness_cm = 10\n";
    const StudyInputs inContact = studyInputs(0, 50, 35, 2e5f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
    Materials setup(inContact.data);
    const ParallelResult a = runLayeredParallel(inContact, makeStudyGeometry(inContact.parameters),
                                                setup.geometry(table + mattress), trackLength());
    StudyInputs apart = inContact;
    apart.parameters.fsd = 40;
    const ParallelResult b = runLayeredParallel(apart, makeStudyGeometry(apart.parameters),
                                                setup.geometry(table + gap + mattress), trackLength());
    const double inverseSquare = std::pow(40.0 / 50.0, 2);
    const Square centre = squareAround(20, 5.0);
    const Ratio primary = pairedRatio(b.scorings[0], doseFactor(apart, b, b.scorings[0]), a.scorings[0],
                                      doseFactor(inContact, a, a.scorings[0]), 1, centre, centre);
    const Ratio scatter = pairedRatio(b.scorings[0], doseFactor(apart, b, b.scorings[0]), a.scorings[0],
                                      doseFactor(inContact, a, a.scorings[0]), 2, centre, centre);
    EXPECT_NEAR(primary.value / inverseSquare, 1.0, 0.003 + 4 * primary.standardError / inverseSquare);
    EXPECT_LT(scatter.value / inverseSquare, 1.0 - 4 * scatter.standardError / inverseSquare);
    std::printf("gap: primary %.4f +- %.4f, scatter %.4f +- %.4f (inverse square removed)\n",
                primary.value / inverseSquare, primary.standardError / inverseSquare, scatter.value / inverseSquare,
                scatter.standardError / inverseSquare);
}

// The dose to water and the dose to PMMA in the same layer of a PMMA phantom,
// from the same histories: their ratio is that of the two kappas averaged over
// the photon fluence there. For the primary photons that fluence is the beam's
// own spectrum, so the ratio must match NIST's mu_en/rho of water over that of
// PMMA averaged over the beam's energy fluence. Bound 1 %: the engine's kappa
// comes from xraylib's photoelectric and incoherent cross sections (with the
// binding of S(x)), NIST's mu_en from Hubbell and Seltzer's; the two differ by
// up to about 1 % between 20 and 100 keV for water and for PMMA alike, and less
// in their ratio. The scattered photons, softer, raise the total's ratio above
// the primary's.
TEST(LayeredPhysics, DoseToWaterInPmmaIsTheRatioOfTheMassEnergyAbsorptionCoefficients) {
    for (const char* spectrum : {"spectrum-60kV-2.5mmAl.dat", "spectrum-120kV-3mmAl-0.1mmCu.dat"}) {
        const StudyInputs inputs = studyInputs(0, 60, 10, 2e5f, fixtureSpectrum(spectrum));
        Materials setup(inputs.data);
        const LayeredGeometry phantom =
            setup.geometry("[phantom]\nmaterial = \"pmma\"\nwidth_cm = 30\nthickness_cm = 15\n");
        const ParallelResult run = runLayeredParallel(inputs, makeStudyGeometry(inputs.parameters), phantom,
                                                      trackLength({DoseTo::water, DoseTo::medium}));
        EXPECT_FLOAT_EQ(run.scorings[0].massDensity, 1.0f);
        EXPECT_FLOAT_EQ(run.scorings[1].massDensity, 1.19f);

        const Material& water = *setup.library.find("water");
        const Material& pmma = *setup.library.find("pmma");
        double waterSum = 0, pmmaSum = 0;
        for (int bin = 2; bin < inputs.spectrum.binLimit; ++bin) {
            const double energy = binEnergy(bin), weight = inputs.spectrum.weight[bin] * energy;
            waterSum += weight * physics_data::mixtureEnergyAbsorption(water, energy);
            pmmaSum += weight * physics_data::mixtureEnergyAbsorption(pmma, energy);
        }
        const double nist = waterSum / pmmaSum;
        const Square centre = squareAround(20, 1.0);
        // Doses per gram of each: the mass of a cell of water, and of PMMA.
        const Ratio primary = pairedRatio(run.scorings[0], doseFactor(inputs, run, run.scorings[0]), run.scorings[1],
                                          doseFactor(inputs, run, run.scorings[1]), 1, centre, centre);
        const Ratio total = pairedRatio(run.scorings[0], doseFactor(inputs, run, run.scorings[0]), run.scorings[1],
                                        doseFactor(inputs, run, run.scorings[1]), 0, centre, centre);
        EXPECT_NEAR(primary.value / nist, 1.0, 0.01) << spectrum;
        EXPECT_GT(total.value, primary.value) << spectrum;
        std::printf("%s: D_w / D_PMMA primary %.4f (NIST %.4f, %+.2f %%), total %.4f\n", spectrum, primary.value, nist,
                    100 * (primary.value / nist - 1), total.value);
    }
}

// A phantom narrower than the grid: no dose outside its width with either
// estimator, and dose up to its edge.
TEST(LayeredPhysics, APhantomNarrowerThanTheGridScoresOnlyWithinItsWidth) {
    const StudyInputs inputs = studyInputs(20, 55, 30, 5e4f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
    Materials setup(inputs.data);
    const LayeredGeometry narrow = setup.geometry("[phantom]\nwidth_cm = 10\n");
    ParallelOptions options = trackLength();
    options.scorings.push_back(Scoring{Estimator::analog, kEngineLayerCm});
    const ParallelResult run = runLayeredParallel(inputs, makeStudyGeometry(inputs.parameters), narrow, options);
    for (const ScoringResult& scoring : run.scorings) {
        const std::vector<double> keV = summedKeV(scoring);
        double inside = 0, outside = 0;
        for (int component = 1; component <= 2; ++component) {
            for (int x = 1; x <= DoseTally::kXBins; ++x) {
                for (int y = 1; y <= DoseTally::kYBins; ++y) {
                    const double v = keV[(static_cast<std::size_t>(component - 1) * DoseTally::kXBins + (x - 1)) *
                                             DoseTally::kYBins + (y - 1)];
                    (x > 150 && x <= 250 && y <= 50 ? inside : outside) += v;
                }
            }
        }
        EXPECT_EQ(outside, 0.0) << estimatorName(scoring.scoring.estimator);
        EXPECT_GT(inside, 0.0);
        EXPECT_GT(regionBatchSums(scoring, 0, 250, 250, 1, 50)[0] + regionBatchSums(scoring, 0, 151, 151, 1, 50)[0], 0.0);
    }
}

// The exact primary behind a stack of supports (carbon fibre, foam, an air
// gap, a mattress) in a PMMA phantom, against the narrow beam on the central
// ray: the fluence at the detector plane (2 / FS^2 per history), carried by the
// inverse square to the distance from the focus and attenuated by exp(-sum
// mu_i rho_i t_i) and the phantom's own mu down to depth z, times kappa of
// PMMA at its density (dose to the medium) or of water (dose to water). The
// two bins about the central ray, |y| < 0.1 cm, in a layer of 1e-4 cm, within
// 1e-5 (their second-order lateral terms are below 1e-6).
TEST(LayeredPhysics, ExactPrimaryBehindAStackIsTheNarrowBeamOnTheCentralRay) {
    const StudyInputs inputs = studyInputs(0, 60, 10, 1e6f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
    Materials setup(inputs.data);
    const LayeredGeometry layered = setup.geometry(R"([[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.2
density_g_cm3 = 1.6
[[support]]
material = "pmi-foam"
thickness_cm = 2.0
[[support]]
material = "air"
thickness_cm = 3.0
[[support]]
material = "polyurethane-foam"
thickness_cm = 4.0
density_g_cm3 = 0.06
[phantom]
material = "pmma"
width_cm = 30
thickness_cm = 15
)");
    const StudyGeometry study = makeStudyGeometry(inputs.parameters);
    const double surface = layered.phantomSurfaceCm(), layer = 1e-4;
    for (DoseTo doseTo : {DoseTo::medium, DoseTo::water}) {
        const PrimaryLines lines = layeredPrimaryLines(inputs.data, inputs.spectrum, 1e6f, layered, doseTo);
        const ExactPrimaryCells cells =
            exactPrimaryCells(study.beam, lines, Scoring{Estimator::trackLength, static_cast<float>(layer),
                                                        PrimaryMode::exact});
        const double computed = cells.keV[199 * DoseTally::kYBins] + cells.keV[200 * DoseTally::kYBins];

        const Slab& phantom = layered.slabs().back();
        const MaterialTables& scored = doseTo == DoseTo::water ? *setup.tables.tablesFor(*setup.library.find("water"))
                                                               : *phantom.tables;
        const double scoredDensity = doseTo == DoseTo::water ? 1.0 : phantom.density;
        double closedForm = 0;
        for (int bin = 2; bin < inputs.spectrum.binLimit; ++bin) {
            const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], 1e6f);
            const float energy = binEnergy(bin);
            if (histories <= 0 || energy < kEnergyCutOffKeV) continue;
            double above = 0;
            for (const Layer& support : layered.supports()) {
                const Coefficients mu = coefficientsAt(support.tables->crossSections, energy);
                above += (static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric) * support.densityGPerCm3 *
                         support.thicknessCm;
            }
            const Coefficients muPhantom = coefficientsAt(phantom.tables->crossSections, energy);
            const double phantomMu =
                (static_cast<double>(muPhantom.coherent) + muPhantom.incoherent + muPhantom.photoelectric) *
                phantom.density;
            const double kappa = expectedDepositPerCm(energy, coefficientsAt(scored.crossSections, energy),
                                                      meanIncoherentEnergyTransfer(scored.scatteringFactors, energy)) *
                                 scoredDensity;
            double depth = 0;  // Simpson's rule over the layer
            for (int i = 0; i <= 20; ++i) {
                const double z = surface + layer * i / 20;
                depth += (i == 0 || i == 20 ? 1 : (i % 2 ? 4 : 2)) * std::pow(100.0 / (60.0 + z), 2) *
                         std::exp(-above - phantomMu * (z - surface));
            }
            depth *= layer / 60;
            closedForm += static_cast<double>(histories) * 2.0 / (10.0 * 10.0) * kappa * 0.02 * depth;
        }
        EXPECT_NEAR(computed, closedForm, 1e-5 * closedForm) << doseToName(doseTo);
    }
}

// The next-event estimate behind a table that scatters (1.5 cm of PMMA), an air
// gap and a mattress, in a PMMA phantom, against the track-length estimate on
// identical histories: the dose to PMMA and to water, a 0.01 cm and the 0.2 cm
// layer; their difference in the central square, batch by batch, within 3.5
// standard errors of it for the total, the primary and the scatter; and the
// next-event estimate the sharper. The table's scatter reaches the skin across
// the gap, as the next-event estimate must attenuate it: by the air and the
// mattress, not by the phantom's PMMA.
TEST(LayeredPhysics, NextEventEstimateInAStackAgreesWithTheTrackLengthOne) {
    const StudyInputs inputs = studyInputs(30, 60, 12, 4e5f, fixtureSpectrum("spectrum-80kV-2.5mmAl.dat"));
    Materials setup(inputs.data);
    const LayeredGeometry layered = setup.geometry(R"([[support]]
material = "pmma"
thickness_cm = 1.5
[[support]]
material = "air"
thickness_cm = 3.0
[[support]]
material = "polyurethane-foam"
thickness_cm = 4.0
density_g_cm3 = 0.06
[phantom]
material = "pmma"
width_cm = 30
thickness_cm = 15
)");
    const StudyGeometry study = makeStudyGeometry(inputs.parameters);
    const double entry = 20.0 + layered.phantomSurfaceCm() * std::tan(study.beam.incidenceRadians);
    const int x0 = static_cast<int>(std::lround(entry * 10)) - 4;
    ParallelOptions options;
    options.threads = 2;
    options.scorings.clear();
    for (DoseTo doseTo : {DoseTo::medium, DoseTo::water}) {
        for (float layer : {0.01f, 0.2f}) {
            options.scorings.push_back(Scoring{Estimator::trackLength, layer, doseTo});
            Scoring next{Estimator::nextEvent, layer, PrimaryMode::exact, centralRegion(x0)};
            next.doseTo = doseTo;
            options.scorings.push_back(next);
        }
    }
    const ParallelResult run = runLayeredParallel(inputs, study, layered, options);
    const float airKerma = studyAirKerma(inputs, run.totals);
    for (std::size_t s = 0; s < options.scorings.size(); s += 2) {
        const ScoringResult &track = run.scorings[s], &next = run.scorings[s + 1];
        ASSERT_EQ(track.massDensity, next.massDensity);
        for (int component : {0, 1, 2}) {
            const std::vector<double> a = regionBatchSums(track, component, x0, x0 + 9, 1, 5);
            const std::vector<double> e = regionBatchSums(next, component, x0, x0 + 9, 1, 5);
            std::vector<double> difference(kBatches);
            double sumA = 0, sumE = 0;
            for (int b = 0; b < kBatches; ++b) {
                difference[b] = e[b] - a[b];
                sumA += a[b];
                sumE += e[b];
            }
            EXPECT_LE(std::fabs(sumE - sumA), 3.5 * standardErrorOfSum(difference))
                << doseToName(track.scoring.doseTo) << ", layer " << track.scoring.layerThicknessCm << ", component "
                << component << ": track length " << sumA << " keV, next-event " << sumE << " keV";
        }
        const RegionDose t = regionDose(track, airKerma, x0, x0 + 9, 1, 5);
        const RegionDose n = regionDose(next, airKerma, x0, x0 + 9, 1, 5);
        EXPECT_LT(n.standardError[0], t.standardError[0]);
    }
}

}  // namespace
}  // namespace velmora
