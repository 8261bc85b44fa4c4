// The progress file read record by record: a table of damaged, foreign and
// forged lines, each refused with its line number while the other records are
// kept and their points are not run again; a progress file of 10,000 points
// resumed; a file of the earlier format taken over.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "formats/result_identity.h"
#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/progress_log.h"
#include "tools/sweep/sweep_plan.h"
#include "tools/sweep/sweep_program.h"
#include "tools/sweep/sweep_run.h"

namespace velmora::sweep {
namespace {

using testing::TemporaryFolder;

const std::string kSweep = testing::smallSweep("histories = 10000");

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

const InteractionData& data() {
    static const InteractionData instance = engineInteractionData();
    return instance;
}

const SweepPlan& plan() {
    static const SweepPlan instance = planSweep(kSweep, "sweep.toml", testing::spectrumModel());
    return instance;
}

// The small sweep run straight through (4 points), once for all tests here.
struct StraightRun {
    std::string progress;  // progress.jsonl: header and the 4 records
    std::string table;     // correction_table_and_pad_attenuation.csv
};
const StraightRun& straightRun() {
    static const StraightRun run = [] {
        const TemporaryFolder folder;
        folder.write("sweep.toml", kSweep);
        std::ostringstream out, err;
        const int status =
            runSweepProgram({folder.file("sweep.toml"), "--out", folder.file("out")}, ProgramStreams{out, err});
        EXPECT_EQ(status, 0) << err.str();
        return StraightRun{folder.read("out/progress.jsonl"), folder.read("out/correction_table_and_pad_attenuation.csv")};
    }();
    return run;
}

// The line with its checksum made anew, as a forger who knows the format would.
std::string resigned(const std::string& line) {
    // Cuts the line at the last occurrence of the checksum key, hashes everything before it and
    // appends the new hex digest and the closing `"}`. This assumes the checksum is the line's
    // final field; a changed body then carries a checksum that matches it.
    const std::string key = ",\"sha256\":\"";
    const std::string body = line.substr(0, line.rfind(key));
    return body + key + sha256Hex(body) + "\"}";
}

// The record of a line, changed and written again with a valid checksum.
std::string forged(const std::string& line, const std::function<void(PointRecord&)>& change) {
    // The record is parsed under this plan's sweep id and line number 2, changed, then written
    // with the same id. Its id and checksum stay valid, so only the value checks can refuse it.
    PointRecord record = parseRecordLine(line, progressHeader(plan()).sweepId(), "progress.jsonl", 2);
    change(record);
    return recordLine(record, progressHeader(plan()).sweepId());
}

// `line` with the first occurrence of `from` replaced.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
    // `from` must occur in `line`. Otherwise find returns npos, and std::string::replace throws
    // std::out_of_range.
    line.replace(line.find(from), from.size(), to);
    return line;
}

// Returns the text of the first number in the surface region's "total" array, up to the next
// comma.
std::string firstSurfaceSum(const std::string& line) {
    const std::string key = "\"surface\":{\"dose_factor\":";
    // 9 is the length of `"total":[`, so `start` points at the first digit of that number.
    const std::size_t start = line.find("\"total\":[", line.find(key)) + 9;
    return line.substr(start, line.find(',', start) - start);
}

// A tampering applied to the file of header plus points 1-3, the line it should leave refused, and
// a piece of the reason expected there.
struct Tampering {
    const char* what;
    // Changes the lines of a progress file of points 1-3 (lines 2-4).
    std::function<void(std::vector<std::string>&)> change;
    int line;            // of the refused line
    const char* reason;  // in its reason
};

const std::vector<Tampering> kTamperings = {
    {"a flipped digit",
     [](auto& lines) {
         const std::string sum = firstSurfaceSum(lines[2]);
         std::string flipped = sum;
         // Whatever the first character is, it becomes a different digit, so the line always
         // changes.
         flipped[0] = flipped[0] == '1' ? '2' : '1';
         lines[2] = replaced(lines[2], sum, flipped);
     },
     3, "its checksum does not match its contents"},
    {"a line of another sweep",
     [](auto& lines) {
         // The record is rewritten with a valid checksum under another header's sweep id, so only
         // the sweep id differs from this plan's.
         PointRecord record = parseRecordLine(lines[2], progressHeader(plan()).sweepId(), "p", 3);
         lines[2] = recordLine(record, ProgressHeader{"other sweep file", "same data", "", 4, ""}.sweepId());
     },
     3, "belongs to another sweep"},
    {"a negative batch sum", [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.surface.keV[2][5] = -1; }); },
     2, "a batch sum is -1"},
    {"an infinite batch sum",
     [](auto& lines) { lines[3] = resigned(replaced(lines[3], firstSurfaceSum(lines[3]), "1e999")); }, 4,
     "cannot be read: [json.exception.out_of_range.406] number overflow"},
    {"a batch sum of -nan",
     [](auto& lines) { lines[3] = resigned(replaced(lines[3], firstSurfaceSum(lines[3]), "-nan")); }, 4,
     "cannot be read"},
    {"a forged factor",
     [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.layer.doseFactor *= -1; }); }, 2,
     "layer.dose_factor is not this point's factor"},
    {"a forged air kerma",
     [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.airKermaGy *= 2; }); }, 2,
     "air_kerma_gy is not this point's"},
    {"histories of another run",
     [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.histories += 64; }); }, 2, "histories = "},
    {"no round",
     [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.rounds = 0; }); }, 2, "rounds = 0"},
    {"a total that is not its parts",
     [](auto& lines) { lines[1] = forged(lines[1], [](PointRecord& r) { r.surface.keV[0][9] *= 2; }); }, 2,
     "a batch's total is not its primary plus its scatter"},
    {"a point number that is not whole",
     [](auto& lines) { lines[1] = resigned(replaced(lines[1], "{\"point\":1,", "{\"point\":1.5,")); }, 2,
     "\"point\" must be a whole number"},
    {"a point beyond the sweep",
     [](auto& lines) { lines[1] = resigned(replaced(lines[1], "{\"point\":1,", "{\"point\":99,")); }, 2,
     "point 99 is not a point of this sweep (1 to 4)"},
    {"a point recorded twice", [](auto& lines) { lines.push_back(lines[1]); }, 5,
     "point 1 is recorded already, on line 2"},
    {"a line longer than 64 kB", [](auto& lines) { lines.push_back(std::string(70000, '7')); }, 5,
     "is longer than 64 kB"},
    {"no record at all", [](auto& lines) { lines.push_back("{\"point\": 4}"); }, 5, "has no checksum"},
};

// Runs each tampering on a fresh copy of the stopped file. Each must give exactly one refusal, at
// its line, while the untouched records are kept.
TEST(ProgressLog, EachDamagedForeignOrForgedRecordIsRefusedWithItsLineAndTheRestAreKept) {
    const std::vector<std::string> straight = linesOf(straightRun().progress);
    // Header plus the 4 point records of the straight run.
    ASSERT_EQ(straight.size(), 5u);
    // As if the run stopped before point 4: header and points 1-3.
    const std::vector<std::string> stopped(straight.begin(), straight.begin() + 4);  // points 1-3
    const RecordCheck check = [](const PointRecord& record) { return recordMismatch(plan(), data(), record); };
    for (const Tampering& tampering : kTamperings) {
        SCOPED_TRACE(tampering.what);
        const TemporaryFolder folder;
        std::vector<std::string> lines = stopped;
        tampering.change(lines);
        // Taken after the change and before reading, since reading moves the refused line out of
        // the file.
        const std::string refusedText = lines[tampering.line - 1];
        folder.write("progress.jsonl", joined(lines));

        const ProgressLog log(folder.file("progress.jsonl"), progressHeader(plan()), check);
        ASSERT_EQ(log.refused().size(), 1u);
        EXPECT_EQ(log.refused()[0].line, tampering.line);
        EXPECT_NE(log.refused()[0].reason.find(tampering.reason), std::string::npos) << log.refused()[0].reason;
        // Three records stood in the file untouched or beside the refused one.
        const std::size_t kept = tampering.line <= 4 ? 2 : 3;
        EXPECT_EQ(log.records().size(), kept);
        // The file holds the records kept; the refused line went beside it.
        const std::vector<std::string> after = linesOf(folder.read("progress.jsonl"));
        // The header plus each kept record.
        EXPECT_EQ(after.size(), kept + 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), refusedText),
                  std::count(lines.begin(), lines.end(), refusedText) - 1);
        // The refused line is written to a separate file and tagged with its line number in the
        // progress file.
        const std::string moved = folder.read(kRefusedRecordsFileName);
        EXPECT_NE(moved.find("\"progress_line\":" + std::to_string(tampering.line) + ","), std::string::npos) << moved;
        // Read again, the file is whole.
        const ProgressLog again(folder.file("progress.jsonl"), progressHeader(plan()), check);
        EXPECT_TRUE(again.refused().empty());
        EXPECT_EQ(again.records().size(), kept);
    }
}

// The sweep resumes from what is kept: the refused point runs again, and the
// tables are those of a run straight through.
TEST(ProgressLog, ASweepResumesFromTheRecordsKeptAndRunsTheRefusedPointAgain) {
    // Dropping point 4 and spoiling point 2 leaves points 1 and 3. The program must report 2 of 4
    // resumed and run points 2 and 4.
    std::vector<std::string> lines = linesOf(straightRun().progress);
    lines.pop_back();
    kTamperings[0].change(lines);  // a flipped digit on line 3 (point 2)
    const TemporaryFolder folder;
    folder.write("sweep.toml", kSweep);
    std::filesystem::create_directory(folder.path() / "out");
    folder.write("out/progress.jsonl", joined(lines));
    std::ostringstream out, err;
    ASSERT_EQ(runSweepProgram({folder.file("sweep.toml"), "--out", folder.file("out")}, ProgramStreams{out, err}), 0)
        << err.str();
    const std::string console = out.str();
    EXPECT_NE(console.find("Refused: \"" + folder.file("out/progress.jsonl") +
                           "\", line 3: its checksum does not match its contents"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find("Resuming: 2 of 4 points"), std::string::npos) << console;
    // The table from kept and rerun records must equal the straight run's byte for byte, so a
    // resumed point gives the same numbers as a fresh one.
    EXPECT_EQ(folder.read("out/correction_table_and_pad_attenuation.csv"), straightRun().table);
}

// The records of the earlier format (no sweep, no checksum) are checked for
// their values and written anew with both.
TEST(ProgressLog, AFileOfTheEarlierFormatIsTakenOverWithChecksums) {
    std::vector<std::string> lines = linesOf(straightRun().progress);
    // Only the header's format number marks the file as the earlier format; the records below are
    // converted to match.
    lines[0] = replaced(lines[0], "velmora-sweep progress 2", "velmora-sweep progress 1");
    const std::string sweepId = progressHeader(plan()).sweepId();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Each record is parsed under the current sweep id and written back in the earlier record
        // form.
        lines[i] = recordJson(parseRecordLine(lines[i], sweepId, "progress.jsonl", static_cast<int>(i) + 1));
    }
    lines[3] = replaced(lines[3], "\"rounds\":1", "\"rounds\":2");  // and one forged record among them
    const TemporaryFolder folder;
    folder.write("progress.jsonl", joined(lines));
    const ProgressLog log(folder.file("progress.jsonl"), progressHeader(plan()),
                          [](const PointRecord& record) { return recordMismatch(plan(), data(), record); });
    // After reading, the file is rewritten in the current format: the header becomes format 2 and
    // the three kept records are re-signed.
    EXPECT_TRUE(log.rewroteEarlierFormat());
    ASSERT_EQ(log.refused().size(), 1u);
    EXPECT_EQ(log.refused()[0].line, 4);
    EXPECT_EQ(log.records().size(), 3u);
    const std::vector<std::string> after = linesOf(folder.read("progress.jsonl"));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_NE(after[0].find("velmora-sweep progress 2"), std::string::npos);
    for (std::size_t i = 1; i < after.size(); ++i) {
        // Each rewritten line parses under the current sweep id, so it carries a sweep and a
        // checksum that match.
        EXPECT_NO_THROW(parseRecordLine(after[i], sweepId, "progress.jsonl", static_cast<int>(i) + 1));
    }
}

// A progress file of 10,000 points (about 70 MB, far beyond the 4 MiB that
// whole files are read up to) resumes: it is read one record at a time.
TEST(ProgressLog, ASweepOf10000PointsDoneResumes) {
    // 101 angles, 0 to 50 degrees in steps of 0.5. Against the 100 surface fields (5 to 104 cm)
    // this gives 100 x 101 = 10100 points.
    std::string values = "[";
    for (int i = 0; i < 101; ++i) values += (i ? ", " : "") + numberText(0.5 * i);
    const std::string text = "name = \"Ten thousand\"\n[beam]\nkv = 80\nadded_al_mm = 3.1\n[geometry]\n"
                             "fid_cm = 120\nfsd_cm = 100\nfield_side_at_surface_cm = " +
                             std::string("[5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, "
                                         "25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, "
                                         "43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, "
                                         "61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, "
                                         "79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, "
                                         "97, 98, 99, 100, 101, 102, 103, 104]") +
                             "\nincidence_deg = " + values + "]\n[run]\nestimator = \"track-length\"\nhistories = 10000\n";
    const SweepPlan big = planSweep(text, "big.toml", testing::spectrumModel());
    ASSERT_EQ(big.points.size(), 10100u);

    // Records such as runPoint writes: the point's own histories, air kerma and
    // factors, and batch sums whose totals are their parts'.
    const ProgressHeader header = progressHeader(big);
    std::string progress = headerLine(header) + "\n";
    // The scorings the sweep uses for this run's estimator, with the central region starting at x
    // bin 196.
    const std::array<Scoring, 2> scorings = pointScorings(big.file.run, 196);
    for (int i = 0; i < 10000; ++i) {
        const SweepPoint& point = big.points[static_cast<std::size_t>(i)];
        const StudyInputs inputs{data(), big.beams[point.beam].spectrum, point.parameters};
        // plannedTotals gives the histories a run of these inputs counts, so each record passes
        // the histories check without running the engine.
        const RunTotals totals = plannedTotals(inputs);
        const float airKerma = studyAirKerma(inputs, totals);
        PointRecord record;
        record.index = i;
        record.histories = totals.historiesRun;
        record.rounds = 1;
        record.seconds = 0.1 * i;
        record.airKermaGy = airKerma;
        RegionTally* regions[2] = {&record.surface, &record.layer};
        for (int s = 0; s < 2; ++s) {
            // The factor is derived the same way the check derives it, from the point's own air
            // kerma and inverse-square scale, so it matches.
            regions[s]->doseFactor = regionDoseFactor(scorings[s], airKerma, point.airKermaScale, 1);
            for (int b = 0; b < kBatches; ++b) {
                // Primary and scatter vary with the batch and point. The total is set to their
                // sum, since a batch whose total differs from its parts is refused.
                regions[s]->keV[1][b] = 1000.0 / 3 + b + i;
                regions[s]->keV[2][b] = 500.0 / 7 + b;
                regions[s]->keV[0][b] = regions[s]->keV[1][b] + regions[s]->keV[2][b];
            }
        }
        progress += recordLine(record, header.sweepId()) + "\n";
    }
    // Over 40 MiB, which is ten times the 4 MiB limit for reading whole files, so the file can
    // only be read record by record.
    ASSERT_GT(progress.size(), std::size_t{40} << 20);

    const TemporaryFolder folder;
    folder.write("big.toml", text);
    std::filesystem::create_directory(folder.path() / "out");
    folder.write("out/progress.jsonl", progress);
    std::ostringstream out, err;
    // --max-points 1 runs a single further point after resuming the 10,000 records.
    ASSERT_EQ(runSweepProgram({folder.file("big.toml"), "--out", folder.file("out"), "--max-points", "1"},
                              ProgramStreams{out, err}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("Resuming: 10000 of 10100 points"), std::string::npos) << out.str();
    // 10100 points, less 10000 resumed and 1 run now, leaves 99.
    EXPECT_NE(out.str().find("99 points left"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Refused"), std::string::npos) << out.str();
    // Header, the 10000 resumed records and the one new record.
    EXPECT_EQ(linesOf(folder.read("out/progress.jsonl")).size(), 10002u);
}

}  // namespace
}  // namespace velmora::sweep
