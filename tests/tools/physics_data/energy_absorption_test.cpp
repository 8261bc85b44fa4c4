// mu_en/rho between NIST's energies: NIST at its energies, close to a simple
// model scaled to NIST in between, no kinks at the nodes, and the argon K edge
// on the right side.
#include "tools/physics_data/energy_absorption.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/text_file.h"
#include "tests/tools/physics_data/reference_model.h"

namespace velmora::physics_data {
namespace {

using reference::Node;

// NIST mu_en/rho (cm2/g), Hubbell & Seltzer, NISTIR 5632, to 800 keV. Air lists
// the argon K edge twice: below (133.0) and above (146.0).
const std::vector<Node> kNistAir = {
    {1, 3599},        {1.5, 1188},      {2, 526.2},       {3, 161.4},       {3.2029, 133.0},
    {3.2029, 146.0, true}, {4, 76.36, true}, {5, 39.31, true}, {6, 22.70, true}, {8, 9.446, true},
    {10, 4.742, true}, {15, 1.334, true}, {20, 0.5389, true}, {30, 0.1537, true}, {40, 0.06833, true},
    {50, 0.04098, true}, {60, 0.03041, true}, {80, 0.02407, true}, {100, 0.02325, true},
    {150, 0.02496, true}, {200, 0.02672, true}, {300, 0.02872, true}, {400, 0.02949, true},
    {500, 0.02966, true}, {600, 0.02953, true}, {800, 0.02882, true},
};
const std::vector<Node> kNistWater = {
    {1, 4065},      {1.5, 1372},    {2, 615.2},     {3, 191.7},      {4, 81.91},     {5, 41.88},
    {6, 24.05},     {8, 9.915},     {10, 4.944},    {15, 1.374},     {20, 0.5503},   {30, 0.1557},
    {40, 0.06947},  {50, 0.04223},  {60, 0.03190},  {80, 0.02597},   {100, 0.02546}, {150, 0.02764},
    {200, 0.02967}, {300, 0.03192}, {400, 0.03279}, {500, 0.03299},  {600, 0.03284}, {800, 0.03206},
};

struct Material {
    const char* name;
    Absorber absorber;
    const std::vector<Node>* nist;
    const std::vector<reference::Element>* elements;
};
const Material kMaterials[] = {
    {"air", Absorber::dryAir, &kNistAir, &reference::kDryAir},
    {"water", Absorber::liquidWater, &kNistWater, &reference::kLiquidWater},
};

const EnergyAbsorption& interpolation(Absorber absorber) {
    static const EnergyAbsorption air(Absorber::dryAir, embeddedNistTable(Absorber::dryAir));
    static const EnergyAbsorption water(Absorber::liquidWater, embeddedNistTable(Absorber::liquidWater));
    return absorber == Absorber::dryAir ? air : water;
}

// Just below an energy: the lower branch at an edge.
double justBelow(double energyKeV) { return energyKeV * (1 - 1e-12); }

TEST(EnergyAbsorption, EqualsNistAtEveryNistEnergy) {
    for (const Material& material : kMaterials) {
        const std::vector<Node>& nist = *material.nist;
        for (std::size_t i = 0; i < nist.size(); ++i) {
            SCOPED_TRACE(std::string(material.name) + " " + std::to_string(nist[i].energyKeV) + " keV");
            const bool belowEdge = i + 1 < nist.size() && nist[i + 1].energyKeV == nist[i].energyKeV;
            const double value = belowEdge ? energyAbsorptionAt(material.absorber, justBelow(nist[i].energyKeV))
                                           : energyAbsorptionAt(material.absorber, nist[i].energyKeV);
            EXPECT_NEAR(value / nist[i].nist, 1.0, belowEdge ? 1e-9 : 1e-12);
        }
    }
}

// Between NIST's energies the interpolation stays within 0.1 % of the simple
// model scaled to NIST (reference_model.h; largest deviation found 0.042 %, at
// 25 keV); log-log lines lie up to 3.4 % off.
TEST(EnergyAbsorption, FollowsTheModelScaledToNistBetweenNodes) {
    const double energies[] = {1.25, 1.75, 2.5, 3.1, 3.5, 4.5, 7,   9,   12.5, 17.5, 25,  35,
                               45,   55,   65,  70,  75,  90,  125, 175, 250,  350,  550, 700};
    double largest = 0;
    for (const Material& material : kMaterials) {
        const std::vector<Node>& nist = *material.nist;
        for (double energyKeV : energies) {
            std::size_t above = 1;
            while (nist[above].energyKeV <= energyKeV) ++above;
            const double expected =
                reference::modelScaled(*material.elements, nist[above - 1], nist[above], energyKeV);
            const double deviation = energyAbsorptionAt(material.absorber, energyKeV) / expected - 1;
            std::printf("%-5s %6.2f keV  %.5g cm2/g  against the scaled model %+.3f %%\n", material.name, energyKeV,
                        energyAbsorptionAt(material.absorber, energyKeV), 100 * deviation);
            largest = std::max(largest, std::abs(deviation));
            EXPECT_LT(std::abs(deviation), 0.001) << material.name << " " << energyKeV << " keV";
        }
    }
    std::printf("largest |deviation| %.3f %%\n", 100 * largest);
}

// At each NIST energy the log-log slope on the left equals the one on the right
// as far as the model's own slopes agree: the interpolated ratio adds no kink
// (log-log lines between NIST's energies have kinks of up to 0.8 in slope).
TEST(EnergyAbsorption, HasNoKinkAtNistEnergiesBeyondTheModels) {
    const double step = 1e-5;  // relative
    const auto slopes = [&](auto function, double energyKeV) {
        const double at = std::log(function(energyKeV));
        const double left = (at - std::log(function(energyKeV * (1 - step)))) / -std::log1p(-step);
        const double right = (std::log(function(energyKeV * (1 + step))) - at) / std::log1p(step);
        return std::pair{left, right};
    };
    for (const Material& material : kMaterials) {
        const EnergyAbsorption& coefficient = interpolation(material.absorber);
        const std::vector<Node>& nist = *material.nist;
        for (std::size_t i = 1; i + 1 < nist.size(); ++i) {
            const double energyKeV = nist[i].energyKeV;
            if (nist[i - 1].energyKeV == energyKeV || nist[i + 1].energyKeV == energyKeV) continue;  // an edge
            SCOPED_TRACE(std::string(material.name) + " " + std::to_string(energyKeV) + " keV");
            const auto [left, right] = slopes([&](double e) { return coefficient.at(e); }, energyKeV);
            const auto [modelLeft, modelRight] = slopes([&](double e) { return coefficient.modelAt(e); }, energyKeV);
            EXPECT_NEAR(right - left, modelRight - modelLeft, 1e-4) << "slopes " << left << " " << right;
        }
    }
}

TEST(EnergyAbsorption, ArgonKEdgeOfAirLiesWhereNistPutsIt) {
    const EnergyAbsorption& air = interpolation(Absorber::dryAir);
    // NIST's two values at its edge energy (3.2029 keV), and the upper branch
    // from there on, also between NIST's edge and xraylib's (3.2060 keV).
    EXPECT_NEAR(air.at(justBelow(3.2029)), 133.0, 1e-6);
    EXPECT_DOUBLE_EQ(air.at(3.2029), 146.0);
    EXPECT_NEAR(air.at(3.2045) / (146.0 * std::pow(3.2045 / 3.2029, -2.7)), 1.0, 0.002);
    // The model is on the same side of the edge as NIST on both branches: the
    // ratio stays within 0.2 % of 1 (an edge on the wrong side is a 10 % step).
    for (double energyKeV : {3.0, justBelow(3.2029), 3.2029, 3.2045, 3.5, 4.0}) {
        SCOPED_TRACE(energyKeV);
        EXPECT_NEAR(air.ratioAt(energyKeV), 1.0, 0.002);
    }
    EXPECT_LT(air.at(3.1), 161.4);
    EXPECT_GT(air.at(3.1), 133.0);
}

TEST(EnergyAbsorption, RatioToTheModelStaysNearOneOverTheWholeRange) {
    // The model explains NIST to 1.4 %; a ratio far from 1 would mean a wrong
    // composition or cross section.
    for (const Material& material : kMaterials) {
        const EnergyAbsorption& coefficient = interpolation(material.absorber);
        EXPECT_EQ(coefficient.highestEnergyKeV(), 800.0);
        for (double energyKeV = 1; energyKeV <= 800; energyKeV *= 1.05) {
            SCOPED_TRACE(std::string(material.name) + " " + std::to_string(energyKeV) + " keV");
            EXPECT_NEAR(coefficient.ratioAt(energyKeV), 1.0, 0.015);
        }
    }
}

TEST(EnergyAbsorption, RefusesEnergiesOutsideItsRangeAndTablesWithUnknownEdges) {
    for (double energyKeV : {0.0, -1.0, 800.5, 1000.0}) {
        SCOPED_TRACE(energyKeV);
        EXPECT_THROW(energyAbsorptionAt(Absorber::dryAir, energyKeV), std::domain_error);
    }
    // Below NIST's first energy the model carries the shape: positive, and
    // rising toward lower energies.
    EXPECT_GT(energyAbsorptionAt(Absorber::dryAir, 0.5), energyAbsorptionAt(Absorber::dryAir, 1.0));
    // Water has no absorption edge near 10 keV.
    const NistTable withEdge = parseNistTable(
        "8.0E-03 10.37 9.915\n1.0E-02 5.329 4.944\n1.0E-02 5.5 5.1\n1.5E-02 1.673 1.374\n", "edge.txt");
    EXPECT_THROW(EnergyAbsorption(Absorber::liquidWater, withEdge), std::invalid_argument);
}

TEST(EnergyAbsorption, EmbeddedTablesAreTheFilesOfTheDataFolder) {
    for (const auto& [absorber, fileName] : {std::pair{Absorber::dryAir, "air-dry-near-sea-level.txt"},
                                             std::pair{Absorber::liquidWater, "water-liquid.txt"}}) {
        SCOPED_TRACE(fileName);
        const std::string path = std::string(VELMORA_DATA_DIR) + "/nist/" + fileName;
        const NistTable fromFile = parseNistTable(readWholeFile(path), path);
        const NistTable& embedded = embeddedNistTable(absorber);
        ASSERT_EQ(embedded.rows.size(), fromFile.rows.size());
        for (std::size_t i = 0; i < embedded.rows.size(); ++i) {
            EXPECT_EQ(embedded.rows[i].energyMeV, fromFile.rows[i].energyMeV);
            EXPECT_EQ(embedded.rows[i].massEnergyAbsorptionCm2PerG, fromFile.rows[i].massEnergyAbsorptionCm2PerG);
        }
    }
}

// sigma_tr / sigma against the Klein-Nishina cross section integrated
// numerically, and Evans's tabulated mean fractions (0.138 at 100 keV, 0.440 at
// 1 MeV).
TEST(KleinNishina, EnergyTransferFractionMatchesTheIntegratedCrossSection) {
    for (double energyKeV : {0.5, 1.0, 10.0, 30.0, 100.0, 300.0, 800.0, 1000.0}) {
        SCOPED_TRACE(energyKeV);
        EXPECT_NEAR(kleinNishinaEnergyTransferFraction(energyKeV) / reference::energyTransferFraction(energyKeV), 1.0,
                    1e-6);
    }
    EXPECT_NEAR(kleinNishinaEnergyTransferFraction(100.0), 0.138, 0.0005);
    EXPECT_NEAR(kleinNishinaEnergyTransferFraction(1000.0), 0.440, 0.0005);
}

}  // namespace
}  // namespace velmora::physics_data
