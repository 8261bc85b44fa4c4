// The arithmetic of the published values and of a case's set-up: the
// water/air quotient between the table's rows, the energy bin a line runs in,
// and the square of the same area as a circular beam.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/validate/published_values.h"

namespace velmora::validate {
namespace {

// A table in the layout of "Mus-XP.dat" whose water and air coefficients are
// power laws of the energy, so that log-log interpolation between rows is exact
// and the quotient is known in closed form at any energy.
double waterLaw(double energyKeV) { return 3.0 * std::pow(energyKeV / 10, -2.5); }
double airLaw(double energyKeV) { return 2.0 * std::pow(energyKeV / 10, -2.8); }
double quotientLaw(double energyKeV) { return 1.5 * std::pow(energyKeV / 10, 0.3); }

std::string powerLawTable() {
    std::string bytes;
    for (int k = 1; k <= kCoefficientRows; ++k) {
        const double e = 0.5 * k;
        bytes += formatExponentField(e, 9, 3) + formatExponentField(1.0, 13, 5) + formatExponentField(1.0, 13, 5) +
                 formatExponentField(waterLaw(e), 13, 5) + formatExponentField(airLaw(e), 13, 5) + "\r\n";
    }
    return bytes;
}

TEST(WaterToAirRatio, FollowsLogLogInterpolationBetweenRowsAndExtrapolationAbove150KeV) {
    const auto table = parseEnergyAbsorptionCoefficients(powerLawTable(), "power-law.dat");
    // Five significant digits per field: each coefficient is good to 5e-5, the
    // quotient to 1e-4; extrapolating 4.4 intervals beyond the last row widens it.
    // (Linear instead of log-log interpolation would be 13 % off at 1.25 keV.)
    for (const double energy : {1.0, 1.25, 2.75, 19.0, 19.03, 20.75, 45.25, 64.0, 98.7, 149.8, 150.0}) {
        EXPECT_NEAR(waterToAirRatio(table, energy) / quotientLaw(energy), 1.0, 1e-4) << energy << " keV";
    }
    EXPECT_NEAR(waterToAirRatio(table, 152.22) / quotientLaw(152.22), 1.0, 6e-4);
}

TEST(WaterToAirRatio, IsTheRowsQuotientAtARowAndLiesBetweenNeighboursOtherwise) {
    const auto table = parseEnergyAbsorptionCoefficients(embeddedEngineTables()[2].bytes, "Mus-XP.dat");
    EXPECT_DOUBLE_EQ(waterToAirRatio(table, 19.0), table.water[38] / table.air[38]);
    const double between = waterToAirRatio(table, 19.03);
    const double low = table.water[38] / table.air[38];
    const double high = table.water[39] / table.air[39];
    EXPECT_GT(between, std::min(low, high));
    EXPECT_LT(between, std::max(low, high));
}

TEST(WaterToAirRatio, IsNistsAtNistsEnergies) {
    // NIST SRD 126 (Hubbell and Seltzer): mu_en/rho of liquid water and dry air.
    const auto table = parseEnergyAbsorptionCoefficients(embeddedEngineTables()[2].bytes, "Mus-XP.dat");
    struct Node {
        double energyKeV, water, air;
    };
    for (const Node& node : {Node{20, 0.5503, 0.5389}, Node{40, 0.06947, 0.06833}, Node{80, 0.02597, 0.02407},
                             Node{150, 0.02764, 0.02496}}) {
        EXPECT_NEAR(waterToAirRatio(table, node.energyKeV), node.water / node.air, 1e-4) << node.energyKeV;
    }
}

TEST(PublishedDosePerAirKerma, IsTheBackscatterFactorTimesTheQuotient) {
    // Mono-energetic, 19.03 keV, 10 cm: B = 1.0907 and the power-law quotient.
    const auto table = parseEnergyAbsorptionCoefficients(powerLawTable(), "power-law.dat");
    EXPECT_NEAR(publishedDosePerAirKerma(1.0907, waterToAirRatio(table, 19.03)), 1.0907 * quotientLaw(19.03), 3e-5);
    // Spectral, 80 kV, 0.3 mm Cu, 20 cm: backscatter 1.55, mu_en_quotient 1.03.
    EXPECT_DOUBLE_EQ(publishedDosePerAirKerma(1.55, 1.03), 1.5965);
}

TEST(EnergyAbsorptionCoefficients, AFieldThatIsNotAPositiveNumberIsNamed) {
    std::string bytes = powerLawTable();
    const std::size_t line7 = [&] {
        std::size_t at = 0;
        for (int i = 0; i < 6; ++i) at = bytes.find('\n', at) + 1;
        return at;
    }();
    bytes.replace(line7 + 48, 13, "    -.10E+01");  // air column of record 7
    try {
        parseEnergyAbsorptionCoefficients(bytes, "Mus-XP.dat");
        FAIL() << "accepted";
    } catch (const InputError& error) {
        EXPECT_EQ(error.line(), 7);
        EXPECT_NE(error.field().find("columns 49-61"), std::string::npos) << error.what();
    }
    EXPECT_THROW(parseEnergyAbsorptionCoefficients(bytes.substr(0, 1000), "Mus-XP.dat"), InputError);
}

TEST(NearestSpectrumBin, RoundsToTheNearestHalfKeVWithinTheEnginesBins) {
    struct Case {
        double energyKeV;
        int bin;
    };
    for (const Case& c : {Case{19.03, 38}, Case{20.75, 42}, Case{45.25, 91}, Case{64.0, 128}, Case{152.22, 300},
                          Case{150.2, 300}, Case{1.0, 2}, Case{0.6, 2}, Case{98.7, 197}, Case{139.58, 279}}) {
        EXPECT_EQ(nearestSpectrumBin(c.energyKeV), c.bin) << c.energyKeV;
    }
}

TEST(EqualAreaSquareSide, HasTheCirclesArea) {
    EXPECT_NEAR(equalAreaSquareSide(10), 8.8623, 1e-4);
    EXPECT_NEAR(equalAreaSquareSide(20), 17.7245, 1e-4);
    for (const double d : {1.0, 5.0, 12.5, 30.0}) {
        const double side = equalAreaSquareSide(d);
        EXPECT_NEAR(side * side, std::acos(-1.0) * d * d / 4, 1e-12 * d * d);
    }
}

}  // namespace
}  // namespace velmora::validate
