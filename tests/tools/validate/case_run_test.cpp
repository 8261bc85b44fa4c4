// Running a benchmark set-up: the spectra it hands the engine, the primary dose
// it scores at the surface against closed forms, the rounds of a target error
// (the same for any number of threads), and the comparison with a published
// value.
#include <gtest/gtest.h>

#include "engine/geometry/geometry_file.h"

#include <cmath>
#include <limits>

#include "engine/physics/energy_transfer.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/validate/case_run.h"
#include "tools/validate/report.h"
#include "tools/validate/text_format.h"
#include "tools/validate/validation.h"

namespace velmora::validate {
namespace {

const InteractionData& data() {
    static const InteractionData instance = engineInteractionData();
    return instance;
}

// The engine's primary dose per air kerma at the surface for a line at `bin`:
// its kerma coefficient of water over the air coefficient of its air kerma.
double engineQuotientAt(int bin) {
    const float energy = binEnergy(bin);
    const double kerma = expectedDepositPerCm(energy, coefficientsAt(data().crossSections, energy),
                                              meanIncoherentEnergyTransfer(data().scatteringFactors, energy)) /
                         energy;
    return kerma / airCoefficient(data().air, bin);
}

StudyInputs monoStudy(int bin, double fieldSideCm) {
    StudyInputs inputs;
    inputs.data = data();
    inputs.spectrum = lineSpectrum(bin);
    inputs.parameters = benchmarkParameters(100, fieldSideCm);
    checkRunParameters(inputs.parameters, "test");
    return inputs;
}

TEST(LineSpectrum, PutsTheWholeWeightIntoOneBin) {
    for (const int bin : {2, 38, 128, 300}) {
        const Spectrum spectrum = lineSpectrum(bin);
        EXPECT_EQ(spectrum.binLimit, bin + 1);
        for (int k = 1; k <= kSpectrumBins; ++k) EXPECT_EQ(spectrum.weight[k], k == bin ? 1.0f : 0.0f) << k;
        EXPECT_EQ(historiesInBin(spectrum.weight[bin], 4e6f), 4000000);
    }
    EXPECT_THROW(lineSpectrum(1), std::invalid_argument);
    EXPECT_THROW(lineSpectrum(301), std::invalid_argument);
}

TEST(BenchmarkParameters, AreNormalIncidenceWithoutCouchAndTheFieldOnTheSurface) {
    const RunParameters p = benchmarkParameters(75, 8.862f);
    EXPECT_EQ(p.incidenceAngle, 0.0f);
    EXPECT_EQ(p.fid, 75.0f);
    EXPECT_EQ(p.fsd, 75.0f);
    EXPECT_EQ(p.fieldSize, 8.862f);
    EXPECT_EQ(p.couchThickness, 0.0f);
    EXPECT_EQ(p.resultFileName.size(), 30u);
    EXPECT_NO_THROW(checkRunParameters(p, "test"));
}

// At the surface the primary dose per air kerma is the quotient of the water
// kerma coefficient and the air coefficient of the air kerma, averaged over the
// layer's attenuation and inverse square; at a NIST energy both come from NIST's tables, so
// the engine must give NIST's quotient within 0.5 % (the engine's water data
// are xraylib's) and its own analytic quotient: within 1e-4 with the
// next-event estimate, whose primary is exact (the central square's mean lies
// within 2e-5 of the central ray's value at 100 cm), within four standard
// errors with the track-length estimator.
TEST(RunSetUp, ScoresThePrimarySurfaceDoseOfAClosedForm) {
    const int bin = 80;  // 40 keV, a NIST energy
    const StudyInputs inputs = monoStudy(bin, 4.0);
    const float energy = binEnergy(bin);
    const double engineQuotient = engineQuotientAt(bin);
    const double nistQuotient = 0.06947 / 0.06833;  // NIST SRD 126, water and dry air at 40 keV
    EXPECT_NEAR(engineQuotient / nistQuotient, 1.0, 0.005);
    const Coefficients mu = coefficientsAt(data().crossSections, energy);
    const double total = static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric;
    // Mean over the depth of a layer of exp(-mu z) (SSD / (SSD + z))^2, SSD 100 cm (Simpson's rule).
    const auto layerMean = [&](double cm) {
        double sum = 0;
        for (int i = 0; i <= 100; ++i) {
            const double z = cm * i / 100;
            sum += (i == 0 || i == 100 ? 1 : (i % 2 ? 4 : 2)) * std::exp(-total * z) * std::pow(100 / (100 + z), 2);
        }
        return sum / 300;
    };

    for (const Estimator estimator : {Estimator::nextEvent, Estimator::trackLength}) {
        SCOPED_TRACE(estimatorName(estimator));
        RunSettings settings;
        settings.histories = 4e5;
        settings.threads = 2;
        settings.estimator = estimator;
        const RunOutcome outcome = runSetUp(inputs, makeStudyGeometry(inputs.parameters), settings);
        EXPECT_EQ(outcome.histories, 400000);
        EXPECT_EQ(outcome.rounds, 1);

        const Estimate& primary = outcome.surface[1];
        const double surfacePrimary = engineQuotient * layerMean(settings.surfaceLayerCm);
        const double layerPrimary = engineQuotient * layerMean(0.2);
        if (estimator == Estimator::nextEvent) {
            EXPECT_EQ(primary.standardError, 0.0);
            EXPECT_NEAR(primary.value, surfacePrimary, 1e-4 * surfacePrimary);
            EXPECT_NEAR(outcome.layer[1].value, layerPrimary, 1e-4 * layerPrimary);
        } else {
            ASSERT_GT(primary.standardError, 0);
            EXPECT_LT(primary.relativeError(), 0.01);
            // Four standard errors: a false alarm about once in 16,000 runs.
            EXPECT_NEAR(primary.value, surfacePrimary, 4 * primary.standardError);
            EXPECT_NEAR(outcome.layer[1].value, layerPrimary, 4 * outcome.layer[1].standardError);
        }
        EXPECT_NEAR(primary.value, nistQuotient, 0.005 * nistQuotient + 4 * primary.standardError);
        // The parts add up, and scatter raises the surface dose above the primary.
        EXPECT_NEAR(outcome.surface[0].value, outcome.surface[1].value + outcome.surface[2].value, 1e-12);
        EXPECT_GT(outcome.surface[2].value, 0.05 * primary.value);
    }
}

// A case that names the block's own phantom (water, 40 x 40 x 20 cm) runs in
// a layered geometry of one slab, whose histories are the block's bit for bit;
// in PMMA the primary dose to the medium falls by PMMA's kappa against water's.
TEST(RunSetUp, ANamedPhantomRunsInItsLayeredGeometry) {
    const StudyInputs inputs = monoStudy(80, 4.0);
    RunSettings settings;
    settings.histories = 1e5;
    settings.threads = 2;
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const RunOutcome block = runSetUp(inputs, geometry, settings);
    MaterialTableSet tables;
    tables.provide("water", tablesOf(inputs.data));
    const MaterialLibrary library = standardMaterialLibrary();
    const LayeredGeometry water = buildGeometry(GeometryDescription{}, library, tables);
    const RunOutcome layered = runSetUp(inputs, geometry, settings, 0, 0, {}, &water);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(layered.surface[c].value, block.surface[c].value);
        EXPECT_EQ(layered.layer[c].standardError, block.layer[c].standardError);
    }
    GeometryDescription pmmaDescription;
    pmmaDescription.phantom.material = "pmma";
    const LayeredGeometry pmma = buildGeometry(pmmaDescription, library, tables);
    const RunOutcome inPmma = runSetUp(inputs, geometry, settings, 0, 0, {}, &pmma);
    EXPECT_LT(inPmma.surface[1].value, 0.8 * block.surface[1].value);
}

TEST(RunSetUp, RoundsToATargetErrorGiveTheSameResultOnOneAndTwoThreads) {
    const StudyInputs inputs = monoStudy(100, 8.0);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    RunSettings settings;
    settings.targetRelativeError = 0.008;
    settings.roundHistories = 20000;
    settings.maxHistories = 200000;
    settings.threads = 1;
    const RunOutcome one = runSetUp(inputs, geometry, settings);
    settings.threads = 2;
    const RunOutcome two = runSetUp(inputs, geometry, settings);
    EXPECT_GT(one.rounds, 1);
    EXPECT_EQ(one.rounds, two.rounds);
    EXPECT_EQ(one.histories, two.histories);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(one.surface[c].value, two.surface[c].value);
        EXPECT_EQ(one.surface[c].standardError, two.surface[c].standardError);
        EXPECT_EQ(one.layer[c].value, two.layer[c].value);
    }
    EXPECT_LE(one.surface[0].relativeError(), 0.008);
    EXPECT_FALSE(one.capReached);
    // Other first rounds draw other streams; the same first round the same.
    const RunOutcome other = runSetUp(inputs, geometry, settings, kRoundsPerCase);
    EXPECT_NE(other.surface[0].value, two.surface[0].value);
    EXPECT_EQ(runSetUp(inputs, geometry, settings, kRoundsPerCase).surface[0].value, other.surface[0].value);
    // The rounds are merged into one dose per air kerma (the primary is exact).
    EXPECT_NEAR(one.surface[1].value, engineQuotientAt(100), 1e-3 * engineQuotientAt(100));
}

// Run i of a validation starts at round i x 2^16. Rounds once wrapped at 2^24
// in the engine's seeds, which gave run 257 the streams of run 1 and so the
// very same value for the same set-up.
TEST(RunSetUp, Run257DrawsOtherStreamsThanRun1) {
    const StudyInputs inputs = monoStudy(100, 8.0);
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    RunSettings settings;
    settings.histories = 20000;
    settings.threads = 2;
    EXPECT_EQ(firstRoundOfRun(0), 0u);
    EXPECT_EQ(firstRoundOfRun(256), std::uint64_t{1} << 24);
    const RunOutcome run1 = runSetUp(inputs, geometry, settings, firstRoundOfRun(0));
    const RunOutcome run257 = runSetUp(inputs, geometry, settings, firstRoundOfRun(256));
    EXPECT_NE(run257.surface[total].value, run1.surface[total].value);
    EXPECT_NE(run257.layer[total].value, run1.layer[total].value);
    // Run 257 of a targeted validation, a later round of it, and the last run there are streams for.
    settings.targetRelativeError = 0.5;
    settings.roundHistories = 20000;
    EXPECT_NE(runSetUp(inputs, geometry, settings, firstRoundOfRun(256) + 1, 1).surface[total].value,
              runSetUp(inputs, geometry, settings, firstRoundOfRun(0) + 1, 1).surface[total].value);
    EXPECT_NO_THROW(runSetUp(inputs, geometry, settings, firstRoundOfRun(kRunsPerValidation - 1), 1));
    EXPECT_THROW(runSetUp(inputs, geometry, settings, firstRoundOfRun(kRunsPerValidation), 1), std::invalid_argument);
}

TEST(RunSetUp, StopsAtTheCapWhenTheTargetIsOutOfReach) {
    const StudyInputs inputs = monoStudy(100, 8.0);
    RunSettings settings;
    settings.targetRelativeError = 1e-4;
    settings.roundHistories = 10000;
    settings.maxHistories = 30000;
    const RunOutcome outcome = runSetUp(inputs, makeStudyGeometry(inputs.parameters), settings);
    EXPECT_EQ(outcome.rounds, 3);
    EXPECT_EQ(outcome.histories, 30000);
    EXPECT_TRUE(outcome.capReached);
    // A set-up compared with this one runs its number of rounds.
    const RunOutcome again = runSetUp(inputs, makeStudyGeometry(inputs.parameters), settings, 0, 2);
    EXPECT_EQ(again.rounds, 2);
}

TEST(Compare, AllowsThePercentagePlusStandardErrorsOfTheEngine) {
    ValidationOptions options;  // 2 % + 2 SE
    CaseOutcome c;
    c.published = 1.5;
    c.publishedQuotient = 1.02;
    c.engineQuotient = 1.01;
    c.run.surface[0] = {1.53, 0.01};
    c.run.layer[0] = {1.56, 0.01};
    compare(c, options);
    EXPECT_NEAR(c.deviation, 0.02, 1e-12);
    EXPECT_NEAR(c.deviationInSe, 3.0, 1e-12);
    EXPECT_NEAR(c.allowed, 0.03 + 0.02, 1e-12);
    EXPECT_TRUE(c.withinTolerance);
    EXPECT_NEAR(c.layerDeviation, 0.04, 1e-12);
    EXPECT_NEAR(c.engineBackscatter.value, 1.53 / 1.01, 1e-12);
    // The product of the two parts is the whole deviation.
    EXPECT_NEAR((c.engineQuotient / c.publishedQuotient) * (c.engineBackscatter.value / (c.published / 1.02)),
                1 + c.deviation, 1e-12);

    c.run.surface[0] = {1.4449, 0.0025};  // 0.0551 below: outside 0.03 + 0.005
    compare(c, options);
    EXPECT_FALSE(c.withinTolerance);
    options.tolerancePercent = 3;
    options.toleranceStandardErrors = 10;
    compare(c, options);
    EXPECT_TRUE(c.withinTolerance);
}

// Batches without spread give no standard error: the deviation is not counted
// in standard errors ("+0.0 SE" read as a perfect match), and a ratio without a
// number shows as "–", not "+inf %".
TEST(Compare, SaysSoWhenThereIsNoStandardErrorToCountIn) {
    SetOutcome set;
    set.kind = CaseKind::mono;
    set.cases.resize(1);
    CaseOutcome& c = set.cases[0];
    c.ran = true;
    c.published = 1.3;
    c.label = "30 keV";
    c.run.surface[0] = {0.0, 0.0};
    compare(c, ValidationOptions{});
    EXPECT_TRUE(std::isnan(c.deviationInSe));
    set.summary = summarise(set.cases);
    const std::string line = summaryLine(set);
    EXPECT_NE(line.find("worst -100.00 % (no SE; line 0, 30 keV)"), std::string::npos) << line;
    EXPECT_EQ(percent(std::numeric_limits<double>::infinity()), "–");
    EXPECT_EQ(standardErrorCount(-1.25), "-1.2");
}

TEST(Summarise, GivesMeanRmsAndTheWorstCaseOfTheCasesRun) {
    std::vector<CaseOutcome> cases(4);
    const double deviations[] = {0.01, -0.03, 0.015, 0.0};
    for (int i = 0; i < 4; ++i) {
        cases[i].ran = i != 3;
        cases[i].deviation = deviations[i];
        cases[i].withinTolerance = i != 1;
    }
    const SetSummary s = summarise(cases);
    EXPECT_EQ(s.cases, 4);
    EXPECT_EQ(s.run, 3);
    EXPECT_EQ(s.withinTolerance, 2);
    EXPECT_EQ(s.withinTwoPercent, 2);
    EXPECT_NEAR(s.meanDeviation, (0.01 - 0.03 + 0.015) / 3, 1e-15);
    EXPECT_NEAR(s.rmsDeviation, std::sqrt((1e-4 + 9e-4 + 2.25e-4) / 3), 1e-15);
    EXPECT_EQ(s.worstCase, 1);
}

}  // namespace
}  // namespace velmora::validate
