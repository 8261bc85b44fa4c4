/*
 * Tests the parsers of the three engine tables against hand-built fixed-width text with CRLF
 * endings, and the committed tables from VELMORA_DATA_DIR. Each failing case must throw InputError
 * naming the file, the line and the field; the range cases also match a phrase of the reason.
 * replaceLine plants one fault in an otherwise valid table. buildCdf follows parsing with
 * checkedCoherentCdf, so checks on the derived coherent distribution run as well as the per-row
 * ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/io/input_files.h"
#include "formats/input_error.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

std::string waterMix(int rows = 3) {
    std::string text = "Water test table\r\n1.0\r\n" + std::to_string(rows) + "\r\n";
    const char* energies[] = {" .100E-01", " .500E-01", " .200E+00", " .300E+00"};
    for (int i = 0; i < rows; ++i) {
        // The fourth field, 0.3, is what the parser stores as photoelectric. The second, columns
        // 10-19, is the coherent coefficient.
        text += std::string(energies[i]) + "  .500E-01  .200E+00  .300E+00  .100E+01  .100E+01\r\n";
    }
    return text;
}

// The 45 rows put x at 0.25*(i-1), so x(45) = 11.0, and the form factor at 10/i, so row 2 gives
// 5.0. Each line is 36 bytes, which is what the substr(0, 36 * 6) case cuts on.
std::string waterXfs() {
    std::string text;
    for (int i = 1; i <= 45; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%10.3f%12.5f%12.5f\r\n", 0.25 * (i - 1), 10.0 / i, i == 1 ? 0.0 : 9.0);
        text += line;
    }
    return text;
}

// 300 rows of 9 + 4*13 + 2 = 63 bytes each, so substr(0, 299 * 63) leaves exactly 299 rows. The
// last column, 0.5, is the value read into air.value.
std::string musXp() {
    std::string text;
    for (int i = 1; i <= 300; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "%9.4f%13.5f%13.5f%13.5f%13.5f\r\n", 0.5 * i, 1.0, 1.0, 1.0, 0.5);
        text += line;
    }
    return text;
}

// Skips lineNumber-1 newlines, then replaces up to but not including the '\n'. The added "\r"
// keeps the CRLF ending.
std::string replaceLine(std::string text, int lineNumber, const std::string& replacement) {
    std::size_t start = 0;
    for (int i = 1; i < lineNumber; ++i) start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start);
    return text.replace(start, end - start, replacement + "\r");
}

TEST(TableFiles, ValidTablesLoad) {
    const CrossSectionTable mix = parseCrossSectionTable(waterMix(), "Water.mix");
    EXPECT_EQ(mix.count, 3);
    EXPECT_FLOAT_EQ(mix.energy[1], 10.0f);  // MeV to keV
    EXPECT_FLOAT_EQ(mix.energy[3], 200.0f);
    EXPECT_FLOAT_EQ(mix.photoelectric[2], 0.3f);
    const ScatteringFactorTable xfs = parseScatteringFactorTable(waterXfs(), "Water.xfs");
    EXPECT_FLOAT_EQ(xfs.x[45], 11.0f);
    EXPECT_FLOAT_EQ(xfs.formFactor[2], 5.0f);
    const AirCoefficients air = parseAirCoefficients(musXp(), "Mus-XP.dat");
    EXPECT_FLOAT_EQ(air.value[300], 0.5f);
}

TEST(TableFiles, BadTablesNameFileLineAndField) {
    struct Case {
        std::function<void()> parse;
        std::string file;
        int line;
        std::string field;
    };
    const Case cases[] = {
        {[] { parseCrossSectionTable("title\r\n1.0\r\n", "Water.mix"); },
         "Water.mix", 3, "number of energies"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 3, "81"), "Water.mix"); }, "Water.mix", 3, "number of energies"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 2, "abc"), "Water.mix"); }, "Water.mix", 2, "second line"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(3), 3, "4"), "Water.mix"); },
         "Water.mix", 7, "energy (columns 1-9)"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 5, " .500E-01  .500E-01  .200E+00  .000E+00  .100E+01  .100E+01"), "Water.mix"); },
         "Water.mix", 5, "coefficients (columns 10-39)"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 5, " .900E-02  .500E-01  .200E+00  .300E+00  .100E+01  .100E+01"), "Water.mix"); },
         "Water.mix", 5, "energy (columns 1-9)"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 5, " .500E-01  .5x0E-01  .200E+00  .300E+00  .100E+01  .100E+01"), "Water.mix"); },
         "Water.mix", 5, "coherent coefficient (columns 10-19)"},
        {[] { parseCrossSectionTable(waterMix(2), "Water.mix"); }, "Water.mix", 5, "energy (columns 1-9)"},  // top 50 keV
        {[] { parseScatteringFactorTable(waterXfs().substr(0, 36 * 6), "Water.xfs"); }, "Water.xfs", 7, "x (columns 1-10)"},
        {[] { parseScatteringFactorTable(replaceLine(waterXfs(), 45, "     9.000     0.22222     9.00000"), "Water.xfs"); },
         "Water.xfs", 45, "x (columns 1-10)"},
        {[] { parseAirCoefficients(musXp().substr(0, 299 * 63), "Mus-XP.dat"); }, "Mus-XP.dat", 300, "energy (columns 1-9)"},
    };
    // Every case must throw. A parse that returns is recorded as a failure, and the loop goes on
    // to the next case.
    for (const Case& c : cases) {
        try {
            c.parse();
            ADD_FAILURE() << "no error for " << c.file << " line " << c.line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), c.file);
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_EQ(error.field(), c.field) << error.what();
        }
    }
}

// Reads a committed table unchanged from the data folder.
std::string dataFile(const char* name) { return readWholeFile(std::string(VELMORA_DATA_DIR) + "/" + name); }

// A "Water.xfs" that passes every check of its own rows and tests of the
// coherent distribution built from it.
void buildCdf(const std::string& xfs) {
    // The table is not const, since checkedCoherentCdf takes it as built.
    ScatteringFactorTable factors = parseScatteringFactorTable(xfs, "Water.xfs");
    checkedCoherentCdf(factors, "Water.xfs");
}

std::string shiftedXfs(double firstX) {
    std::string text;
    for (int i = 1; i <= 45; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%10.3f%12.5f%12.5f\r\n", firstX + 0.25 * (i - 1), 10.0 / i, 9.0);
        text += line;
    }
    return text;
}

TEST(TableFiles, WhatTheLookupsDeriveMustBeFiniteAndInRange) {
    struct Case {
        std::function<void()> load;
        std::string file;
        int line;
        std::string field;
        std::string reason;
    };
    const std::string xfs = dataFile("Water.xfs");
    const Case cases[] = {
        // An exponent typo: F = 8.1e20 passes every row check, but F^2 x dx overflows single precision.
        {[&] { buildCdf(replaceLine(xfs, 10, "  .140E+00  .81000E+21  .27850E+01")); }, "Water.xfs", 10,
         "form factor (columns 11-22)", "exceeds single precision"},
        {[&] { buildCdf(replaceLine(xfs, 45, "  .100E+26  .57165E-02  .10000E+02")); }, "Water.xfs", 45,
         "form factor (columns 11-22)", "exceeds single precision"},
        // F(x(1)) so large that the terms above x(2) vanish against it.
        {[&] { buildCdf(replaceLine(xfs, 1, "  .000E+00  .10000E+31  .00000E+00")); }, "Water.xfs", 3,
         "form factor (columns 11-22)", "adds nothing"},
        // No x that coherent scattering draws is possible at 5 keV (x <= 0.403 1/Angstrom).
        {[] { buildCdf(shiftedXfs(0.5)); }, "Water.xfs", 2, "x (columns 1-10)", "could never end"},
        // Extrapolated from a steep first interval down to 5 keV: infinite, or 0.
        {[] {
             parseCrossSectionTable("t\r\n1.0\r\n3\r\n"
                                    " .100E+00  .100E+01  .200E+00  .300E+00  .100E+01  .100E+01\r\n"
                                    " .101E+00  .100E-30  .200E+00  .300E+00  .100E+01  .100E+01\r\n"
                                    " .200E+00  .100E-30  .200E+00  .300E+00  .100E+01  .100E+01\r\n",
                                    "Water.mix");
         },
         "Water.mix", 4, "coefficients (columns 10-39)", "at 5 keV"},
        {[] {
             // The same steep interval, rising instead, extrapolates towards 0 and is refused by
             // the finite-and-positive rule.
             parseCrossSectionTable("t\r\n1.0\r\n3\r\n"
                                    " .100E+00  .100E-30  .200E+00  .300E+00  .100E+01  .100E+01\r\n"
                                    " .101E+00  .100E+01  .200E+00  .300E+00  .100E+01  .100E+01\r\n"
                                    " .200E+00  .100E+01  .200E+00  .300E+00  .100E+01  .100E+01\r\n",
                                    "Water.mix");
         },
         "Water.mix", 4, "coefficients (columns 10-39)", "every one must be finite and positive"},
        // A photoelectric share that rounds to 0: a photon could scatter for ever.
        {[] {
             // A photoelectric value of 1e-38 beside 1e31 in the third field gives a share that
             // rounds to zero, and that is refused.
             parseCrossSectionTable("t\r\n1.0\r\n2\r\n"
                                    " .100E-02  .100E+01  .100E+31  .100E-37  .100E+01  .100E+01\r\n"
                                    " .200E+00  .100E+01  .100E+31  .100E-37  .100E+01  .100E+01\r\n",
                                    "Water.mix");
         },
         "Water.mix", 4, "coefficients (columns 10-39)", "photoelectric share"},
        // 1e36 MeV is beyond single precision in keV.
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 6, " .100E+37  .500E-01  .200E+00  .300E+00  .100E+01  .100E+01"), "Water.mix"); },
         "Water.mix", 6, "energy (columns 1-9)", "finite"},
        {[] { parseCrossSectionTable(replaceLine(waterMix(), 3, "1e999999"), "Water.mix"); }, "Water.mix", 3,
         "number of energies", "the number is too large"},
        {[] { parseScatteringFactorTable(replaceLine(waterXfs(), 7, "  1.5E+999  1.00000  9.00000"), "Water.xfs"); },
         "Water.xfs", 7, "x (columns 1-10)", "too large"},
    };
    for (const Case& c : cases) {
        try {
            c.load();
            ADD_FAILURE() << "no error for " << c.file << " line " << c.line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), c.file);
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_EQ(error.field(), c.field) << error.what();
            // Only a phrase of the reason is matched, so the rest of the message text may change.
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
        }
    }
    // The committed tables pass, and their distribution rises from 0 to 1.
    ScatteringFactorTable factors = parseScatteringFactorTable(xfs, "Water.xfs");
    // The committed scattering table must pass the distribution checks as well as the row checks.
    const CoherentCdf cdf = checkedCoherentCdf(factors, "Water.xfs");
    // The distribution starts at index 2 with 0 and ends at exactly 1.
    EXPECT_EQ(cdf.value[2], 0.0f);
    EXPECT_EQ(cdf.top, 1.0f);
    EXPECT_NO_THROW(parseCrossSectionTable(dataFile("Water.mix"), "Water.mix"));
}

// A folder that does not exist must raise InputError rather than any other error. Its message
// names Water.mix, the first table looked for.
TEST(TableFiles, AMissingTableIsNamed) {
    try {
        loadInteractionData("/nonexistent-study-folder");
        FAIL();
    } catch (const InputError& error) {
        EXPECT_NE(std::string(error.what()).find("Water.mix"), std::string::npos);
    }
}

}  // namespace
}  // namespace velmora
