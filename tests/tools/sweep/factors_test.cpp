// The derived factors: the standard error of paired ratios against the spread
// of repeated synthetic experiments, the energy-absorption quotient against the
// NIST coefficients, and which rows get which factor.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/factors.h"
#include "tools/xtubex/spectrum_file.h"

namespace velmora::sweep {
namespace {

using testing::spectrumModel;

EnergyAbsorption engineAbsorption() {
    const EngineTableFile musXp = embeddedEngineTables()[2];
    return parseEnergyAbsorption(musXp.bytes, musXp.name);
}

TEST(PairedRatio, ProportionalReplicasGiveAnExactRatio) {
    Replicas a{}, b{};
    for (int i = 0; i < kBatches; ++i) {
        b[i] = 1 + 0.1 * (i % 7);
        a[i] = 1.5 * b[i];
    }
    const Estimate ratio = pairedRatio(a, b);
    EXPECT_DOUBLE_EQ(ratio.value, 1.5);
    EXPECT_NEAR(ratio.standardError, 0, 1e-12);
}

// Synthetic pairs with a known correlation: the standard error the delta method
// gives from one experiment's 64 replicas must match the spread of the ratio
// over many experiments (within the 5 % that 2000 experiments resolve, plus
// the spread of the estimate itself).
TEST(PairedRatio, StandardErrorMatchesTheSpreadOfRepeatedExperiments) {
    for (const double correlation : {0.0, 0.6, 0.95}) {
        SCOPED_TRACE(correlation);
        std::mt19937_64 generator(20240612);
        std::normal_distribution<double> normal(0, 1);
        constexpr int kExperiments = 2000;
        double sum = 0, squares = 0, estimated = 0;
        for (int e = 0; e < kExperiments; ++e) {
            Replicas a{}, b{};
            for (int i = 0; i < kBatches; ++i) {
                const double u = normal(generator), v = normal(generator);
                b[i] = 10 + 1.0 * u;
                a[i] = 13 + 1.5 * (correlation * u + std::sqrt(1 - correlation * correlation) * v);
            }
            const Estimate ratio = pairedRatio(a, b);
            sum += ratio.value;
            squares += ratio.value * ratio.value;
            estimated += ratio.standardError;
        }
        const double mean = sum / kExperiments;
        const double spread = std::sqrt((squares - kExperiments * mean * mean) / (kExperiments - 1));
        EXPECT_NEAR(estimated / kExperiments, spread, 0.05 * spread);
    }
}

TEST(MuEnQuotient, OfOneEnergyIsTheQuotientOfTheNistCoefficients) {
    Spectrum spectrum;
    spectrum.weight[120] = 1;  // 60 keV
    spectrum.binLimit = 121;
    const CrossSectionTable& water = engineInteractionData().crossSections;
    // NIST SRD 126 at 60 keV: water 3.190e-2, dry air 3.041e-2 cm2/g.
    EXPECT_NEAR(muEnQuotient(spectrum, engineAbsorption(), water, 0), 0.03190 / 0.03041, 1e-6);
    // One energy is attenuated as a whole: the couch changes nothing.
    EXPECT_NEAR(muEnQuotient(spectrum, engineAbsorption(), water, 3), 0.03190 / 0.03041, 1e-6);
}

TEST(MuEnQuotient, WeightsByEnergyFluenceAndHardensBehindTheCouch) {
    // Equal photon numbers at 30 and 80 keV (NIST: water 0.1557 and 0.02597,
    // air 0.1537 and 0.02407 cm2/g; mu of water 0.3756 and 0.1837 1/cm).
    Spectrum spectrum;
    spectrum.weight[60] = 0.5;
    spectrum.weight[160] = 0.5;
    spectrum.binLimit = 161;
    const CrossSectionTable& water = engineInteractionData().crossSections;
    const auto expected = [](double t) {
        const double a = 30 * std::exp(-0.3756 * t), b = 80 * std::exp(-0.1837 * t);
        return (a * 0.1557 + b * 0.02597) / (a * 0.1537 + b * 0.02407);
    };
    EXPECT_NEAR(muEnQuotient(spectrum, engineAbsorption(), water, 0), expected(0), 1e-5);
    // The engine's attenuation (xraylib) agrees with NIST's within 0.3 %.
    EXPECT_NEAR(muEnQuotient(spectrum, engineAbsorption(), water, 4), expected(4), 2e-4);
}

TEST(MuEnQuotient, OfX_TubexBeamsAgreesWithThePublishedTable) {
    // Benmakhlouf et al., Phys. Med. Biol. 58 (2013) 247, table 2: tungsten
    // beams with 3.1 mm Al. The quotient spans 1.016 ... 1.061 over that table;
    // X-TUBEX's beams of the same filtration come out 0.001 (60 kV) to 0.005
    // (120 kV, 0.3 mm Cu) higher, although their HVL is up to 1.5 % lower. The
    // same sums over the NIST coefficients in an independent script give the
    // same numbers, so the rest is the publication's spectra and coefficients.
    // Bound 0.006.
    struct Case {
        double kv, copperMm, published;
    };
    const EnergyAbsorption absorption = engineAbsorption();
    const CrossSectionTable& water = engineInteractionData().crossSections;
    for (const Case& c : {Case{60, 0, 1.017}, Case{80, 0, 1.021}, Case{80, 0.3, 1.031}, Case{120, 0.3, 1.049}}) {
        xtubex::BeamSettings settings;
        settings.tubeVoltageKV = c.kv;
        settings.aluminiumMm = 3.1;
        settings.copperMm = c.copperMm;
        const Spectrum spectrum =
            parseSpectrumFile(xtubex::spectrumFileBytes(settings, spectrumModel().computeBeam(settings)), "beam");
        EXPECT_NEAR(muEnQuotient(spectrum, absorption, water, 0), c.published, 0.006) << c.kv << " kV " << c.copperMm;
    }
}

TEST(DeriveRows, EachFactorAppearsWhereItsReferencePointExists) {
    const SweepPlan plan = planSweep(
        "name = \"Rows\"\n[beam]\nkv = 80\nadded_al_mm = 3\n[geometry]\nfid_cm = 100\nfsd_cm = 70\n"
        "field_side_cm = 10\nincidence_deg = [30, 0]\ncouch_cm = [1, 0]\n[run]\nhistories = 10000\n",
        "rows.toml", spectrumModel());
    // Records with made-up batch sums: total 2 x (point + 1) per batch, primary 1.
    std::vector<PointRecord> records(plan.points.size());
    for (const SweepPoint& point : plan.points) {
        PointRecord& r = records[point.index];
        r.index = point.index;
        for (int b = 0; b < kBatches; ++b) {
            const double wobble = 0.01 * ((b * 7 + point.index) % 5);
            r.surface.keV[0][b] = 2.0 * (point.index + 1) + wobble;
            r.surface.keV[1][b] = 1.0 + wobble;
            r.surface.keV[2][b] = r.surface.keV[0][b] - r.surface.keV[1][b];
            r.layer.keV = r.surface.keV;
        }
        r.surface.doseFactor = r.layer.doseFactor = 1.0 / kBatches;
    }
    const std::vector<SweepRow> rows =
        deriveRows(plan, records, engineAbsorption(), engineInteractionData().crossSections);
    ASSERT_EQ(rows.size(), 4u);  // (30, 1), (30, 0), (0, 1), (0, 0)
    for (const SweepRow& row : rows) {
        const bool normalBare = row.point->incidenceDeg == 0 && row.point->couchCm == 0;
        EXPECT_EQ(row.backscatter.has_value(), normalBare) << row.point->index;
        ASSERT_TRUE(row.kPatientSupport && row.kIncidence);
        EXPECT_DOUBLE_EQ(row.dosePerAirKerma.value, row.surface[0].value);
    }
    double total = 0, primary = 0;
    for (int b = 0; b < kBatches; ++b) {
        total += records[3].surface.keV[0][b];
        primary += records[3].surface.keV[1][b];
    }
    EXPECT_NEAR(rows[3].backscatter->value, total / primary, 1e-12);
    EXPECT_EQ(rows[1].kPatientSupport->value, 1.0);
    EXPECT_NEAR(rows[0].kPatientSupport->value, 2.0 / 4.0, 1e-2);  // (30, 1) over (30, 0)
    EXPECT_EQ(rows[2].kIncidence->value, 1.0);
    EXPECT_NEAR(rows[0].kIncidence->value, 2.0 / 6.0, 1e-2);       // (30, 1) over (0, 1)
}

}  // namespace
}  // namespace velmora::sweep
