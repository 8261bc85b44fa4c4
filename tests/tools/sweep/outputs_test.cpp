// The tables a sweep writes: exactly the columns named, numbers that read back,
// and the two files in the schema of the mapping tools' correction tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/sweep/outputs.h"
#include "tools/sweep/sweep_program.h"

namespace velmora::sweep {
namespace {

// Every separator starts a new field, so empty fields are kept: "a,,b" gives {"a", "", "b"}, a
// trailing separator gives a trailing empty part, and "" gives one empty part. substr with end at
// npos takes the rest of the text.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// A CSV file as a header and rows of named fields; every line must end in LF
// and hold as many fields as the header.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
};
// Fields are split on every comma with no quoting, and each row maps header names to fields. A row
// with the wrong count is reported but still kept, filled only up to the shorter of the two.
Csv readCsv(const std::string& text) {
    Csv csv;
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::vector<std::string> lines = split(text, '\n');
    // The final LF leaves one empty part after the last line: "a,b\n1,2\n" splits into {"a,b",
    // "1,2", ""}, and that part is dropped here.
    lines.pop_back();
    csv.header = split(lines[0], ',');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = split(lines[i], ',');
        EXPECT_EQ(fields.size(), csv.header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t f = 0; f < fields.size() && f < csv.header.size(); ++f) row[csv.header[f]] = fields[f];
        csv.rows.push_back(row);
    }
    return csv;
}

// strtod must use up the whole text, so "1.5x" or "" fails the expectation. The parsed value, 0
// for "", is still returned so the test goes on.
double number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_TRUE(!text.empty() && *end == '\0') << "not a number: \"" << text << "\"";
    return value;
}

// The value is rounded to the given decimals before zeros are trimmed: 8.33333333 at 4 gives
// "8.3333", and zeros before the point stay, as in "120". A value that rounds to zero, even a
// negative one, is expected as "0" and not "-0".
TEST(Outputs, DecimalTextDropsTrailingZerosOnly) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    for (const Case& c : {Case{10, 4, "10"}, Case{8.33333333, 4, "8.3333"}, Case{0.3, 6, "0.3"}, Case{120, 2, "120"},
                          Case{2.50, 3, "2.5"}, Case{-0.00001, 3, "0"}, Case{1e-7, 6, "0"}}) {
        EXPECT_EQ(decimalText(c.value, c.decimals), c.text) << c.value;
    }
}

TEST(Outputs, SweepCsvHasTheDocumentedColumns) {
    EXPECT_EQ(sweepCsvHeader(),
              "kvp_kv,filtration_added_mmal,filtration_added_mmcu,anode_angle_deg,ripple_percent,hvl_mmal,hvl_mmcu,"
              "fid_cm,fsd_cm,field_side_at_fid_cm,field_side_length_cm,incidence_angle_deg,"
              "couch_water_equivalent_cm,histories,time_s,"
              "dose_surface_total,dose_surface_total_se,dose_surface_primary,dose_surface_primary_se,"
              "dose_surface_scatter,dose_surface_scatter_se,dose_layer_total,dose_layer_total_se,"
              "dose_layer_primary,dose_layer_primary_se,dose_layer_scatter,dose_layer_scatter_se,"
              "backscatter,backscatter_se,mu_en_quotient,k_patient_support,k_patient_support_se,"
              "k_incidence,k_incidence_se,dose_per_air_kerma,dose_per_air_kerma_se,"
              "support,support_thickness_cm,phantom,phantom_width_cm,phantom_thickness_cm,dose_to");
}

// The sweep runs once for the whole suite in SetUpTestSuite, and each test reads its files from
// the shared static folder. Each test asserts status_ first, because a failed run leaves files
// missing. The folder is deleted only in TearDownTestSuite.
class FinishedSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TemporaryFolder;
        folder_->write("sweep.toml", testing::smallSweep());
        std::ostringstream out, err;
        status_ = runSweepProgram({folder_->file("sweep.toml"), "--out", folder_->file("out"), "--threads", "2"},
                                  ProgramStreams{out, err});
        // Any text on the error stream, even a warning, fails here, although the tests still read
        // the outputs afterwards.
        EXPECT_EQ(err.str(), "");
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::string read(const std::string& name) { return folder_->read("out/" + name); }

    static testing::TemporaryFolder* folder_;
    static int status_;
};
testing::TemporaryFolder* FinishedSweep::folder_ = nullptr;
int FinishedSweep::status_ = -1;

TEST_F(FinishedSweep, MediumAndBackscatterHasPySkinDosesColumnsAndOneRowPerNormalBarePoint) {
    ASSERT_EQ(status_, 0);
    const Csv table = readCsv(read("correction_medium_and_backscatter.csv"));
    // The header of PySkinDose's table_data/correction_medium_and_backscatter.csv.
    EXPECT_EQ(table.header, split("kvp_kv,filtration_inherent_mmal,filtration_added_mmcu,hvl_mmal,h,"
                                  "field_side_length_cm,backscatter,mu_en_quotient",
                                  ','));
    ASSERT_EQ(table.rows.size(), 1u);
    const Csv sweep = readCsv(read("sweep.csv"));
    const auto& row = table.rows[0];
    // The sweep's four rows alternate no couch and 1.5 cm couch at 0 then 45 deg, so row 0 is the
    // one point that has a backscatter value.
    const auto& point = sweep.rows[0];  // 0 deg, no couch
    EXPECT_EQ(row.at("kvp_kv"), "80");
    EXPECT_EQ(row.at("filtration_inherent_mmal"), "3.1");
    EXPECT_EQ(row.at("filtration_added_mmcu"), "0");
    EXPECT_EQ(row.at("field_side_length_cm"), "10");
    EXPECT_NEAR(number(row.at("hvl_mmal")), number(point.at("hvl_mmal")), 1e-9);
    EXPECT_GT(number(row.at("h")), 0.6);
    EXPECT_LT(number(row.at("h")), 0.8);
    // Four decimals in the table against more in sweep.csv: half the last digit,
    // and a little for the binary form of a value that ends in 5.
    const double halfLastDigit = 5e-5 * (1 + 1e-9);
    EXPECT_NEAR(number(row.at("backscatter")), number(point.at("backscatter")), halfLastDigit);
    EXPECT_NEAR(number(row.at("mu_en_quotient")), number(point.at("mu_en_quotient")), halfLastDigit);
}

TEST_F(FinishedSweep, TableAndPadHasPySkinDosesColumnsAndOneRowPerCouchPoint) {
    ASSERT_EQ(status_, 0);
    const Csv table = readCsv(read("correction_table_and_pad_attenuation.csv"));
    // The header of PySkinDose's table_data/correction_table_and_pad_attenuation.csv.
    EXPECT_EQ(table.header, split("kvp_kv,filtration_added_mmcu,filtration_added_mmal,device_model,"
                                  "acquisition_plane,k_patient_support,comment",
                                  ','));
    const Csv sweep = readCsv(read("sweep.csv"));
    ASSERT_EQ(table.rows.size(), 2u);  // couch 1.5 cm at 0 and 45 deg
    const char* angles[] = {"0", "45"};
    for (int i = 0; i < 2; ++i) {
        const auto& row = table.rows[i];
        // Table row i pairs with sweep row 2i+1, rows 1 and 3, which are the couch points at 0 and
        // 45 deg.
        const auto& point = sweep.rows[2 * i + 1];
        EXPECT_EQ(row.at("kvp_kv"), "80");
        EXPECT_EQ(row.at("filtration_added_mmcu"), "0");
        EXPECT_EQ(row.at("filtration_added_mmal"), "3.1");
        EXPECT_EQ(row.at("device_model"), "Test couch");
        EXPECT_EQ(row.at("acquisition_plane"), "Single Plane");
        EXPECT_NEAR(number(row.at("k_patient_support")), number(point.at("k_patient_support")), 5e-5);
        EXPECT_EQ(row.at("comment"), std::string("couch 1.5 cm water-equivalent; incidence ") + angles[i] +
                                         " deg; field 10 cm at the skin (12 cm at FID 120 cm); FSD 100 cm; "
                                         "velmora-sweep");
    }
}

TEST_F(FinishedSweep, SweepCsvReadsBackWithItsReferencesAndEmptyFieldsWhereAFactorIsUndefined) {
    ASSERT_EQ(status_, 0);
    const Csv sweep = readCsv(read("sweep.csv"));
    EXPECT_EQ(sweep.header, split(sweepCsvHeader(), ','));
    ASSERT_EQ(sweep.rows.size(), 4u);
    for (std::size_t i = 0; i < sweep.rows.size(); ++i) {
        const auto& row = sweep.rows[i];
        for (const auto& [column, text] : row) {
            if (text.empty()) {
                // rfind at position 0 tests for a prefix, so both backscatter and backscatter_se
                // may be empty, and no other column may.
                EXPECT_TRUE(column.rfind("backscatter", 0) == 0) << column;
            } else if (column != "support" && column != "phantom" && column != "dose_to") {
                number(text);
            }
        }
        // In the block of water: no support stack, the 40 x 40 x 20 cm water phantom.
        EXPECT_EQ(row.at("support"), "none");
        EXPECT_EQ(row.at("phantom"), "water");
        EXPECT_EQ(row.at("phantom_width_cm"), "40");
        EXPECT_EQ(row.at("dose_to"), "medium");
        EXPECT_EQ(row.at("backscatter").empty(), i != 0);
        EXPECT_EQ(row.at("dose_per_air_kerma"), row.at("dose_surface_total"));
        EXPECT_EQ(row.at("histories"), sweep.rows[0].at("histories"));
        // The three doses are each printed rounded, so their sum is checked within a tolerance and
        // not exactly.
        EXPECT_NEAR(number(row.at("dose_surface_total")),
                    number(row.at("dose_surface_primary")) + number(row.at("dose_surface_scatter")), 2e-5);
    }
    EXPECT_EQ(sweep.rows[1].at("couch_water_equivalent_cm"), "1.5");
    // On the bare point the ratio is that point over itself, written with five decimals as exactly
    // 1 and an error of exactly 0.
    EXPECT_EQ(sweep.rows[0].at("k_patient_support"), "1.00000");
    EXPECT_EQ(sweep.rows[0].at("k_patient_support_se"), "0.00000");
    // Row 3 (45 deg, couch) is divided by row 1 (0 deg, couch); the bound allows for the rounding
    // of the printed doses.
    EXPECT_NEAR(number(sweep.rows[3].at("k_incidence")),
                number(sweep.rows[3].at("dose_surface_total")) / number(sweep.rows[1].at("dose_surface_total")),
                2e-4);
}

}  // namespace
}  // namespace velmora::sweep
