// velmora-rdsr as a user runs it: the files it writes and the keys scripts rely
// on, the progress with the time left, --check, --sensitivity, and one message
// for each input it refuses.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/temporary_folder.h"
#include "tests/tools/rdsr/synthetic_report.h"
#include "tools/rdsr/rdsr_program.h"

namespace velmora::rdsr {
namespace {

using velmora::testing::TemporaryFolder;

// The exit status of one run and everything it wrote to standard output and standard error, kept
// so a failing check can print it.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs the program in this process with string streams in place of the console, so each test reads
// exactly what a user would see. The third ProgramStreams value is passed as shown.
Outcome runProgram(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int status = runRdsrProgram(arguments, ProgramStreams{out, err, false});
    return {status, out.str(), err.str()};
}

// One event that the planner accepts. Only the angles and the table's longitudinal position vary
// between calls. Lengths are in mm and areas in m2, as the report states them, and the reader
// gives them back in cm. For example, a DAP of 8.1e-4 Gy m2 reads as 8.1 Gy cm2.
testing::SyntheticEvent event(double primary, double secondary, double tableLongitudinalMm = 0) {
    testing::SyntheticEvent e;
    // The comma operator only groups related assignments on one line; each one is an ordinary
    // assignment.
    e.doseRpGy = 0.05, e.dapGyM2 = 8.1e-4, e.kvp = 80;
    e.primaryDeg = primary, e.secondaryDeg = secondary;
    e.sourceIsocenterMm = 785, e.sourceDetectorMm = 1000, e.fieldAreaM2 = 0.04;
    e.tableLongitudinalMm = tableLongitudinalMm, e.tableLateralMm = 0, e.tableHeightMm = 150;
    e.filtersMm = {{"Cu", 0.1}};
    return e;
}

// Each test gets a fresh temporary folder. report() always writes to the same exam.dcm, so a
// second call in one test replaces the first report.
class Program : public ::testing::Test {
protected:
    std::string report(const std::vector<testing::SyntheticEvent>& events) {
        testing::SyntheticReport r;
        r.events = events;
        const std::string path = folder_.file("exam.dcm");
        testing::writeSyntheticReport(path, r);
        return path;
    }
    TemporaryFolder folder_{"rdsr-program"};
};

// Three events: one at normal incidence, one at 25 degrees moved 50 mm along the table, and one
// without kVp that must be skipped.
TEST_F(Program, WritesTheMapTheTablesAndTheSummary) {
    testing::SyntheticEvent noKvp = event(0, 0);
    noKvp.kvp.reset();
    const std::string exam = report({event(0, 0), event(25, 0, 50), noKvp});
    const std::string out = folder_.file("out");
    // A small history count keeps the run short. These checks look only at files and keys, so dose
    // precision does not matter here.
    const Outcome run = runProgram({exam, "--out", out, "--histories", "20000", "--threads", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The line scripts parse: events read, used and skipped, then each skip reason with its count.
    EXPECT_NE(run.out.find("Events: 3, used 2, skipped 1: no kVp 1"), std::string::npos) << run.out;
    // Two used events at different angles give two engine runs. The 0.1 Cu comes from the event,
    // and the aluminium, which the event does not state, comes from the built-in settings.
    EXPECT_NE(run.out.find("[1/2] events 1: 80 kV 2.5 Al 0.1 Cu, 0 deg"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("left"), std::string::npos) << run.out;  // the time left after the first run

    // The keys below are the ones scripts rely on, so renaming any of them breaks their users.
    std::ifstream jsonFile(out + "/summary.json");
    const nlohmann::json summary = nlohmann::json::parse(jsonFile);
    for (const char* key : {"peak_skin_dose_gy", "peak_skin_dose_se_gy", "total_air_kerma_gy", "total_dap_gy_cm2",
                            "seconds"}) {
        EXPECT_TRUE(summary.at(key).is_number()) << key;
    }
    EXPECT_TRUE(summary.at("peak_position_cm").at("head").is_number());
    EXPECT_TRUE(summary.at("peak_position_cm").at("left").is_number());
    // A single run of this size stays far below 2 Gy, so the area above every threshold is exactly
    // 0.
    for (const char* threshold : {"2", "3", "5"}) EXPECT_EQ(summary.at("area_above_cm2").at(threshold), 0.0);
    EXPECT_EQ(summary.at("events"), 3);
    EXPECT_EQ(summary.at("events_used"), 2);
    EXPECT_EQ(summary.at("events_skipped"), 1);
    EXPECT_EQ(summary.at("engine_runs"), 2);
    // Air kerma is summed over all three events, including the skipped one: 3 x 0.05 = 0.15 Gy.
    // DAP is summed the same way: 3 x 8.1e-4 Gy m2 x 1e4 = 24.3 Gy cm2.
    EXPECT_DOUBLE_EQ(summary.at("total_air_kerma_gy").get<double>(), 0.15);
    EXPECT_NEAR(summary.at("total_dap_gy_cm2").get<double>(), 3 * 8.1, 1e-9);
    // More than one event's air kerma at the skin (0.05 Gy): backscatter, and two fields overlapping.
    EXPECT_GT(summary.at("peak_skin_dose_gy").get<double>(), 0.05);

    std::ifstream csvFile(out + "/events.csv");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(csvFile, line)) lines.push_back(line);
    // One header line and one row per event, used or not.
    ASSERT_EQ(lines.size(), 4u);
    // rfind with position 0 tests for a prefix, so the leading columns must keep this order.
    EXPECT_EQ(lines[0].rfind("event,uid,started,type,plane,protocol,dose_rp_gy,dap_gy_cm2,kvp_kv,", 0), 0u);
    EXPECT_NE(lines[1].find(",used,head-first-supine,setting,"), std::string::npos) << lines[1];
    // Row 3 is the event without kVp, which keeps its place in the table with its skip reason.
    EXPECT_NE(lines[3].find(",skipped: no kVp,"), std::string::npos) << lines[3];

    // The PNG is loaded with Qt, and pixels of exactly the marker colour are counted. A change of
    // marker colour or size must be reflected here.
    const QImage picture(QString::fromStdString(out + "/skin-dose.png"));
    ASSERT_FALSE(picture.isNull());
    int marker = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) marker += picture.pixelColor(x, y) == QColor(0, 90, 200);
    }
    EXPECT_GT(marker, 20);  // the ring and cross on the peak

    // The .npz file is a zip archive, so it must start with the zip local file signature. Zip
    // headers store member names as plain bytes, which lets a substring search find each array.
    std::ifstream archive(out + "/skin-dose.npz", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(archive)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    for (const char* member : {"dose_gy.npy", "dose_se_gy.npy", "head_cm.npy", "left_cm.npy", "meta.npy"}) {
        EXPECT_NE(bytes.find(member), std::string::npos) << member;
    }
    // The MetaImage header of the standard-error map must give the grid size, the bin spacing and
    // the raw file beside it.
    std::ifstream header(out + "/skin-dose-se.mhd");
    const std::string mhd((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    EXPECT_NE(mhd.find("DimSize = 300 200"), std::string::npos) << mhd;
    EXPECT_NE(mhd.find("ElementSpacing = 2 2"), std::string::npos) << mhd;
    EXPECT_NE(mhd.find("ElementDataFile = skin-dose-se.raw"), std::string::npos) << mhd;
}

// Moving what the report does not say: a skin 2 cm deeper lies 2 cm nearer
// the focus, (63.5 / 61.5)^2 = 1.066 times the air kerma, a little less in a
// field 3 % smaller; a harder beam leaves more per air kerma; a thicker support less.
TEST_F(Program, SensitivityMovesThePeakAsThePhysicsSays) {
    // A single event at normal incidence, so each change acts on one beam alone.
    const std::string exam = report({event(0, 0)});
    const std::string out = folder_.file("out");
    // Many more histories than the other tests use, so that statistical noise stays well inside
    // the 1.5 percentage point tolerance below.
    const Outcome run =
        runProgram({exam, "--out", out, "--histories", "400000", "--threads", "2", "--sensitivity"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream jsonFile(out + "/summary.json");
    const nlohmann::json cases = nlohmann::json::parse(jsonFile).at("sensitivity");
    // Six cases in fixed order, a pair of opposite changes for each of table height, inherent
    // filtration and support thickness, as the comments below mark.
    ASSERT_EQ(cases.size(), 6u);
    const auto change = [&](std::size_t k) { return cases[k].at("change_percent").get<double>(); };
    EXPECT_EQ(cases[0].at("change"), "+2 cm");
    EXPECT_NEAR(change(0), 6.6, 1.5);
    // The opposite of case 0: the skin 2 cm farther from the focus loses about as much as case 0
    // gains.
    EXPECT_NEAR(change(1), -6.2, 1.5);
    EXPECT_GT(change(2), 0.0);  // +1 mm Al
    EXPECT_LT(change(3), 0.0);
    EXPECT_LT(change(4), 0.0);  // +0.5 cm of support
    EXPECT_GT(change(5), 0.0);
}

// --check reads the report and plans the events, writes events.csv so the user can see each
// event's status, and runs no engine, so no summary is written.
TEST_F(Program, CheckReadsAndPlansWithoutRunning) {
    const std::string exam = report({event(0, 0), event(95, 0)});
    const std::string out = folder_.file("checked");
    const Outcome run = runProgram({exam, "--check", "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("nothing was run"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(out + "/events.csv"));
    EXPECT_FALSE(std::filesystem::exists(out + "/summary.json"));
}

// The only event is at 180 degrees, which the planner skips as an over-table projection. The
// program still succeeds, says so, and writes a summary.
TEST_F(Program, AnExamWithNothingToMapSaysSo) {
    const std::string exam = report({event(180, 0)});
    const std::string out = folder_.file("out");
    const Outcome run = runProgram({exam, "--out", out, "--histories", "10000"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("No event could be mapped"), std::string::npos) << run.out;
    std::ifstream jsonFile(out + "/summary.json");
    const nlohmann::json summary = nlohmann::json::parse(jsonFile);
    // With nothing mapped the peak is written as JSON null, not 0, so scripts can tell the two
    // cases apart.
    EXPECT_TRUE(summary.at("peak_skin_dose_gy").is_null());
    EXPECT_EQ(summary.at("events_skipped_by_reason").at("over-table projection"), 1);
}

// Each refused input must end with status 2 and a single message. Input errors take one line, and
// usage errors take a second line from CLI11.
TEST_F(Program, RefusesWithOneMessage) {
    folder_.write("notes.txt", "not DICOM\n");
    folder_.write("bad.toml", "[tube]\nanode_angle_deg = 90\n");
    const std::string exam = report({event(0, 0)});
    const struct {
        std::vector<std::string> arguments;
        const char* message;
        int lines;  // a usage error adds CLI11's pointer to --help
    } cases[] = {
        {{folder_.file("notes.txt"), "--out", folder_.file("o")}, "not a readable DICOM file", 1},
        {{exam, "--out", folder_.file("o"), "--settings", folder_.file("bad.toml")},
         "line 2, tube.anode_angle_deg = 90: must be between 6 and 25", 1},
        {{exam}, "--out is required", 2},
        {{exam, "--out", folder_.file("o"), "--histories", "10"}, "--histories", 2},
    };
    // Every case shares the output folder "o", so each case also checks that no earlier refusal
    // left a summary there.
    for (const auto& c : cases) {
        const Outcome run = runProgram(c.arguments);
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.lines) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("o") + "/summary.json"));
    }
}

}  // namespace
}  // namespace velmora::rdsr
