// The sweep file: what it accepts, and a table of bad files, each refused
// before anything runs with a message naming the file, the line, the key with
// its value and the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "formats/input_error.h"
#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/sweep/sweep_file.h"
#include "tools/sweep/sweep_plan.h"
#include "tools/sweep/sweep_program.h"

namespace velmora::sweep {
namespace {

using testing::spectrumModel;

// Line numbers matter: the table below replaces lines of this file.
const std::vector<std::string> kValidLines = {
    "name = \"Test\"",            // 1
    "[beam]",                     // 2
    "kv = [60, 80]",              // 3
    "added_al_mm = 3.1",          // 4
    "added_cu_mm = [0, 0.3]",     // 5
    "[geometry]",                 // 6
    "fid_cm = 120",               // 7
    "fsd_cm = 100",               // 8
    "field_side_cm = 12",         // 9
    "incidence_deg = [0, 30]",    // 10
    "couch_cm = [0, 1]",          // 11
    "[run]",                      // 12
    "histories = 20000",          // 13
};

std::string withLine(int line, const std::string& replacement) {
    std::string text;
    for (int i = 1; i <= static_cast<int>(kValidLines.size()); ++i) {
        const std::string& content = i == line ? replacement : kValidLines[i - 1];
        text += content + "\n";
    }
    return text;
}

// Two things are checked here: single values become axes of one value, and beam axes absent from
// the file get their defaults.
TEST(SweepFile, ScalarsAreAxesOfOneValueAndOmittedBeamAxesTakeTheirDefaults) {
    // Reads the unchanged valid file, which omits anode_angle_deg and ripple_percent; the
    // expectations show they default to 12 degrees and 0 percent.
    const SweepFile file = parseSweepFile(withLine(0, ""), "good.toml");
    EXPECT_EQ(file.name, "Test");
    EXPECT_EQ(file.kv.values, (std::vector<double>{60, 80}));
    EXPECT_EQ(file.addedAlMm.values, (std::vector<double>{3.1}));
    EXPECT_EQ(file.anodeAngleDeg.values, (std::vector<double>{12}));
    EXPECT_EQ(file.ripplePercent.values, (std::vector<double>{0}));
    EXPECT_EQ(file.kv.lines, (std::vector<int>{3, 3}));
    // Only field_side_cm is given, so the field is taken at the FID and not at the surface.
    EXPECT_FALSE(file.fieldAtSurface);
    EXPECT_EQ(file.run.estimator, Estimator::nextEvent);
    EXPECT_EQ(file.run.histories, 20000);
    // With no run keys beyond histories, the estimator is next-event and the surface layer is 0.01
    // cm.
    EXPECT_DOUBLE_EQ(file.run.surfaceLayerCm, 0.01);
}

// Dots and brackets inside strings and comments are no nesting.
TEST(SweepFile, TextsAndCommentsMayHoldDotsAndBrackets) {
    // The dots and brackets inside the basic string and after the # would exceed the eight-level
    // nesting limit if they were counted as keys or lists.
    EXPECT_EQ(parseSweepFile(withLine(1, "name = \"a.b.c.d.e.f.g.h.i.j [[[[[[[[[[\" # x.x.x.x.x.x.x.x.x.x {{{{{{{{{"),
                             "good.toml")
                  .name,
              "a.b.c.d.e.f.g.h.i.j [[[[[[[[[[");
    // A literal multi-line string ('''...''') takes its text as written.
    EXPECT_EQ(parseSweepFile(withLine(1, "name = '''a.b.c.d.e.f.g.h.i.j'''"), "good.toml").name, "a.b.c.d.e.f.g.h.i.j");
    EXPECT_EQ(parseSweepFile(withLine(1, "name = \"\"\"a.b.c.d.e.f.g.h.i.j \\u00e9 [[[[[[[[[\"\"\""), "good.toml").name,
              "a.b.c.d.e.f.g.h.i.j \xc3\xa9 [[[[[[[[[");
}

TEST(SweepFile, ATargetRunsInRoundsUpToItsCap) {
    const SweepFile file = parseSweepFile(
        withLine(13, "target_relative_se = 0.005\nmax_histories = 2e7\nround_histories = 500000\nthreads = 2\n"
                     "estimator = \"analog\"\nsurface_layer_cm = 0.05"),
        "good.toml");
    // A target replaces a fixed count, so histories stays empty.
    EXPECT_FALSE(file.run.histories);
    EXPECT_EQ(file.run.targetRelativeSe, 0.005);
    // The cap written as 2e7 is accepted as the whole number 20000000.
    EXPECT_EQ(file.run.maxHistories, 20000000);
    EXPECT_EQ(file.run.roundHistories, 500000);
    EXPECT_EQ(file.run.threads, 2);
    EXPECT_EQ(file.run.estimator, Estimator::analog);
    EXPECT_DOUBLE_EQ(file.run.surfaceLayerCm, 0.05);
}

// One refusal case: which line of the valid file to replace, with what, and the exact start of the
// error text it must produce.
struct BadFile {
    const char* what;
    int line;  // replaced line of kValidLines (0: none; the replacement is appended)
    std::string replacement;
    std::string message;  // the whole message of the refusal
};

const std::vector<BadFile> kBadFiles = {
    {"TOML syntax", 3, "kv = 60 80", "\"bad.toml\", line 3: not a valid TOML file: "},
    {"unknown top-level key", 1, "nmae = \"Test\"",
     "\"bad.toml\", line 1, nmae: unknown key (the sweep file takes name, beam, geometry, run, supports, phantom, "
     "materials)"},
    {"missing name", 1, "", "\"bad.toml\", name: missing key (the sweep's name, used as device_model)"},
    {"name with a comma", 1, "name = \"Suite 1, couch\"",
     "\"bad.toml\", line 1, name = \"Suite 1, couch\": must not contain commas, quotes or control characters"},
    // Terminal escapes in the file reach the console only as escapes.
    {"name with a terminal escape", 1, "name = \"Test\\u001b[2J\"",
     "\"bad.toml\", line 1, name = \"Test\\x1b[2J\": must not contain commas, quotes or control characters"},
    {"name with a one-character escape", 1, "name = \"Test\\u009b31m\"",
     "\"bad.toml\", line 1, name = \"Test\\u009b31m\": must not contain"},
    {"key with a terminal escape", 0, "\"\\u001b]0;owned\\u0007\" = 1",
     "\"bad.toml\", line 14, run.\\x1b]0;owned\\x07: unknown key"},
    {"unknown beam key", 4, "added_al = 3.1",
     "\"bad.toml\", line 4, beam.added_al: unknown key (the [beam] table takes kv, added_al_mm, added_cu_mm, "
     "anode_angle_deg, ripple_percent)"},
    {"empty axis", 3, "kv = []", "\"bad.toml\", line 3, beam.kv = []: an axis needs at least one value"},
    {"text for a number", 3, "kv = \"80\"",
     "\"bad.toml\", line 3, beam.kv = \"80\": must be a number or a list of numbers"},
    {"voltage beyond X-TUBEX's table", 3, "kv = [60, 200]",
     "\"bad.toml\", line 3, beam.kv = 200: Tube voltage must be between 20 and 150 kV."},
    {"negative filter", 5, "added_cu_mm = [0, -0.1]",
     "\"bad.toml\", line 5, beam.added_cu_mm = -0.1: Thickness must not be negative."},
    {"anode angle out of range", 4, "added_al_mm = 3.1\nanode_angle_deg = 40",
     "\"bad.toml\", line 5, beam.anode_angle_deg = 40: Anode angle must be between 6 and 25 deg."},
    {"repeated value", 10, "incidence_deg = [0, 30, 30]",
     "\"bad.toml\", line 10, geometry.incidence_deg = 30: repeated in its axis"},
    {"grazing angle", 10, "incidence_deg = [0, 90]",
     "\"bad.toml\", line 10, geometry.incidence_deg = 90: must lie between -90 and 90 degrees"},
    {"negative couch", 11, "couch_cm = [0, -1]", "\"bad.toml\", line 11, geometry.couch_cm = -1: must not be negative"},
    {"zero FID", 7, "fid_cm = 0", "\"bad.toml\", line 7, geometry.fid_cm = 0: must be positive"},
    // The engine holds its geometry in single precision: no infinity or zero may reach it.
    {"FID beyond single precision", 7, "fid_cm = 1e39",
     "\"bad.toml\", line 7, geometry.fid_cm = 1e+39: is beyond single precision"},
    {"FSD below single precision", 8, "fsd_cm = [100, 1e-50]",
     "\"bad.toml\", line 8, geometry.fsd_cm = 1e-50: is too small for single precision"},
    {"couch beyond single precision", 11, "couch_cm = [0, 5e38]",
     "\"bad.toml\", line 11, geometry.couch_cm = 5e+38: is beyond single precision"},
    {"two field sides", 9, "field_side_cm = 12\nfield_side_at_surface_cm = 10",
     "\"bad.toml\", line 10, geometry.field_side_at_surface_cm: give the field side either at the FID "
     "(field_side_cm) or at the surface, not both"},
    {"no field side", 9, "", "\"bad.toml\", line 6, geometry.field_side_cm: missing key (or field_side_at_surface_cm)"},
    {"beam edge at 90 degrees", 9, "field_side_cm = 1000",
     "\"bad.toml\", line 10, geometry.incidence_deg = 30 with geometry.couch_cm = 0, geometry.fsd_cm = 100, "
     "geometry.field_side_cm = 1000, geometry.fid_cm = 120: the engine refuses this geometry: incidence angle: the "
     "beam edge"},
    {"focus inside the couch", 11, "couch_cm = [0, 90]",
     "\"bad.toml\", line 11, geometry.incidence_deg = 30 with geometry.couch_cm = 90, geometry.fsd_cm = 100, "
     "geometry.field_side_cm = 12, geometry.fid_cm = 120: the focus would lie inside the couch"},
    {"central ray beyond the phantom", 11, "couch_cm = [0, 35]",
     "\"bad.toml\", line 11, geometry.incidence_deg = 30 with geometry.couch_cm = 35, geometry.fsd_cm = 100, "
     "geometry.field_side_cm = 12, geometry.fid_cm = 120: the central ray enters the phantom less than 0.5 cm from "
     "its edge"},
    {"unknown estimator", 13, "histories = 20000\nestimator = \"mc\"",
     "\"bad.toml\", line 14, run.estimator = \"mc\": must be \"next-event\", \"track-length\" or \"analog\""},
    {"histories and a target", 13, "histories = 20000\ntarget_relative_se = 0.01",
     "\"bad.toml\", line 14, run.target_relative_se = 0.01: give either histories or target_relative_se, not both"},
    {"neither histories nor a target", 13, "threads = 1",
     "\"bad.toml\", line 12, run.histories: missing key (or target_relative_se)"},
    {"a target without its cap", 13, "target_relative_se = 0.01",
     "\"bad.toml\", line 13, run.max_histories: missing key (the cap of the target)"},
    {"a target of 1", 13, "target_relative_se = 1\nmax_histories = 1e6",
     "\"bad.toml\", line 13, run.target_relative_se = 1: must be a number between 0 and 1"},
    {"a cap below a round", 13, "target_relative_se = 0.01\nmax_histories = 50000\nround_histories = 100000",
     "\"bad.toml\", line 14, run.max_histories = 50000: must be at least round_histories (100000)"},
    {"histories not whole", 13, "histories = 20000.5", "\"bad.toml\", line 13, run.histories = 20000.5: must be a whole number"},
    {"too few histories", 13, "histories = 6400",
     "\"bad.toml\", line 13, run.histories = 6400: must be at least 10000"},
    {"round histories with a fixed count", 13, "histories = 20000\nround_histories = 10000",
     "\"bad.toml\", line 14, run.round_histories = 10000: only with target_relative_se"},
    {"negative threads", 13, "histories = 20000\nthreads = -1",
     "\"bad.toml\", line 14, run.threads = -1: must be a whole number from 0 (all cores) to 4096"},
    {"surface layer thicker than the engine's", 13, "histories = 20000\nsurface_layer_cm = 0.5",
     "\"bad.toml\", line 14, run.surface_layer_cm = 0.5: must be above 0 and at most 0.2 cm"},
    {"missing run table", 12, "", "\"bad.toml\", line 13, geometry.histories: unknown key (the [geometry] table takes"},
};

// Builds a TOML list of `count` numbers, first + step·i, each written by numberText; count 3,
// first 100, step 1 gives the three values 100, 101 and 102.
std::string manyValues(int count, double first, double step) {
    std::string list = "[";
    // The separator is left off before the first value only.
    for (int i = 0; i < count; ++i) list += (i ? ", " : "") + numberText(first + step * i);
    return list + "]";
}

// Joins `parts` copies of "a" with dots; dottedKey(3) is "a.a.a".
std::string dottedKey(int parts) {
    std::string key = "a";
    for (int i = 1; i < parts; ++i) key += ".a";
    return key;
}

// The valid file with some of its lines replaced.
std::string withLines(const std::map<int, std::string>& replaced) {
    // Unlike withLine, this replaces any number of lines at once; lines missing from the map keep
    // their valid text.
    std::string text;
    for (int i = 1; i <= static_cast<int>(kValidLines.size()); ++i) {
        const auto found = replaced.find(i);
        text += (found == replaced.end() ? kValidLines[i - 1] : found->second) + "\n";
    }
    return text;
}

// A file built to be too deep or too large; message holds only the start of the refusal.
struct HostileFile {
    const char* what;
    std::string text;
    std::string message;  // the start of the refusal
};

// Files that once crashed the program, hung it, or planned a wrapped number of
// points and wrote empty tables with exit status 0.
const std::vector<HostileFile> kHostileFiles = {
    {"a dotted key of 40,000 parts", withLines({{13, "histories = 20000\n" + dottedKey(40000) + " = 1"}}),
     "\"bad.toml\", line 14: keys, tables and lists nest deeper than 8 levels here (a sweep file needs 2)"},
    {"a table header of nine parts", withLines({{12, "[" + dottedKey(9) + "]"}}),
     "\"bad.toml\", line 12: keys, tables and lists nest deeper than 8 levels"},
    {"lists nine deep", withLines({{3, "kv = [[[[[[[[[60]]]]]]]]]"}}),
     "\"bad.toml\", line 3: keys, tables and lists nest deeper"},
    {"inline tables nine deep", withLines({{13, "histories = {a={a={a={a={a={a={a={a={a=1}}}}}}}}}"}}),
     "\"bad.toml\", line 13: keys, tables and lists nest deeper"},
    {"2^35 points",
     withLines({{7, "fid_cm = " + manyValues(1024, 100, 1)},
                {8, "fsd_cm = " + manyValues(1024, 50, 0.01)},
                {9, "field_side_cm = " + manyValues(2048, 1, 0.01)}}),
     "\"bad.toml\", line 9, the grid: beam.kv (2) x beam.added_cu_mm (2) x geometry.fid_cm (1024) x "
     "geometry.fsd_cm (1024) x geometry.field_side_cm (2048) x geometry.incidence_deg (2) x geometry.couch_cm (2) = "
     "34359738368 points, more than the 100000 a sweep may have; split it into several sweeps"},
    {"2^33 + 8 beams",
     withLines({{3, "kv = " + manyValues(100, 20, 1)},
                {4, "added_al_mm = " + manyValues(533, 0, 0.01) + "\nanode_angle_deg = " +
                        manyValues(1321, 6, 0.01) + "\nripple_percent = " + manyValues(61, 0, 1)}}),
     "\"bad.toml\", line 5, the grid: beam.kv (100) x beam.added_al_mm (533) x beam.added_cu_mm (2) x "
     "beam.anode_angle_deg (1321) x beam.ripple_percent (61) = 8589934600 beams, more than the 10000"},
    {"an axis longer than any sweep", withLines({{10, "incidence_deg = " + manyValues(100001, -89, 0.0017)}}),
     "\"bad.toml\", line 10, geometry.incidence_deg: holds 100001 values, more than the 100000 points"},
    {"10^7 points",
     withLines({{8, "fsd_cm = " + manyValues(500, 50, 0.1)}, {10, "incidence_deg = " + manyValues(2500, -80, 0.05)}}),
     "\"bad.toml\", line 10, the grid: beam.kv (2) x beam.added_cu_mm (2) x geometry.fsd_cm (500) x "
     "geometry.incidence_deg (2500) x geometry.couch_cm (2) = 10000000 points, more than the 100000"},
};

// The grid sizes must be refused from the product of the axis lengths, without building the
// points. For the first grid case that product is 2 × 2 × 1024 × 1024 × 2048 × 2 × 2 = 2^35 =
// 34359738368 points. Any exception other than InputError escapes the catch and fails the test.
TEST(SweepFile, HostileFilesAreRefusedBeforeTheyAreExpanded) {
    for (const HostileFile& bad : kHostileFiles) {
        SCOPED_TRACE(bad.what);
        try {
            planSweep(bad.text, "bad.toml", spectrumModel());
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            // Only the start of the message is pinned, so text after it may change.
            EXPECT_EQ(std::string(error.what()).substr(0, bad.message.size()), bad.message) << error.what();
        }
    }
}

// Each case must be refused by planSweep with an InputError whose text starts with the expected
// message; acceptance is reported as a failure.
TEST(SweepFile, EachBadFileIsRefusedNamingFileLineKeyAndValue) {
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        std::string text = withLine(bad.line, bad.replacement);
        if (bad.line == 0) text = withLine(0, "") + bad.replacement + "\n";
        try {
            planSweep(text, "bad.toml", spectrumModel());
            ADD_FAILURE() << "accepted";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, bad.message.size()), bad.message) << error.what();
        }
    }
}

// The whole program is run here, not planSweep alone, to check its exit status, its error stream
// and the file system.
TEST(SweepFile, TheProgramRefusesABadFileBeforeCreatingItsOutputFolder) {
    const testing::TemporaryFolder folder;
    folder.write("bad.toml", withLine(3, "kv = [60, 200]"));
    std::ostringstream out, err;
    const int status =
        runSweepProgram({folder.file("bad.toml"), "--out", folder.file("out")}, ProgramStreams{out, err});
    // A refused input file ends the program with status 2.
    EXPECT_EQ(status, 2);
    // The error stream holds exactly one line: the program name, then the same message planSweep
    // gives.
    EXPECT_EQ(err.str(), "velmora-sweep: \"" + folder.file("bad.toml") +
                             "\", line 3, beam.kv = 200: Tube voltage must be between 20 and 150 kV.\n");
    // The refusal comes before the output folder is made, so no empty folder is left.
    EXPECT_FALSE(folder.exists("out"));
}

// Without --out a sweep cannot run, but --check plans the sweep without one.
TEST(SweepFile, TheCommandLineNeedsAnOutputFolder) {
    const testing::TemporaryFolder folder;
    folder.write("good.toml", withLine(0, ""));
    std::ostringstream out, err;
    // Missing --out is a command-line error, status 2, and the message names the option.
    EXPECT_EQ(runSweepProgram({folder.file("good.toml")}, ProgramStreams{out, err}), 2);
    EXPECT_NE(err.str().find("--out"), std::string::npos) << err.str();
    std::ostringstream checkOut, checkErr;
    // --check plans the file, writes a summary and exits 0 without an output folder.
    EXPECT_EQ(runSweepProgram({folder.file("good.toml"), "--check"}, ProgramStreams{checkOut, checkErr}), 0);
    // The valid file has two kv values and two added_cu_mm values, with all other beam axes
    // single, so 2 × 2 = 4 beams.
    EXPECT_NE(checkOut.str().find("4 beams"), std::string::npos) << checkOut.str();
}

}  // namespace
}  // namespace velmora::sweep
