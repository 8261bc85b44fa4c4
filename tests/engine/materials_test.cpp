// Materials as data and their photon tables: compositions from formulas, the
// library's water giving the engine's water tables, and every material's
// coefficients against NIST's compound tables and xraylib's compound totals.
#include <gtest/gtest.h>

#include <xraylib.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/io/input_files.h"
#include "engine/materials/element.h"
#include "engine/materials/material_library.h"
#include "engine/materials/material_tables.h"
#include "formats/text_file.h"
#include "tools/physics_data/nist_table.h"

namespace velmora {
namespace {

// Searches the composition linearly and returns the first matching fraction, or 0 when the element
// is absent, so a missing element fails the comparison instead of crashing.
double massFractionOf(const std::vector<Constituent>& composition, int z) {
    for (const Constituent& c : composition)
        if (c.atomicNumber == z) return c.massFraction;
    return 0;
}

TEST(Material, FormulasGiveAtomsAndMassFractions) {
    // PMMA, C5H8O2: 5 x 12.011 + 8 x 1.008 + 2 x 15.999 = 100.117 g/mol.
    const std::vector<Constituent> pmma = compositionFromFormula("C5H8O2");
    // Each fraction is atoms times atomic mass over the molar mass: carbon gives 5 x 12.011 =
    // 60.055, so about 0.5998.
    EXPECT_NEAR(massFractionOf(pmma, 6), 60.055 / 100.117, 1e-12);
    EXPECT_NEAR(massFractionOf(pmma, 1), 8.064 / 100.117, 1e-12);
    EXPECT_NEAR(massFractionOf(pmma, 8), 31.998 / 100.117, 1e-12);
    // Groups and their multipliers: hydroxyapatite Ca10(PO4)6(OH)2.
    const std::map<int, double> apatite = parseFormula("Ca10(PO4)6(OH)2");
    // Groups multiply what they enclose: oxygen counts 6 x 4 from (PO4)6 plus 2 from (OH)2, which
    // is 26, and hydrogen counts 2. The map is keyed by atomic number, so the comparison does not
    // depend on the order the formula names the elements.
    EXPECT_EQ(apatite, (std::map<int, double>{{1, 2}, {8, 26}, {15, 6}, {20, 10}}));
    // Counts may be fractional, so CH1.5 gives hydrogen 1.5 and carbon an implied 1.
    EXPECT_EQ(parseFormula("CH1.5"), (std::map<int, double>{{1, 1.5}, {6, 1}}));
}

TEST(Material, CompositionsThatCannotStandAreRefusedWithTheReason) {
    // Each case pairs a call that should throw with a substring that the error message must
    // contain, so the test checks the stated reason and not only the refusal.
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    };
    const Case cases[] = {
        {"unknown symbol", [] { parseFormula("C2Xx4"); }, "\"Xx\" is not an element"},
        {"element without photon data", [] { parseFormula("UO2"); }, "\"U\" is not an element"},
        {"unclosed group", [] { parseFormula("Ca(OH2"); }, "is not closed"},
        {"stray parenthesis", [] { parseFormula("CH4)"); }, "unexpected \")\""},
        {"lower-case start", [] { parseFormula("ch4"); }, "begin with a capital"},
        {"empty formula", [] { parseFormula(""); }, "no element"},
        {"fractions adding to 0.9", [] { compositionFromMassFractions({{"C", 0.5}, {"H", 0.4}}); }, "add up to 0.9"},
        {"negative fraction", [] { compositionFromMassFractions({{"C", 1.1}, {"H", -0.1}}); }, "from 0 to 1"},
        {"formula of other elements", [] { compositionWithFormula({{"C", 0.9}, {"H", 0.1}}, "C2H4O"); },
         "other elements"},
        {"formula far from the fractions", [] { compositionWithFormula({{"C", 0.5}, {"H", 0.5}}, "C2H4"); },
         "more than 0.5 %"},
    };
    // A call that returns is reported as not refused. A MaterialError whose text lacks the reason
    // fails the expectation. Any other exception type escapes the loop and fails the whole test.
    for (const Case& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const MaterialError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
        }
    }
}

// Water built from the library's composition must reproduce the shipped data files exactly, both
// as scattering-factor text and as table bytes.
TEST(MaterialTables, WaterFromItsCompositionIsTheEnginesWater) {
    const MaterialLibrary library = standardMaterialLibrary();
    const MaterialTables built = buildMaterialTables(*library.find("water"));
    const InteractionData shipped = loadInteractionData(VELMORA_DATA_DIR);
    EXPECT_EQ(scatteringFactorText(*library.find("water")), readWholeFile(std::string(VELMORA_DATA_DIR) + "/Water.xfs"));
    // memcmp compares the raw bytes of each whole table, so any float that differs by even one bit
    // fails the test.
    EXPECT_EQ(std::memcmp(&built.crossSections, &shipped.crossSections, sizeof(CrossSectionTable)), 0);
    EXPECT_EQ(std::memcmp(&built.scatteringFactors, &shipped.scatteringFactors, sizeof(ScatteringFactorTable)), 0);
    EXPECT_EQ(std::memcmp(&built.coherentCdf, &shipped.coherentCdf, sizeof(CoherentCdf)), 0);
}

// Sums the three coefficients that the table gives at one energy. The energy is passed as float
// because that is what the table takes, and the first term is widened so that the sum is carried
// in double.
double tableTotal(const MaterialTables& tables, double energyKeV) {
    const Coefficients mu = coefficientsAt(tables.crossSections, static_cast<float>(energyKeV));
    return static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric;
}

// At NIST's energies (rows of the table, so no interpolation) the total of the
// three three-digit coefficients is within 0.6 % of NIST's mu/rho: 0.5 % for
// the rounding of the fields, 0.05 % between xraylib's and NIST's data.
TEST(MaterialTables, TotalsAgreeWithNistsCompoundTables) {
    const MaterialLibrary library = standardMaterialLibrary();
    const std::string data = VELMORA_DATA_DIR;
    const std::pair<const char*, std::string> materials[] = {
        {"water", data + "/nist/water-liquid.txt"},
        {"air", data + "/nist/air-dry-near-sea-level.txt"},
        {"pmma", data + "/nist-compounds/polymethyl-methacrylate.txt"},
        {"soft-tissue-icru-4", data + "/nist-compounds/tissue-soft-icru-four-component.txt"},
        {"soft-tissue-icru-44", data + "/nist-compounds/tissue-soft-icru-44.txt"},
        {"polyethylene", data + "/nist-compounds/polyethylene.txt"},
        {"polystyrene", data + "/nist-compounds/polystyrene.txt"},
        {"aluminium", data + "/nist-elements/z13-aluminum.txt"},
    };
    for (const auto& [name, path] : materials) {
        const MaterialTables tables = buildMaterialTables(*library.find(name));
        // NIST tables give energies in MeV, hence the division by 1000 below. At these row
        // energies logLogAt returns the tabulated value itself.
        const physics_data::NistTable nist = physics_data::parseNistTable(readWholeFile(path), path);
        for (double energy : {10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0, 100.0, 150.0}) {
            const double expected = physics_data::logLogAt(nist, physics_data::NistColumn::massAttenuation, energy / 1000);
            // The tolerance of 0.006 is the 0.6 % budget named above.
            EXPECT_NEAR(tableTotal(tables, energy) / expected, 1.0, 0.006) << name << " at " << energy << " keV";
        }
    }
}

// Between the rows: xraylib's own compound totals, within 0.8 % (0.5 % for the
// fields, 0.3 % for log-log interpolation over steps of at most 25 %).
TEST(MaterialTables, TotalsBetweenRowsAgreeWithXraylibsCompounds) {
    const MaterialLibrary library = standardMaterialLibrary();
    // The second names must match xraylib's compound list character for character, since
    // CS_Total_CP looks the compound up by that string.
    const std::pair<const char*, const char*> materials[] = {
        {"pmma", "Polymethyl Methacralate (Lucite, Perspex)"},
        {"polyethylene", "Polyethylene"},
        {"polystyrene", "Polystyrene"},
        {"soft-tissue-icru-4", "Tissue, Soft (ICRU four-component)"},
        {"air", "Air, Dry (near sea level)"},
    };
    for (const auto& [name, compound] : materials) {
        const MaterialTables tables = buildMaterialTables(*library.find(name));
        for (double energy : {6.3, 12.2, 23.7, 33.3, 47.1, 72.5, 115.0, 142.0}) {
            // CS_Total_CP gives the total mass attenuation in cm2/g at an energy in keV, the same
            // units as tableTotal, so their ratio should be near 1.
            const double expected = CS_Total_CP(compound, energy, nullptr);
            EXPECT_NEAR(tableTotal(tables, energy) / expected, 1.0, 0.008) << name << " at " << energy << " keV";
        }
    }
}

// An absorption edge above the cut-off is a pair of rows: the photoelectric
// coefficient jumps there by xraylib's own ratio, and on either side follows
// NIST's lead within 1 %.
TEST(MaterialTables, AbsorptionEdgesArePairsOfRows) {
    Material lead{"lead", "Lead", 11.35, compositionFromFormula("Pb")};
    const MaterialTables tables = buildMaterialTables(lead);
    const CrossSectionTable& t = tables.crossSections;
    int pairs = 0;
    // An edge is stored as two consecutive rows at the same energy, so counting rows equal to
    // their predecessor counts the edges. The loop runs over rows 2 to count inclusive.
    for (int row = 2; row <= t.count; ++row) pairs += t.energy[row] == t.energy[row - 1];
    EXPECT_EQ(pairs, 4);  // K at 88.0 keV, L1, L2 and L3 at 15.9, 15.2 and 13.0 keV
    // 87.9 and 88.1 keV straddle the K edge at 88.0 keV, so their ratio is the jump. The tolerance
    // is 1 % of that ratio.
    const float below = coefficientsAt(t, 87.9f).photoelectric, above = coefficientsAt(t, 88.1f).photoelectric;
    EXPECT_NEAR(above / below, CS_Photo(82, 88.1, nullptr) / CS_Photo(82, 87.9, nullptr), 0.01 * above / below);
    const std::string path = std::string(VELMORA_DATA_DIR) + "/nist-elements/z82-lead.txt";
    const physics_data::NistTable nist = physics_data::parseNistTable(readWholeFile(path), path);
    // The points fall on both sides of each edge: 12 lies below L3, 14 between L3 and L2, 20 above
    // L1, 85 below K and 95 above it.
    for (double energy : {12.0, 14.0, 20.0, 60.0, 85.0, 95.0, 120.0}) {
        const double expected = physics_data::logLogAt(nist, physics_data::NistColumn::massAttenuation, energy / 1000);
        EXPECT_NEAR(tableTotal(tables, energy) / expected, 1.0, 0.01) << energy << " keV";
    }
    // Twenty edges above 5 keV need 81 rows, more than the engine's 80.
    Material heavy{"heavy", "", 10,
                   compositionFromMassFractions({{"W", 0.1}, {"Pb", 0.1}, {"I", 0.1}, {"Sn", 0.1}, {"Ag", 0.1},
                                                 {"Zn", 0.1}, {"Cu", 0.1}, {"Fe", 0.1}, {"Ni", 0.05}, {"Co", 0.05},
                                                 {"Mn", 0.04}, {"Cr", 0.03}, {"V", 0.03}})};
    EXPECT_THROW(energyRows(heavy), MaterialError);
}

// Every material of the library builds tables that pass the engine's checks.
TEST(MaterialLibrary, EveryMaterialBuildsItsTables) {
    const MaterialLibrary library = standardMaterialLibrary();
    // The library must hold at least 13 materials, so an empty or truncated library cannot pass
    // the loop trivially.
    EXPECT_GE(library.materials().size(), 13u);
    for (const Material& material : library.materials()) {
        double sum = 0;
        // The fractions must sum to 1 within 1e-9 before tables are built from them.
        for (const Constituent& c : material.composition) sum += c.massFraction;
        EXPECT_NEAR(sum, 1.0, 1e-9) << material.name;
        EXPECT_NO_THROW(buildMaterialTables(material)) << material.name;
    }
}

}  // namespace
}  // namespace velmora
