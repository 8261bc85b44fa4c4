// Stopping and resuming: the progress file's records read back exactly, a sweep
// stopped twice (once with a record cut short) ends with the same files as one
// run straight through, points of another build are kept with a note, a changed
// sweep file is refused, and kept maps are the engine's result files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/driver/parallel_run.h"
#include "formats/input_error.h"
#include "formats/result_file.h"
#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/progress_log.h"
#include "tools/sweep/sweep_plan.h"
#include "tools/sweep/sweep_program.h"

namespace velmora::sweep {
namespace {

int run(const std::vector<std::string>& arguments, std::string* output = nullptr, std::string* errors = nullptr) {
    std::ostringstream out, err;
    const int status = runSweepProgram(arguments, ProgramStreams{out, err});
    if (output) *output = out.str();
    if (errors) *errors = err.str();
    return status;
}

// sweep.csv without the time_s column, which is the one thing a rerun changes.
std::string withoutTimes(const std::string& csv) {
    std::string result;
    std::size_t start = 0;
    while (start < csv.size()) {
        const std::size_t end = csv.find('\n', start);
        const std::string line = csv.substr(start, end - start);
        std::size_t comma = 0;
        for (int i = 0; i < 14; ++i) comma = line.find(',', comma) + 1;  // time_s is column 15
        result += line.substr(0, comma) + line.substr(line.find(',', comma)) + "\n";
        start = end + 1;
    }
    return result;
}

// provenance.json without what describes this run rather than the sweep.
nlohmann::json withoutRunFacts(const std::string& text) {
    nlohmann::json json = nlohmann::json::parse(text);
    json.erase("run");
    json.erase("machine");
    json.erase("point_seconds_total");
    for (auto& point : json["points"]) point.erase("seconds");
    return json;
}

TEST(ProgressLog, RecordsReadBackExactly) {
    PointRecord record;
    record.index = 6;
    record.histories = 123456789012;
    record.rounds = 3;
    record.seconds = 1.0 / 3;
    record.airKermaGy = static_cast<float>(2.5e-10);
    for (int b = 0; b < kBatches; ++b) {
        for (int c = 0; c < 3; ++c) {
            record.surface.keV[c][b] = std::ldexp(1.0 / (b + 3 * c + 7), -b);
            record.layer.keV[c][b] = std::nextafter(1e5 * (b + c), 1e300);
        }
    }
    record.surface.doseFactor = std::numeric_limits<double>::denorm_min();
    record.layer.doseFactor = 6.02214076e23;
    const std::string sweep = ProgressHeader{"a", "b", "c", 7, "d"}.sweepId();
    const PointRecord back = parseRecordLine(recordLine(record, sweep), sweep, "progress.jsonl", 2);
    EXPECT_EQ(back.index, record.index);
    EXPECT_EQ(back.histories, record.histories);
    EXPECT_EQ(back.rounds, record.rounds);
    EXPECT_EQ(back.seconds, record.seconds);
    EXPECT_EQ(back.airKermaGy, record.airKermaGy);
    EXPECT_EQ(back.surface.keV, record.surface.keV);
    EXPECT_EQ(back.layer.keV, record.layer.keV);
    EXPECT_EQ(back.surface.doseFactor, record.surface.doseFactor);
    EXPECT_EQ(back.layer.doseFactor, record.layer.doseFactor);
    EXPECT_EQ(parseRecordJson(recordJson(record), "the record of rank 1", 1).layer.keV, record.layer.keV);
    EXPECT_THROW(parseRecordLine("{\"point\": 1}", sweep, "progress.jsonl", 2), InputError);
}

TEST(Resume, AStoppedSweepEndsWithTheSameFilesAsOneRunStraightThrough) {
    const testing::TemporaryFolder folder;
    folder.write("sweep.toml",
                 testing::smallSweep("target_relative_se = 0.1\nround_histories = 10000\nmax_histories = 30000"));
    const std::string sweep = folder.file("sweep.toml");
    std::string straightConsole;
    ASSERT_EQ(run({sweep, "--out", folder.file("straight"), "--threads", "2"}, &straightConsole), 0);
    // The exact primary's bound comes from the runs themselves: no point is computed again.
    EXPECT_EQ(straightConsole.find("Computing the exact primary"), std::string::npos) << straightConsole;

    // Stopped after one point, then killed while writing the next record (a
    // line without its end), then after two more, then to the end; on one
    // thread and on two.
    const std::string out = folder.file("resumed");
    ASSERT_EQ(run({sweep, "--out", out, "--threads", "1", "--max-points", "1"}), 0);
    {
        std::ofstream progress(out + "/progress.jsonl", std::ios::app | std::ios::binary);
        progress << "{\"point\": 2, \"histories\": 100";
    }
    std::string console;
    ASSERT_EQ(run({sweep, "--out", out, "--threads", "2", "--max-points", "2"}, &console), 0);
    EXPECT_NE(console.find("Resuming: 1 of 4 points"), std::string::npos) << console;
    EXPECT_NE(console.find("1 points left"), std::string::npos) << console;
    EXPECT_FALSE(folder.exists("resumed/sweep.csv"));
    ASSERT_EQ(run({sweep, "--out", out, "--threads", "1"}, &console), 0);
    EXPECT_NE(console.find("Resuming: 3 of 4 points"), std::string::npos) << console;
    // Only the resumed points' exact primaries are computed again for their bound.
    EXPECT_NE(console.find("quadrature bound of 3 points not run here"), std::string::npos) << console;
    EXPECT_GT(nlohmann::json::parse(folder.read("straight/provenance.json"))["primary_quadrature_bound"].get<double>(), 0);

    for (const char* name : {"correction_medium_and_backscatter.csv", "correction_table_and_pad_attenuation.csv",
                             "sweep.png"}) {
        EXPECT_EQ(folder.read(std::string("resumed/") + name), folder.read(std::string("straight/") + name)) << name;
    }
    EXPECT_EQ(withoutTimes(folder.read("resumed/sweep.csv")), withoutTimes(folder.read("straight/sweep.csv")));
    EXPECT_EQ(withoutRunFacts(folder.read("resumed/provenance.json")),
              withoutRunFacts(folder.read("straight/provenance.json")));
    EXPECT_EQ(nlohmann::json::parse(folder.read("resumed/provenance.json"))["run"]["points_resumed"], 3);

    // Points recorded by another build are kept, with a note and a record of it.
    std::string progress = folder.read("resumed/progress.jsonl");
    const std::string identity = "\"program\":\"";
    const std::size_t at = progress.find(identity) + identity.size();
    progress.replace(at, progress.find('"', at) - at, "velmora-sweep 0.0 (older)");
    folder.write("resumed/progress.jsonl", progress);
    ASSERT_EQ(run({sweep, "--out", out}, &console), 0);
    EXPECT_NE(console.find("Note: those points were computed by velmora-sweep 0.0 (older)"), std::string::npos)
        << console;
    EXPECT_EQ(nlohmann::json::parse(folder.read("resumed/provenance.json"))["run"]["progress_file_begun_by"],
              "velmora-sweep 0.0 (older)");
    EXPECT_EQ(withoutTimes(folder.read("resumed/sweep.csv")), withoutTimes(folder.read("straight/sweep.csv")));

    // The same folder with a changed sweep file is refused, and nothing changes.
    const std::string before = folder.read("resumed/progress.jsonl");
    folder.write("sweep.toml", folder.read("sweep.toml") + "# one more line\n");
    std::string errors;
    EXPECT_EQ(run({sweep, "--out", out}, nullptr, &errors), 1);
    EXPECT_NE(errors.find("progress.jsonl\", line 1, sweep_file_sha256: this output folder holds the progress of a "
                          "different sweep file"),
              std::string::npos)
        << errors;
    EXPECT_EQ(folder.read("resumed/progress.jsonl"), before);
}

TEST(KeepMaps, AOneRoundPointsMapIsTheEnginesResultFile) {
    const testing::TemporaryFolder folder;
    folder.write("sweep.toml", testing::smallSweep("histories = 10000"));
    std::string errors;
    EXPECT_EQ(run({folder.file("sweep.toml"), "--out", folder.file("out"), "--export", "npz"}, nullptr, &errors), 2);
    EXPECT_NE(errors.find("--export requires --keep-maps"), std::string::npos) << errors;
    EXPECT_EQ(run({folder.file("sweep.toml"), "--out", folder.file("out"), "--keep-maps", "--export", "png"}), 2);
    ASSERT_EQ(run({folder.file("sweep.toml"), "--out", folder.file("out"), "--keep-maps", "--export", "mhd,npz",
                   "--max-points", "1"}),
              0);
    ASSERT_TRUE(folder.exists("out/maps/point-0001.ddat"));
    ASSERT_TRUE(folder.exists("out/maps/point-0001.ddat.unc.csv"));
    ASSERT_TRUE(folder.exists("out/maps/point-0001.npz"));
    ASSERT_TRUE(folder.exists("out/maps/point-0001.scatter_se.mhd"));

    // What velmc --threads --estimator track-length --primary exact writes for
    // the same study: beside the next-event estimate of the central region, the
    // map is scored by the track-length estimator with the exact primary.
    const SweepPlan plan = planSweep(testing::smallSweep("histories = 10000"), "sweep.toml", testing::spectrumModel());
    const StudyInputs inputs{engineInteractionData(), plan.beams[0].spectrum, plan.points[0].parameters};
    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    ParallelOptions options;
    options.scorings = {Scoring{Estimator::trackLength, kEngineLayerCm, PrimaryMode::exact}};
    const ParallelResult result = runParallel(inputs, geometry, options);
    const float airKerma = studyAirKerma(inputs, result.totals);
    const DoseTally tally = normalisedDose(result.scorings[0], geometry, airKerma);
    EXPECT_EQ(folder.read("out/maps/point-0001.ddat"), formatResultFile(resultContents(inputs, tally, airKerma)));
    // The exported map is the same tally before its rounding to the file's four digits.
    const std::string raw = folder.read("out/maps/point-0001.primary.raw");
    ASSERT_EQ(raw.size(), 4u * DoseTally::kCellsPerComponent);
    for (int x = 1; x <= DoseTally::kXBins; ++x)
        for (int y = 1; y <= DoseTally::kYBins; ++y) {
            float value;
            std::memcpy(&value, raw.data() + 4 * ((y - 1) * DoseTally::kXBins + (x - 1)), 4);
            ASSERT_EQ(value, tally.cell(1, x, y)) << x << " " << y;
        }
}

}  // namespace
}  // namespace velmora::sweep
