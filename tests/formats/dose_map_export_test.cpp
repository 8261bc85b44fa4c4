/*
 * Tests that build dose-map arrays from a formatted result file and, when its identity matches,
 * from the uncertainty CSV beside it. They then check the metadata, image layout and npz/mhd
 * exports made from those arrays. The ResultPair fixture formats a result with known bin values
 * and writes an uncertainty text whose identity line comes from resultIdentity on those exact
 * bytes, so doseMapFromResult accepts it. Other tests alter one side of that pair: a side file of
 * another run, an asterisk header field or a broken CSV row. They check what the arrays keep or
 * what error is raised. Cells are x-major, with y the faster index.
 */
#include "formats/dose_map_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"
#include "tests/support/temporary_folder.h"

namespace velmora {
namespace {

// Values per component; the bin tests show 400 x bins by 200 y bins, so 80,000.
constexpr std::size_t kCells = kResultCellsPerComponent;

// A result of angle 30, FID 100, FSD 70, field 20, couch 1.5 cm and 10^7
// photons whose bin (ix, iy) holds ix + iy / 1000 (primary) and half of it
// (scatter), and the uncertainty file that belongs to it.
struct ResultPair {
    // The exact floats written, kept so the tests can compare what comes back against them.
    std::vector<float> primary = std::vector<float>(kCells);
    std::vector<float> scatter = std::vector<float>(kCells);
    std::string result;
    std::string uncertainty;

    explicit ResultPair(float angle = 30.0f) {
        for (std::size_t i = 0; i < kCells; ++i) {
            // x-major order: ix - 1 = i / kResultYBins and iy - 1 = i % kResultYBins, so cell (37,
            // 123) holds 37 + 0.123 = 37.123 and its scatter holds half, 18.5615.
            primary[i] = static_cast<float>(i / kResultYBins + 1) + static_cast<float>(i % kResultYBins + 1) / 1000.0f;
            scatter[i] = primary[i] / 2;
        }
        ResultFileContents contents;
        // Nine spectrum lines open the header; the metadata test looks for the ninth.
        for (int i = 0; i < 9; ++i) contents.spectrumHeader[i] = "spectrum line " + std::to_string(i + 1);
        contents.parameters = RunParameters{angle, 100, 70, 20, 1.5f, 1e7f, "map.ddat"};
        contents.primary = primary;
        contents.scatter = scatter;
        // The result file keeps three digits of this value, so the metadata shows 2.5e-10 rather
        // than 2.503e-10.
        contents.airKerma = 2.503e-10f;
        result = formatResultFile(contents);
        // The identity hashes the formatted result bytes, tying the side file to this one result;
        // the estimator field shows that further fields may follow the standard ones.
        IdentityFields identity = resultIdentity("map.ddat", contents.parameters, result);
        identity.emplace_back("estimator", "track-length");
        uncertainty = formatIdentityLine(identity) + "\r\n# a comment\r\n" +
                      "ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se\r\n";
        char line[200];
        for (std::size_t i = 0; i < kCells; ++i) {
            const int ix = static_cast<int>(i / kResultYBins) + 1, iy = static_cast<int>(i % kResultYBins) + 1;
            // Six significant digits, more than the result file's four. For ix 1, iy 1: x_cm = 0.1
            // * (1 - 200) - 0.05 = -19.95, y_cm = 0.05 and total = 1.001 + 0.5005 = 1.5015.
            std::snprintf(line, sizeof line, "%d,%d,%.2f,%.2f,%.6g,%.3g,%.6g,%.3g,%.6g,%.3g\r\n", ix, iy,
                          0.1 * (ix - 200) - 0.05, 0.1 * iy - 0.05, static_cast<double>(primary[i]) + scatter[i],
                          0.03, primary[i], 0.02, scatter[i], 0.01);
            uncertainty += line;
        }
    }
};

// One-based bins to the x-major index: cell(37, 123) = 36 * 200 + 122 = 7322.
std::size_t cell(int ix, int iy) { return static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1); }

TEST(DoseMapExport, BinCentresAreThoseOfTheUncertaintyFile) {
    const std::vector<double> x = doseMapXCentresCm(), y = doseMapYCentresCm();
    ASSERT_EQ(x.size(), 400u);
    ASSERT_EQ(y.size(), 200u);
    char text[32];
    for (int ix = 1; ix <= 400; ++ix) {
        // Each expected centre is the same %.2f text the uncertainty file writes, read back with
        // stod, so the exported centres equal the CSV's decimals exactly rather than a nearby
        // double.
        std::snprintf(text, sizeof text, "%.2f", 0.1 * (ix - 200) - 0.05);
        ASSERT_EQ(x[ix - 1], std::stod(text)) << ix;  // the decimal the file states, to the bit
    }
    // The two middle x bins straddle zero symmetrically, and y runs from 0.05 to 19.95 cm.
    EXPECT_EQ(x[199], -0.05);
    EXPECT_EQ(x[200], 0.05);
    EXPECT_EQ(y.front(), 0.05);
    EXPECT_EQ(y.back(), 19.95);
}

TEST(DoseMapExport, FromAResultAndTheUncertaintyFileThatBelongsToIt) {
    const ResultPair pair;
    // The directory part of the path is dropped: the metadata names only map.ddat.
    const DoseMapArrays maps = doseMapFromResult(pair.result, "dir/map.ddat", pair.uncertainty, "test 1.0");
    ASSERT_TRUE(maps.hasStandardErrors());
    // Six significant digits from the side file, not the result file's four.
    EXPECT_EQ(maps.primary[cell(37, 123)], 37.123f);
    EXPECT_EQ(maps.scatter[cell(37, 123)], 18.5615f);
    // Bin (400, 200): primary 400.2 plus scatter 200.1 gives 600.3.
    EXPECT_EQ(maps.total[cell(400, 200)], 600.3f);
    EXPECT_EQ(maps.totalSe[cell(1, 1)], 0.03f);
    EXPECT_EQ(maps.scatterSe[cell(400, 200)], 0.01f);
    // text(0) writes the object on one line, so each expected piece is found by plain substring
    // search.
    const std::string meta = maps.meta.text(0);
    // result_bytes matches the 1,762,046-byte length of a formatted result file.
    for (const char* part : {"\"program\": \"test 1.0\"", "\"result_file\": \"map.ddat\"", "\"air_kerma_gy\": 2.5e-10" /* E10.3 */,
                             "\"incidence_angle_deg\": 30", "\"fid_cm\": 100", "\"fsd_cm\": 70",
                             "\"field_size_at_fid_cm\": 20", "\"couch_water_equivalent_cm\": 1.5",
                             "\"photon_count\": 1e+07", "\"estimator\": \"track-length\"", "\"mode\": \"multi-core\"",
                             "\"depth_from_cm\": 1.5", "\"thickness_cm\": 0.2", "spectrum line 9",
                             "64 independent batches", "\"result_bytes\": 1762046"})
        EXPECT_NE(meta.find(part), std::string::npos) << part << " in " << meta;
    EXPECT_NE(meta.find("\"result_sha256\": \"" + sha256Hex(pair.result) + "\""), std::string::npos);
}

TEST(DoseMapExport, FromAResultAloneOrBesideAnUncertaintyFileOfAnotherRun) {
    // An angle of -30 gives the second pair another identity, so its uncertainty file names a
    // different result.
    const ResultPair pair, other(-30.0f);
    // First no side file at all, then one of another run; both must yield the same result-only
    // arrays.
    for (const std::optional<std::string>& side : {std::optional<std::string>{}, std::optional(other.uncertainty)}) {
        const DoseMapArrays maps = doseMapFromResult(pair.result, "map.ddat", side, "test");
        EXPECT_FALSE(maps.hasStandardErrors());
        // Without the CSV the value comes from the result's field: 37.123 is written with four
        // digits and read back as 37.12.
        EXPECT_EQ(maps.primary[cell(37, 123)], 37.12f) << "E11.4 keeps four digits";
        // The total is the sum of the two rounded components, 37.12 + 18.56, rounded once to
        // float.
        EXPECT_EQ(maps.total[cell(37, 123)], static_cast<float>(37.12 + 18.56));
        const std::string meta = maps.meta.text(0);
        EXPECT_NE(meta.find("\"estimator\": null"), std::string::npos) << "not known from a result file";
        EXPECT_NE(meta.find("\"standard_errors\": null"), std::string::npos);
        EXPECT_NE(meta.find("four significant digits"), std::string::npos);
    }
}

TEST(DoseMapExport, AHeaderFieldOfAsterisksIsUnknown) {
    ResultPair pair;
    // The angle field reads " 30.0" right after " = ", so angle + 3 starts the five characters
    // that the asterisks overwrite, the spelling a field that did not fit gets.
    const std::size_t angle = pair.result.find(" =  30.0 ");
    ASSERT_NE(angle, std::string::npos);
    pair.result.replace(angle + 3, 5, "*****");
    const std::string meta = doseMapFromResult(pair.result, "map.ddat", std::nullopt, "t").meta.text(0);
    // Such a field is reported as null instead of making the whole result unreadable.
    EXPECT_NE(meta.find("\"incidence_angle_deg\": null"), std::string::npos) << meta;
}

TEST(DoseMapExport, AMalformedUncertaintyFileIsRefusedWithItsLineAndField) {
    const ResultPair pair;
    const std::size_t firstRow = pair.uncertainty.find("\r\n1,1,") + 2;
    const struct {
        std::string from, to;
        int line;
        std::string field;
    } cases[] = {
        {"1,1,-19.95,0.05,1.5015", "1,1,-19.95,0.05,-1.5015", 4, "total"},
        {",0.02,", ",x,", 4, "primary_se"},
        {"1,2,-19.95,0.15", "1,3,-19.95,0.15", 5, "ix,iy"},
        {"1,1,-19.95,0.05,1.5015,0.03,1.001,0.02,0.5005,0.01\r\n", "1,1\r\n", 4, ""},
        {"ix,iy,x_cm", "iy,ix,x_cm", 3, "column names"},
    };
    for (const auto& c : cases) {
        std::string side = pair.uncertainty;
        // Only the column-name case begins with "ix," and is searched from the top.
        const std::size_t at = c.from.starts_with("ix,") ? side.find(c.from) : side.find(c.from, firstRow);
        ASSERT_NE(at, std::string::npos) << c.from;
        side.replace(at, c.from.size(), c.to);
        try {
            doseMapFromResult(pair.result, "map.ddat", side, "t");
            ADD_FAILURE() << "accepted: " << c.to;
        } catch (const InputError& error) {
            // Errors name the side file, the result name with .unc.csv appended.
            EXPECT_EQ(error.file(), "map.ddat.unc.csv");
            EXPECT_EQ(error.line(), c.line) << c.to;
            EXPECT_EQ(error.field(), c.field) << c.to;
        }
    }
    // Drops the last 200 bytes and cuts back to the last whole line, leaving well-formed rows but
    // fewer than 80,000, which must still be refused.
    std::string cut = pair.uncertainty.substr(0, pair.uncertainty.size() - 200);
    cut.resize(cut.rfind("\r\n") + 2);
    EXPECT_THROW(doseMapFromResult(pair.result, "map.ddat", cut, "t"), InputError);
}

TEST(DoseMapExport, FormatListsStemsAndPaths) {
    const struct {
        const char* list;
        bool npz, mhd;
    } good[] = {{"npz", true, false}, {"mhd", false, true}, {"npz,mhd", true, true}, {"mhd,npz", true, true}};
    for (const auto& c : good) {
        const ExportFormats formats = parseExportFormats(c.list);
        EXPECT_EQ(formats.npz, c.npz) << c.list;
        EXPECT_EQ(formats.mhd, c.mhd) << c.list;
    }
    // Refused: empty, unknown names, a trailing comma, a repeat, other letter case and a blank as
    // separator.
    for (const char* bad : {"", "npy", "npz,", "npz,npz", "NPZ", "npz mhd"})
        EXPECT_THROW(parseExportFormats(bad), std::invalid_argument) << bad;

    // Only a trailing .ddat is cut; blanks and directories stay.
    EXPECT_EQ(exportStem("study/run 1.ddat"), "study/run 1");
    EXPECT_EQ(exportStem("run.dda"), "run.dda");  // a name cut at 30 bytes is kept whole
    // A name that is only the extension keeps it, so this stem is not just "dir/".
    EXPECT_EQ(exportStem("dir/.ddat"), "dir/.ddat");
    // The npz first, then a raw data file and its mhd header for total, primary and scatter in
    // turn.
    EXPECT_EQ(exportPaths("a", {true, true}, false),
              (std::vector<std::string>{"a.npz", "a.total.raw", "a.total.mhd", "a.primary.raw", "a.primary.mhd",
                                        "a.scatter.raw", "a.scatter.mhd"}));
    // With standard errors and only mhd, twelve paths: six images of a raw and an mhd file each.
    EXPECT_EQ(exportPaths("a", {false, true}, true).size(), 12u);
}

TEST(DoseMapExport, TheImageHasXAlongItsFirstAxisInMillimetres) {
    // Each value is its own x-major index, so a misplaced element shows which cell it came from.
    std::vector<float> xMajor(kCells);
    for (std::size_t i = 0; i < kCells; ++i) xMajor[i] = static_cast<float>(i);
    std::vector<float> buffer;
    const MetaImage image = doseMapImage(xMajor, buffer);
    // 400 by 200 bins of 1 mm, the 0.1 cm bins; the offset is the first bin centre, -19.95 cm and
    // 0.05 cm, in millimetres.
    EXPECT_EQ(image.size, (std::vector<std::size_t>{400, 200}));
    EXPECT_EQ(image.spacing, (std::vector<double>{1.0, 1.0}));
    // The image stores x fastest, index (iy - 1) * 400 + (ix - 1), the transpose of the x-major
    // input, so the loop below compares corners and inner cells across both layouts.
    EXPECT_EQ(image.offset, (std::vector<double>{-199.5, 0.5}));
    // Element (i, j) of the image is x bin i + 1, |y| bin j + 1.
    for (const auto& [ix, iy] : {std::pair{1, 1}, {2, 1}, {1, 2}, {400, 200}, {201, 7}})
        EXPECT_EQ(image.values[static_cast<std::size_t>(iy - 1) * 400 + (ix - 1)], xMajor[cell(ix, iy)]);
}

TEST(DoseMapExport, WritesExactlyTheFilesItNames) {
    testing::TemporaryFolder folder;
    const ResultPair pair;
    for (const bool withErrors : {false, true}) {
        // Emptied on each pass so files from the run without errors are not counted in the run
        // with them.
        std::filesystem::remove_all(folder.path());
        std::filesystem::create_directory(folder.path());
        const DoseMapArrays maps =
            doseMapFromResult(pair.result, "map.ddat", withErrors ? std::optional(pair.uncertainty) : std::nullopt, "t");
        const std::string stem = folder.file("map");
        writeDoseMapExports(stem, maps, {true, true});
        // The files written must equal the paths named, no more and no fewer; both lists are
        // sorted before comparing.
        std::vector<std::string> expected = exportPaths(stem, {true, true}, withErrors), found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) found.push_back(entry.path());
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        // The npz on disk equals, byte for byte, the in-memory encoding of the same arrays.
        EXPECT_EQ(folder.read("map.npz"), formatNpz(doseMapNpyArrays(maps)));
    }
}

}  // namespace
}  // namespace velmora
