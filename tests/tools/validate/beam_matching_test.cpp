// The HVL1 root search: the aluminium it finds gives the wanted HVL1 when the
// beam is computed again from the settings, and a target out of reach is
// refused with the range the model can reach.
#include <ostream>
#include <gtest/gtest.h>

#include <cmath>

#include "tools/validate/beam_matching.h"
#include "tools/xtubex/tables.h"

namespace velmora::validate {
namespace {

const xtubex::SpectrumModel& model() {
    static const xtubex::SpectrumModel instance(xtubex::loadEmbeddedTables());
    return instance;
}

struct Target {
    double kV, copperMm, hvl1MmAl;
};

// Test names show the case rather than its bytes.
void PrintTo(const Target& t, std::ostream* os) { *os << t.kV << " kV, " << t.copperMm << " mm Cu, HVL1 " << t.hvl1MmAl; }

class HvlRootSearch : public ::testing::TestWithParam<Target> {};

TEST_P(HvlRootSearch, FindsAluminiumGivingTheFirstHvlWithinOnePercent) {
    const Target& t = GetParam();
    const MatchedBeam matched = matchFirstHvl(model(), t.kV, t.copperMm, t.hvl1MmAl);
    EXPECT_EQ(matched.settings.tubeVoltageKV, t.kV);
    EXPECT_EQ(matched.settings.copperMm, t.copperMm);
    EXPECT_GE(matched.settings.aluminiumMm, 0);
    // The settings alone, computed afresh, give the HVL1.
    const xtubex::Beam again = model().computeBeam(matched.settings);
    EXPECT_NEAR(again.quality.hvl1MmAl / t.hvl1MmAl, 1.0, kHvlMatchTolerance);
    EXPECT_NEAR(again.quality.hvl1MmAl / t.hvl1MmAl, 1.0, 2 * kHvlSearchTolerance);
    EXPECT_EQ(again.quality.hvl1MmAl, matched.beam.quality.hvl1MmAl);
    EXPECT_LT(matched.modelEvaluations, 40);
}

// The spectral set's extremes and a few beams between them.
INSTANTIATE_TEST_SUITE_P(SpectralBeams, HvlRootSearch,
                         ::testing::Values(Target{50, 0.0, 1.99}, Target{50, 0.3, 3.91}, Target{70, 0.0, 2.73},
                                           Target{80, 0.3, 6.47}, Target{100, 0.0, 3.95}, Target{120, 0.3, 8.85},
                                           Target{120, 0.0, 10.0}, Target{40, 0.0, 0.5}));

TEST(HvlRootSearch, MoreCopperNeedsLessAluminium) {
    const double without = matchFirstHvl(model(), 80, 0.0, 5.0).settings.aluminiumMm;
    const double with = matchFirstHvl(model(), 80, 0.1, 5.0).settings.aluminiumMm;
    EXPECT_LT(with, without);
}

TEST(HvlRootSearch, RefusesATargetOutOfReach) {
    // 0.3 mm Cu alone gives a 50 kV beam an HVL1 of about 3.5 mm Al.
    try {
        matchFirstHvl(model(), 50, 0.3, 2.0);
        FAIL() << "matched";
    } catch (const BeamMatchError& error) {
        EXPECT_NE(std::string(error.what()).find("below the"), std::string::npos) << error.what();
    }
    try {
        matchFirstHvl(model(), 50, 0.0, 40.0);
        FAIL() << "matched";
    } catch (const BeamMatchError& error) {
        EXPECT_NE(std::string(error.what()).find("above the"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace velmora::validate
