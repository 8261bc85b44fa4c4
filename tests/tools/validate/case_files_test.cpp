// The case-file reader: the project's three sets, the accepted variations of a
// well-formed file, and a table of malformed files, each refused with its file,
// line and column.
#include <ostream>
#include <gtest/gtest.h>

#include <string>

#include "formats/input_error.h"
#include "tools/validate/case_files.h"

namespace velmora::validate {
namespace {

// Tests for reading case tables from CSV text. builtInCaseFiles is checked for its three sets,
// their row counts and a few transcribed values. parseCaseFile is fed one well-formed file with
// several accepted variations, then a table of malformed files, each of which must throw an
// InputError with the file name, line, field and reason. readCaseFile is checked on a path that
// cannot be opened. The three header strings each end in a newline, so data rows can simply be
// appended to them.
const std::string kMono = "ssd_cm,energy_kev,beam_diameter_cm,backscatter_factor_water\n";
// Seven columns. Columns in the expected messages count characters from 1 within a line: in
// "80,3.1,0,3,10,1.3,1e-300" the last field begins at character 19, hence "column 19
// (mu_en_quotient)".
const std::string kSpectral =
    "kvp_kv,filtration_inherent_mmal,filtration_added_mmcu,hvl_mmal,field_side_length_cm,backscatter,"
    "mu_en_quotient\n";
// Twelve columns, with hvl_unit last, which is why a wrong unit is reported near the end of the
// row.
const std::string kMeasured = "set,quality,kV,anode_angle_deg,Be_mm,Al_mm,Cu_mm,air_mm,kapton_mm,hvl1,hvl2,hvl_unit\n";

TEST(BuiltInCaseFiles, HoldTheThreeSetsOfTheValidationFolder) {
    const auto files = builtInCaseFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].kind, CaseKind::mono);
    EXPECT_EQ(files[0].mono.size(), 50u);
    EXPECT_EQ(files[1].kind, CaseKind::spectral);
    EXPECT_EQ(files[1].spectral.size(), 80u);
    EXPECT_EQ(files[2].kind, CaseKind::measuredHvl);
    EXPECT_EQ(files[2].measuredHvl.size(), 9u);
    // First and last rows as transcribed.
    const MonoCase& first = files[0].mono.front();
    EXPECT_EQ(first.line, 2);
    EXPECT_DOUBLE_EQ(first.energyKeV, 19.03);
    EXPECT_DOUBLE_EQ(first.beamDiameterCm, 10);
    EXPECT_DOUBLE_EQ(first.backscatterFactor, 1.0907);
    const SpectralCase& last = files[1].spectral.back();
    EXPECT_EQ(last.line, 81);
    EXPECT_DOUBLE_EQ(last.tubeVoltageKV, 120);
    EXPECT_DOUBLE_EQ(last.addedCopperMm, 0.3);
    EXPECT_DOUBLE_EQ(last.hvl1MmAl, 8.85);
    EXPECT_DOUBLE_EQ(last.fieldSideCm, 35);
    EXPECT_EQ(files[2].measuredHvl.back().quality, "RQR10");
}

TEST(CaseFile, AcceptsCrLfABomBlanksAroundFieldsBlankLinesAndAPlusSign) {
    // The header's own newline is cut off so that a CRLF can take its place.
    const std::string text = "\xEF\xBB\xBF" + kMono.substr(0, kMono.size() - 1) + "\r\n" +
                             "100, 38.05 ,10,+1.3802\r\n\r\n  \r\n100,41.5,20,1.4901";
    const CaseFile file = parseCaseFile(text, "ok.csv");
    ASSERT_EQ(file.mono.size(), 2u);
    EXPECT_EQ(file.mono[0].line, 2);
    EXPECT_DOUBLE_EQ(file.mono[0].energyKeV, 38.05);
    EXPECT_DOUBLE_EQ(file.mono[0].backscatterFactor, 1.3802);
    EXPECT_EQ(file.mono[1].line, 5);
    EXPECT_DOUBLE_EQ(file.mono[1].beamDiameterCm, 20);
}

// One malformed file and what its refusal must report. The field and reason strings only need to
// appear somewhere in the error's parts.
struct Malformed {
    const char* name;
    std::string text;
    int line;
    const char* field;   // expected in the message
    const char* reason;  // expected in the message
};

// Lets gtest print just the case name when a parameter is shown, not the whole file text.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedCaseFile : public ::testing::TestWithParam<Malformed> {};

// Any other exception type, or no exception at all, fails the test. The composed message must also
// contain the quoted file name followed by the line number.
TEST_P(MalformedCaseFile, IsRefusedNamingFileLineAndColumn) {
    const Malformed& m = GetParam();
    try {
        parseCaseFile(m.text, "cases.csv");
        FAIL() << "accepted";
    } catch (const InputError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.file(), "cases.csv");
        EXPECT_EQ(error.line(), m.line) << message;
        EXPECT_NE(error.field().find(m.field), std::string::npos) << message;
        EXPECT_NE(error.reason().find(m.reason), std::string::npos) << message;
        EXPECT_NE(message.find("\"cases.csv\", line " + std::to_string(m.line)), std::string::npos) << message;
    }
}

// Each instance is named after its name field. The columns check positions: in
// "ssd_cm,energy_kev,diameter_cm" the misspelt name starts after 7 + 11 characters, at column 19.
// A header that stops after "beam_diameter_cm" ends at character 34, so the missing column is
// reported at 35.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedCaseFile,
    ::testing::Values(
        Malformed{"Empty", "", 1, "", "header of a case table"},
        Malformed{"UnknownHeader", "energy,bsf\n30,1.3\n", 1, "column 1 (energy)", "not the header of a case table"},
        Malformed{"MisspelledColumn", "ssd_cm,energy_kev,diameter_cm,backscatter_factor_water\n100,30,10,1.3\n", 1,
                  "column 19", "\"beam_diameter_cm\" expected, found \"diameter_cm\""},
        Malformed{"HeaderTooShort", "ssd_cm,energy_kev,beam_diameter_cm\n", 1, "column 35",
                  "ends before column \"backscatter_factor_water\""},
        Malformed{"HeaderTooLong", kMono.substr(0, kMono.size() - 1) + ",note\n100,30,10,1.3,x\n", 1, "column 61",
                  "ends after \"backscatter_factor_water\""},
        Malformed{"NoCases", kMono + "\n", 2, "", "no cases"},
        Malformed{"TooFewFields", kMono + "100,30,10\n", 2, "column 10 (backscatter_factor_water)",
                  "ends after 3 of 4 fields"},
        Malformed{"TooManyFields", kMono + "100,30,10,1.3,7\n", 2, "column 15", "more than the 4 fields"},
        Malformed{"NotANumber", kMono + "100,30,10,1.3\n100,3O,10,1.3\n", 3, "column 5 (energy_kev)",
                  "\"3O\" is not a number"},
        Malformed{"NotANumberAfterBlanks", kMono + "100,  3O,10,1.3\n", 2, "column 7 (energy_kev)", "not a number"},
        Malformed{"EmptyField", kMono + "100,,10,1.3\n", 2, "column 5 (energy_kev)", "empty"},
        Malformed{"TrailingText", kMono + "100,30 keV,10,1.3\n", 2, "column 5 (energy_kev)", "not a number"},
        Malformed{"NotFinite", kMono + "100,30,10,inf\n", 2, "column 11 (backscatter_factor_water)",
                  "not a number"},
        Malformed{"EnergyBelowTheBins", kMono + "100,0.5,10,1.3\n", 2, "column 5 (energy_kev)",
                  "between 1 and 152.5 keV"},
        Malformed{"EnergyAboveTheBins", kMono + "100,200,10,1.3\n", 2, "column 5 (energy_kev)",
                  "between 1 and 152.5 keV"},
        Malformed{"ZeroSsd", kMono + "0,30,10,1.3\n", 2, "column 1 (ssd_cm)", "above 0"},
        Malformed{"NegativeBackscatter", kMono + "100,30,10,-1.3\n", 2, "column 11 (backscatter_factor_water)",
                  "above 0"},
        // B x quotient must stay a normal number to divide by: no infinite deviations.
        Malformed{"DenormalBackscatter", kMono + "100,30,10,1e-320\n", 2, "column 11 (backscatter_factor_water)",
                  "between 0.001 and 1000"},
        Malformed{"TinyQuotient", kSpectral + "80,3.1,0,3,10,1.3,1e-300\n", 2, "column 19 (mu_en_quotient)",
                  "between 0.001 and 1000"},
        Malformed{"CircleWiderThanThePhantom", kMono + "100,30,46,1.3\n", 2, "column 8 (beam_diameter_cm)",
                  "wider than the 40 cm phantom"},
        Malformed{"VoltageOutsideTheModel", kSpectral + "160,3.1,0,5,10,1.3,1.02\n", 2, "column 1 (kvp_kv)",
                  "between 20 and 150 kV"},
        Malformed{"NegativeCopper", kSpectral + "80,3.1,-0.1,5,10,1.3,1.02\n", 2,
                  "column 8 (filtration_added_mmcu)", "between 0 and 10 mm"},
        Malformed{"FieldWiderThanThePhantom", kSpectral + "80,3.1,0,3,45,1.3,1.02\n", 2,
                  "column 12 (field_side_length_cm)", "between 0 and 40 cm"},
        Malformed{"ZeroHvl", kSpectral + "80,3.1,0,0,10,1.3,1.02\n", 2, "column 10 (hvl_mmal)", "above 0"},
        Malformed{"BerylliumBelowTheWindow", kMeasured + "PTB,RQR6,80,20,0.5,2.5,0,950,0.25,2.59,3.96,mmAl\n", 2,
                  "column 16 (Be_mm)", "between 0.8 and 100 mm"},
        Malformed{"HvlInCopper", kMeasured + "PTB,RQR6,80,20,1.0,2.5,0,950,0.25,2.59,3.96,mmCu\n", 2,
                  "column 45 (hvl_unit)", "only mmAl"},
        Malformed{"NamelessQuality", kMeasured + "PTB,,80,20,1.0,2.5,0,950,0.25,2.59,3.96,mmAl\n", 2,
                  "column 5 (quality)", "empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened is refused with an InputError carrying the path exactly as given.
TEST(CaseFile, AFileThatCannotBeReadIsNamed) {
    try {
        readCaseFile("/nonexistent/cases.csv");
        FAIL() << "read";
    } catch (const InputError& error) {
        EXPECT_EQ(error.file(), "/nonexistent/cases.csv");
    }
}

}  // namespace
}  // namespace velmora::validate
