// The tabulated form of the transport and the multi-core mode against the
// straightforward definition.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "engine/physics/tabulated_physics.h"
#include "formats/result_file.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

// Overrides `binStarted` with an empty body, so runs given this observer do nothing when each bin
// starts.
class Silent : public BinObserver {
    void binStarted(int, int, std::int64_t) override {}
};

// One test case: incidence angle, FSD, field size, couch thickness, photon count and the spectrum
// fixture's file name, in the order `inputsFor` passes them to `RunParameters`.
struct Study {
    float angle, fsd, fieldSize, couch, photons;
    const char* spectrum;
};

// Builds a study's inputs from the data directory, the named spectrum fixture and the case's
// parameters, with a fixed 100.0f as the second parameter and "t.ddat" as the result file name.
StudyInputs inputsFor(const Study& s) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + s.spectrum), "spectrum");
    inputs.parameters = RunParameters{s.angle, 100.0f, s.fsd, s.fieldSize, s.couch, s.photons, "t.ddat"};
    // Pads the result file name with spaces to exactly 30 characters, so "t.ddat" (6 characters)
    // gets 24 trailing spaces.
    inputs.parameters.resultFileName.resize(30, ' ');
    return inputs;
}

// The result file a run would write.
std::string resultBytes(const StudyInputs& inputs, const StudyGeometry& geometry, DoseTally& tally,
                        const RunTotals& totals) {
    // Air kerma must come from the run totals before normalising, because `normaliseStudy` needs
    // it as an argument.
    const float airKerma = studyAirKerma(inputs, totals);
    // Normalises the tally in place, which is why the tally is taken by non-const reference; the
    // caller's tally holds normalised values afterwards.
    normaliseStudy(geometry, airKerma, tally);
    return formatResultFile(resultContents(inputs, tally, airKerma));
}

// Each call makes a new generator and seeds it with the same `seed()` call, so when two calls give
// different bytes the cause can only be the arithmetic form.
std::string referenceRun(const StudyInputs& inputs, Arithmetic arithmetic) {
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    UniformGenerator generator;
    generator.seed();
    DoseTally tally(inputs.parameters.couchThickness);
    Silent silent;
    const RunTotals totals = runAllBins(inputs, geometry, generator, tally, silent, arithmetic);
    return resultBytes(inputs, geometry, tally, totals);
}

// The four studies cover positive, zero and negative angles, couch thicknesses from 0 to 3 and two
// spectra.
TEST(TabulatedForm, WritesTheSameBytesAsTheStraightforwardForm) {
    const Study studies[] = {
        {30, 55, 20, 1.5f, 2e5f, "spectrum-80kV-2.5mmAl.dat"},
        {0, 40, 30, 0.0f, 1e5f, "spectrum-80kV-2.5mmAl.dat"},
        {-45, 80, 10, 3.0f, 1e5f, "spectrum-80kV-2.5mmAl.dat"},
        {60, 70, 25, 0.5f, 1e5f, "spectrum-120kV-3mmAl-0.1mmCu.dat"},
    };
    for (const Study& study : studies) {
        const StudyInputs inputs = inputsFor(study);
        const std::string straightforward = referenceRun(inputs, Arithmetic::straightforward);
        const std::string tabulated = referenceRun(inputs, Arithmetic::tabulated);
        // Compares the whole formatted files rather than single doses, so any difference in any
        // written byte fails the case.
        EXPECT_TRUE(straightforward == tabulated) << "angle " << study.angle << " FSD " << study.fsd;
    }
}

TEST(TabulatedForm, TablesHoldExactlyTheComputedValues) {
    const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    const CertifiedElementary math;
    const LogCoefficientTable table(data.crossSections, math);
    // Each step multiplies by 1.0007 and then moves one float step toward 1000, so e strictly
    // grows; from 0.7 to 160 that is about 7,800 energies.
    for (float e = 0.7f; e < 160.0f; e = std::nextafter(e * 1.0007f, 1000.0f)) {
        const Coefficients a = coefficientsAt(data.crossSections, e), b = table.at(e);
        // Exact float equality, not a tolerance: the table must reproduce the direct computation
        // bit for bit, and the first mismatch stops the test and prints the energy.
        ASSERT_EQ(a.coherent, b.coherent) << e;
        ASSERT_EQ(a.incoherent, b.incoherent) << e;
        ASSERT_EQ(a.photoelectric, b.photoelectric) << e;
    }
    // Rows run from 1 to count inclusive, so the energy array is indexed from 1 here.
    for (int row = 1; row <= data.crossSections.count; ++row) {  // the tabulated energies themselves
        const float e = data.crossSections.energy[row];
        ASSERT_EQ(coefficientsAt(data.crossSections, e).coherent, table.at(e).coherent);
    }
    const IncoherentFunctionTable incoherentFunction(data.scatteringFactors);
    // The float sum of 0.0013 steps gives about 7,700 points that mostly fall between the grid's
    // nodes.
    for (float x = 0.0f; x < 10.0f; x += 0.0013f) {
        ASSERT_EQ(incoherentFunctionAt(data.scatteringFactors, x), incoherentFunction.at(x));
    }
    for (int i = 1; i <= kScatteringPoints; ++i) {
        const float x = data.scatteringFactors.x[i];
        // Only nodes below 10 are checked, the same range as the sweep above.
        if (x < 10.0f) {
            ASSERT_EQ(incoherentFunctionAt(data.scatteringFactors, x), incoherentFunction.at(x));
        }
    }
}

TEST(MultiCoreMode, GivesTheSameBytesForAnyNumberOfThreads) {
    const StudyInputs inputs = inputsFor({30, 55, 20, 1.5f, 2e5f, "spectrum-80kV-2.5mmAl.dat"});
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    std::string first;
    // The first thread count's bytes become the reference that every later count, including 64,
    // must match exactly.
    for (int threads : {1, 2, 7, 64}) {
        const ParallelResult run = runParallel(inputs, geometry, threads);
        const float airKerma = studyAirKerma(inputs, run.totals);
        const std::string bytes =
            formatResultFile(resultContents(inputs, normalisedDose(run.scorings[0], geometry, airKerma), airKerma));
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
}

// Both modes estimate the same dose: the reference run's whole-map sums and a
// central 4 x 2 cm region agree with the multi-core run within four combined
// standard errors (each run's error taken from the spread of the batches).
TEST(MultiCoreMode, AgreesStatisticallyWithTheReferenceRun) {
    // One million photons, five times the count used in the byte test, keeps the relative error
    // under the 5 % required below.
    const StudyInputs inputs = inputsFor({30, 55, 20, 1.5f, 1e6f, "spectrum-80kV-2.5mmAl.dat"});
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    const ParallelResult parallel = runParallel(inputs, geometry, 2);
    const ScoringResult& scored = parallel.scorings[0];
    const std::vector<double> parallelSum = summedKeV(scored);

    UniformGenerator generator;
    generator.seed();
    DoseTally reference(inputs.parameters.couchThickness);
    Silent silent;
    const RunTotals totals = runAllBins(inputs, geometry, generator, reference, silent);
    // The history count and air kerma sum must match exactly between the modes, not just within
    // error.
    EXPECT_EQ(totals.historiesRun, parallel.totals.historiesRun);
    EXPECT_EQ(totals.airKermaSum, parallel.totals.airKermaSum);

    struct Region {
        const char* name;
        int x0, x1, y1;  // x bins x0 ... x1, |y| bins 1 ... y1
    };
    // Whole map: x bins 1 to 400 and |y| bins 1 to 200. Central region: 40 x bins (181 to 220) by
    // 20 |y| bins.
    for (const Region& region : {Region{"whole map", 1, 400, 200}, Region{"central 4 x 2 cm", 181, 220, 20}}) {
        for (int component : {1, 2}) {
            // A generic summing lambda, so that the same region loop serves batch cells, parallel
            // sums and reference cells.
            auto sum = [&](auto cell) {
                double s = 0;
                for (int x = region.x0; x <= region.x1; ++x)
                    for (int y = 1; y <= region.y1; ++y) s += cell(x, y);
                return s;
            };
            std::vector<double> replicas;
            // One replica sum per batch of the parallel run; their spread gives the standard error
            // of the total.
            for (int b = 0; b < kBatches; ++b) {
                replicas.push_back(sum([&](int x, int y) { return scored.batchCell(b, component, x, y); }));
            }
            const double error = standardErrorOfSum(replicas);
            const double parallelValue = sum([&](int x, int y) {
                // The flat index is component-major, then x, then y, each shifted from 1-based to
                // 0-based; for example, component 2, x 1, y 1 gives index `kXBins * kYBins`.
                return parallelSum[(static_cast<std::size_t>(component - 1) * DoseTally::kXBins + (x - 1)) *
                                       DoseTally::kYBins + (y - 1)];
            });
            EXPECT_GT(error, 0.0);
            // The reference run has no batches, so its error is taken to equal the parallel one;
            // the combined error is then sqrt(2) times that, and the bound is four of those.
            EXPECT_NEAR(sum([&](int x, int y) { return reference.cell(component, x, y); }), parallelValue,
                        4 * std::sqrt(2.0) * error)
                << region.name << ", component " << component;
            EXPECT_LT(error / parallelValue, 0.05) << region.name;  // the test has power
        }
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(TabulatedForm, DeviateThresholdsCountExactly) {
    const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    const DeviateTables deviates(data);
    std::vector<double> values = {0.0, -0.5, 1.0, 2.0, 0.5, 1e-9};
    // Around each listed table entry the test adds its value and its neighbours one double step
    // toward 0 and toward 1, so that both strict and non-strict comparisons meet exact ties.
    for (std::int32_t v : {0, 1, 2, 8191, 8192, 16382, 16383}) {
        const double d = deviates.deviate[v];
        values.insert(values.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, 1.0)});
    }
    // 2000 evenly spaced values from 0 to 1.01, reaching past 1.0.
    for (int i = 0; i < 2000; ++i) values.push_back(i / 1999.0 * 1.01);
    for (double value : values) {
        std::int32_t below = 0, notAbove = 0;
        // Counts by scanning every entry, with each float widened to double, to match the double
        // argument the counting functions take.
        for (float d : deviates.deviate) {
            below += static_cast<double>(d) < value;
            notAbove += static_cast<double>(d) <= value;
        }
        ASSERT_EQ(deviatesBelow(deviates, value), below) << value;
        ASSERT_EQ(deviatesNotAbove(deviates, value), notAbove) << value;
    }
}

}  // namespace
}  // namespace velmora
