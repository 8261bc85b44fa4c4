// Loading of the tables: the copies compiled into the program have the shape of
// the published tables, and malformed text is refused with file, line and field.
#include <ostream>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "tools/xtubex/tables.h"

namespace velmora::xtubex {
namespace {

// Checks the compiled-in tables at fixed points, so a broken embedding or an altered table fails
// here rather than in the spectra.
TEST(EmbeddedTables, HaveThePublishedShapes) {
    const ModelTables tables = loadEmbeddedTables();
    // The TASMICS grid starts at 20 kV and 1 keV and ends at 150 kV, with 150 energy rows per
    // voltage column.
    EXPECT_EQ(tables.tasmics.firstVoltageKV, 20.0);
    EXPECT_EQ(tables.tasmics.lastVoltageKV(), 150.0);
    EXPECT_EQ(tables.tasmics.firstEnergyKeV, 1.0);
    EXPECT_EQ(tables.tasmics.energyCount, 150);
    // kV80 column, E = 79 keV, as published.
    EXPECT_EQ(tables.tasmics.fluence[60][78], 852.5);
    // Row 10 holding 10 keV means the TASMIP rows are indexed directly by energy in keV, from 0 to
    // 150.
    ASSERT_EQ(tables.tasmip.rows.size(), 151u);
    EXPECT_EQ(tables.tasmip.rows[10].energyKeV, 10.0);
    // EXPECT_DOUBLE_EQ allows a few ulps, since a0 is converted from decimal text.
    EXPECT_DOUBLE_EQ(tables.tasmip.rows[10].a0, -2.470985);
    // The engine's air column: NIST's values at 30 and 150 keV (bins 60 and
    // 300), the argon K edge between bins 6 (3.0 keV, NIST 161.4) and 7.
    EXPECT_DOUBLE_EQ(tables.air.muEnOverRhoCm2PerG[60], 0.1537);
    EXPECT_DOUBLE_EQ(tables.air.muEnOverRhoCm2PerG[300], 0.02496);
    EXPECT_DOUBLE_EQ(tables.air.muEnOverRhoCm2PerG[6], 161.4);
    EXPECT_GT(tables.air.muEnOverRhoCm2PerG[7], 110.0);  // 108.1 if the edge were ignored
    // Every bin from 2 up to kAirTableBinCount must be positive; bin 1 is outside this loop, and
    // the bin number is streamed so a failure names it.
    for (int bin = 2; bin <= kAirTableBinCount; ++bin) EXPECT_GT(tables.air.muEnOverRhoCm2PerG[bin], 0.0) << bin;
}

struct MalformedCase {
    const char* name;
    std::function<void(std::string_view)> parse;
    const char* text;
    int line;
    const char* field;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes when a
// parameterised test fails.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedTable : public ::testing::TestWithParam<MalformedCase> {};

// Reaching FAIL() means the parser accepted bad text; an exception other than InputError escapes
// the try and fails the test as well.
TEST_P(MalformedTable, NamesFileLineAndField) {
    const MalformedCase& c = GetParam();
    try {
        c.parse(c.text);
        FAIL() << "accepted";
    } catch (const InputError& error) {
        EXPECT_EQ(error.file(), "table.txt");
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.field(), c.field);
    }
}

// The parsers' results are discarded: these wrappers are called only for their throw, all under
// the file name "table.txt" that the test expects back.
const auto tasmics = [](std::string_view text) { parseTasmicsCsv(text, "table.txt"); };
const auto tasmip = [](std::string_view text) { parseTasmipCsv(text, "table.txt"); };
const auto reference = [](std::string_view text) { parseReferenceBeams(text, "table.txt"); };
// Ends in CR LF, so ReadsEveryColumn also covers Windows line ends.
constexpr const char* kReferenceHeader =
    "set,quality,kV,anode_angle_deg,Be_mm,Al_mm,Cu_mm,air_mm,kapton_mm,hvl1,hvl2,hvl_unit\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTable,
    ::testing::Values(
        MalformedCase{"TasmicsNotANumber", tasmics, "E_keV,kV20,kV21\r\n1,0,0\r\n2,5,x\r\n", 3, "kV21"},
        MalformedCase{"TasmicsVoltageGap", tasmics, "E_keV,kV20,kV22\n1,0,0\n", 1, "kV22"},
        MalformedCase{"TasmicsShortRow", tasmics, "E_keV,kV20,kV21\n1,0\n", 2, "line"},
        MalformedCase{"TasmicsEnergyGap", tasmics, "E_keV,kV20,kV21\n1,0,0\n3,0,0\n", 3, "E_keV"},
        MalformedCase{"TasmicsNegative", tasmics, "E_keV,kV20,kV21\n1,-1,0\n", 2, "kV20"},
        MalformedCase{"TasmicsNoRows", tasmics, "E_keV,kV20,kV21\n", 0, "table"},
        MalformedCase{"TasmipEnergyGap", tasmip, "E_keV,nterms,a0,a1,a2,a3\n0,0,0,0,0,0\n2,0,0,0,0,0\n", 3, "E_keV"},
        MalformedCase{"TasmipBadCoefficient", tasmip, "E_keV,nterms,a0,a1,a2,a3\n0,0,0,1..2,0,0\n", 2, "a1"},
        MalformedCase{"ReferenceWrongUnit", reference,
                      "set,quality,kV,anode_angle_deg,Be_mm,Al_mm,Cu_mm,air_mm,kapton_mm,hvl1,hvl2,hvl_unit\n"
                      "PTB,RQR2,40,20,1.0,2.5,0,950,0.25,1.36,1.72,mmCu\n",
                      2, "hvl_unit"},
        MalformedCase{"ReferenceWrongHeader", reference, "set,quality,kV,angle,Be_mm,Al_mm,Cu_mm,air_mm,kapton_mm,hvl1,hvl2,hvl_unit\n",
                      1, "angle"}),
    [](const auto& info) { return std::string(info.param.name); });

// 300 records in the layout of "Mus-XP.dat", (E9.3,4E13.5), with `air(bin)` in
// the last column; CR LF line ends.
std::string musXpText(double (*air)(int bin)) {
    // Each record is 9 + 3 × 13 + 13 = 61 columns plus CR LF, 63 bytes, which the offsets in
    // RefusesMalformedRecordsNamingLineAndField depend on.
    std::string text;
    for (int bin = 1; bin <= kAirTableBinCount; ++bin) {
        // Bin n carries energy 0.5 n keV, so bin 60 is 30 keV and bin 300 is 150 keV; the three
        // middle columns hold a fixed 1.0.
        text += formatExponentField(0.5 * bin, 9, 3);
        for (int column = 0; column < 3; ++column) text += formatExponentField(1.0, 13, 5);
        text += formatExponentField(air(bin), 13, 5) + "\r\n";
    }
    return text;
}

TEST(MusXpAirColumn, ReadsTheLastColumnOfEveryRecord) {
    // With air(bin) = 1000 / bin, the value read at index n shows which record it came from: bin 8
    // gives 125.
    const auto table = parseMusXpAirColumn(musXpText([](int bin) { return 1000.0 / bin; }), "Mus-XP.dat");
    EXPECT_EQ(table.muEnOverRhoCm2PerG[1], 1000.0);
    EXPECT_EQ(table.muEnOverRhoCm2PerG[8], 125.0);
    EXPECT_EQ(table.muEnOverRhoCm2PerG[300], 3.3333);  // five digits in the field
    // Lines after the 300th are ignored, as the engine ignores them.
    EXPECT_NO_THROW(parseMusXpAirColumn(musXpText([](int) { return 1.0; }) + "trailing text\r\n", "Mus-XP.dat"));
}

TEST(MusXpAirColumn, RefusesMalformedRecordsNamingLineAndField) {
    const std::string valid = musXpText([](int) { return 0.5; });
    const auto withLine = [&](int line, const std::string& replacement) {
        std::string text = valid;
        // Record n begins at byte (n − 1) × 63; replacing 61 characters keeps that record's CR LF.
        const std::size_t start = static_cast<std::size_t>(line - 1) * 63;  // 61 columns + CR LF
        return text.replace(start, 61, replacement);
    };
    const std::string energyField = "energy (columns 1-9)";
    const std::string airField = "mu_en/rho of air (columns 49-61)";
    struct Case {
        const char* name;
        std::string text;
        int line;
        std::string field;
    };
    const Case cases[] = {
        {"short table", valid.substr(0, 299 * 63), 300, energyField},
        {"record of another energy", withLine(12, valid.substr(63 * 12, 61)), 12, energyField},
        {"energy not a number", withLine(3, "    1.x.5" + valid.substr(63 * 2 + 9, 52)), 3, energyField},
        {"air not a number", withLine(5, valid.substr(63 * 4, 48) + "      abcdefg"), 5, airField},
        {"air zero", withLine(300, valid.substr(63 * 299, 48) + "   .00000E+00"), 300, airField},
        {"air negative", withLine(40, valid.substr(63 * 39, 48) + "  -.10000E+01"), 40, airField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseMusXpAirColumn(c.text, "Mus-XP.dat");
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), "Mus-XP.dat");
            EXPECT_EQ(error.line(), c.line);
            EXPECT_EQ(error.field(), c.field);
        }
    }
}

// One CR LF row after the shared header, each member compared with the column it must come from.
TEST(ReferenceBeams, ReadsEveryColumn) {
    const auto beams = parseReferenceBeams(std::string(kReferenceHeader) +
                                               "PTB,RQR10,150,20,7.0,2.5,0.1,950,0.25,5.01,8.15,mmAl\r\n",
                                           "table.txt");
    ASSERT_EQ(beams.size(), 1u);
    const ReferenceBeam& beam = beams[0];
    EXPECT_EQ(beam.set, "PTB");
    EXPECT_EQ(beam.quality, "RQR10");
    EXPECT_EQ(beam.tubeVoltageKV, 150);
    EXPECT_EQ(beam.anodeAngleDeg, 20);
    EXPECT_EQ(beam.berylliumMm, 7.0);
    EXPECT_EQ(beam.aluminiumMm, 2.5);
    EXPECT_EQ(beam.copperMm, 0.1);
    EXPECT_EQ(beam.airMm, 950);
    EXPECT_EQ(beam.kaptonMm, 0.25);
    EXPECT_EQ(beam.hvl1MmAl, 5.01);
    EXPECT_EQ(beam.hvl2MmAl, 8.15);
}

}  // namespace
}  // namespace velmora::xtubex
