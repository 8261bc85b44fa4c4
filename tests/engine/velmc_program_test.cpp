// velmc run as a process in a temporary study folder, as the front end runs it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "engine/driver/parallel_run.h"
#include "engine/driver/velmc_program.h"
#include "formats/result_identity.h"
#include "study_folder.h"

namespace velmora {
namespace {

using testing::StudyFolder;

// Each key of this map reappears in the console progress: the default run below expects one line
// per key, "40 / 121", "80 / 121" and "120 / 121", in key order. The weights 0.2 + 0.5 + 0.3 sum
// to 1.
const std::map<int, double> kThreeBins = {{40, 0.2}, {80, 0.5}, {120, 0.3}};

TEST(Velmc, RunsAStudyAndWritesTheResultFile) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+04", "test.ddat");
    // A run with no options is the single-process reference mode; the multi-core mode is asked for
    // with --threads, as in the later tests.
    const auto run = folder.run(VELMC_EXECUTABLE);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The expected text stops at "Start time =" because the clock reading that follows differs
    // from run to run; the line ends are bare LF here, unlike the CRLF of the result file.
    const std::string expectedStart =
        "\n"
        "      ******    Monte Carlo simulation    ******\n"
        "\n"
        "          シミュレーション計算が終了するまで、\n"
        "     このウィンドウ上での操作は行なわないで下さい\n"
        "\n"
        "       ---  Enter キーを押すとスタートします ---\n"
        " <<< Monte Carlo Simulation >>>\n"
        "\n"
        " Start time =";
    EXPECT_EQ(run.out.substr(0, expectedStart.size()), expectedStart);
    // The three progress lines come between a blank line and a second "Start time =", so the
    // search string pins their order and their neighbours.
    EXPECT_NE(run.out.find("\n\n *  40 / 121\n *  80 / 121\n * 120 / 121\n\n Start time ="), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\n Finish time ="), std::string::npos);
    const std::string expectedEnd =
        "\n"
        "  ---      計算が終了しました    ---\n"
        "\n"
        "  ---   Enter キーを押して下さい ---\n"
        "Stop - Program terminated.\n";
    // Checked first because run.out.size() - expectedEnd.size() is unsigned: a shorter output
    // would wrap to a huge position and substr would throw out_of_range.
    ASSERT_GE(run.out.size(), expectedEnd.size());
    EXPECT_EQ(run.out.substr(run.out.size() - expectedEnd.size()), expectedEnd);

    const std::string result = folder.read("test.ddat");
    EXPECT_EQ(result.size(), 1'762'046u);
    EXPECT_EQ(result.substr(0, 32), "Test spectrum line 1          \r\n");

    // Identical inputs: identical progress and identical bytes.
    const std::string first = result;
    // The same folder and the same inputs run again; equal bytes require the run to be
    // deterministic, with no clock or process-dependent value in the result.
    const auto again = folder.run(VELMC_EXECUTABLE);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(folder.read("test.ddat"), first);
}

TEST(Velmc, BadInputStopsBeforeTheBannerWithTheFileLineAndField) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    {
        // writeSpectrum alone leaves Phantom.dat absent. Status 1 with an empty standard output
        // shows the refusal comes before the banner is printed.
        const auto run = folder.run(VELMC_EXECUTABLE);  // no Phantom.dat
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Phantom.dat"), std::string::npos) << run.err;
    }
    {
        // The message must name the file in quotes, the line and the field, so that a user can
        // find the bad value.
        folder.writePhantom("30.0", "many", "test.ddat");
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("\"Phantom.dat\", line 6, photon count"), std::string::npos) << run.err;
    }
    {
        folder.writePhantom("30.0", "1.00E+04", "test.ddat", "00.0");
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("line 3, FSD"), std::string::npos) << run.err;
    }
    {
        folder.writePhantom("85.0", "1.00E+04", "test.ddat");  // beam edge beyond 90 degrees
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("line 1, incidence angle"), std::string::npos) << run.err;
    }
    {
        // 1e21 is beyond 2^64, about 1.8e19, so the count cannot be held.
        folder.writePhantom("30.0", "1.00E+21", "test.ddat");  // beyond a 64-bit history count
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("line 6, photon count"), std::string::npos) << run.err;
    }
    {
        folder.writePhantom("30.0", "1.00E+04", "../escape.ddat");
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("line 7"), std::string::npos) << run.err;
    }
    // With Phantom.dat valid again, a missing data file must be named in the error, and the
    // refused run must leave no result file behind.
    std::filesystem::remove(folder.path() / "Water.xfs");
    folder.writePhantom("30.0", "1.00E+04", "test.ddat");
    const auto run = folder.run(VELMC_EXECUTABLE);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Water.xfs"), std::string::npos) << run.err;
    EXPECT_FALSE(folder.exists("test.ddat"));
}

// Failures that do not depend on the histories are known before the run:
// they are refused before the banner, with nothing on standard output, before
// minutes of computing are spent.
TEST(Velmc, FailuresCertainBeforeTheRunAreRefusedBeforeTheBanner) {
    // what labels the failure messages, prepare turns a fresh folder into the failing case, and
    // message is a substring expected on standard error.
    struct Case {
        const char* what;
        std::function<void(StudyFolder&)> prepare;
        const char* message;
    };
    const std::string numbers = "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+03\r\n";
    // The inner lambda captures text by value, so each Case holds its own copy after this call
    // returns.
    auto phantom = [](std::string text) { return [text](StudyFolder& f) { f.write("Phantom.dat", text); }; };
    // Captures phantom by reference; that is sound because phantom lives until the end of the
    // test.
    auto named = [&](std::string name) { return phantom(numbers + name + "\r\n"); };
    // For "no history", numbers minus its last 10 characters drops exactly "1.00E+03\r\n", so the
    // photon count becomes zero.
    const Case cases[] = {
        // FSD a million times the FID: the air kerma at the FSD falls below single precision.
        {"FSD 1e30", phantom("0.0\r\n1.0\r\n1.0E+30\r\n1.0\r\n0.0\r\n1.00E+03\r\nfar.ddat\r\n"), "air kerma"},
        {"FSD 1e-30", phantom("0.0\r\n100.0\r\n1.0E-30\r\n20.0\r\n0.0\r\n1.00E+03\r\nnear.ddat\r\n"), "air kerma"},
        {"FID 1e38", phantom("0.0\r\n1.0E+38\r\n55.0\r\n20.0\r\n0.0\r\n1.00E+03\r\nfar.ddat\r\n"), "air kerma"},
        {"air coefficient 3e38",
         [](StudyFolder& f) {
             // Starts from a valid study and then rewrites the air data file, so only the air
             // coefficients can cause the refusal.
             f.writePhantom("30.0", "1.00E+03", "r.ddat");
             std::string air = f.read("Mus-XP.dat");
             // Visits the start of each line: after a replacement it jumps one past the next '\n'
             // and stops when none is left; each line gets the 3e38 value written at column 48.
             for (std::size_t line = 0; line != std::string::npos && line < air.size();
                  line = air.find('\n', line) == std::string::npos ? std::string::npos : air.find('\n', line) + 1)
                 air.replace(line + 48, 13, "  .30000E+39");
             f.write("Mus-XP.dat", air);
         },
         "air kerma"},
        {"no history", phantom(numbers.substr(0, numbers.size() - 10) + "0.00E+00\r\nempty.ddat\r\n"),
         "no history would be run"},
        {"a directory", [](StudyFolder& f) {
             // A directory already stands under the result name; the run must refuse it, not
             // replace it.
             f.writePhantom("30.0", "1.00E+03", "taken.ddat");
             std::filesystem::create_directory(f.path() / "taken.ddat");
         },
         "\"taken.ddat\": is a directory, not a regular file; it is not replaced"},
        {"a FIFO", [](StudyFolder& f) {
             // A named pipe under the result name is refused too; opening it for writing could
             // block the run.
             f.writePhantom("30.0", "1.00E+03", "pipe.ddat");
             ::mkfifo((f.path() / "pipe.ddat").c_str(), 0600);
         },
         "is a FIFO"},
        {"Phantom.dat", named("Phantom.dat"), "line 7, result file name: names an input"},
        {"Water.mix", named("Water.mix"), "line 7, result file name: names an input"},
        {"B_TUBEX.dat", named("B_TUBEX.dat"), "line 7, result file name: names an input"},
        {".", named("."), "line 7, result file name: names an input"},
        {"..", named(".."), "line 7, result file name: names an input"},
        {"not Shift_JIS", named("r\xff.ddat"), "line 7, result file name: holds bytes that are not valid Shift_JIS"},
        {"half a character", named("r\x93.ddat"), "not valid Shift_JIS"},
        {"a tab inside", named("r\t.ddat"), "control characters"},
    };
    // Every case gets a fresh folder, so one case's leftovers cannot satisfy or break another.
    for (const Case& c : cases) {
        StudyFolder folder;
        folder.writeSpectrum(kThreeBins);
        c.prepare(folder);
        // Snapshots of the inputs, compared after the run, show that a refused run never rewrites
        // Phantom.dat or Water.mix.
        const std::string phantomBefore = folder.read("Phantom.dat"), mixBefore = folder.read("Water.mix");
        const auto run = folder.run(VELMC_EXECUTABLE);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(folder.read("Phantom.dat"), phantomBefore) << c.what;
        EXPECT_EQ(folder.read("Water.mix"), mixBefore) << c.what;
        // No temporary file may be left, and no .ddat entry may exist except the directory or FIFO
        // the case itself created.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << c.what << ": " << name;
            // For taken.ddat and pipe.ddat the expected value equals the found position, so the
            // check always passes; every other name must not contain ".ddat".
            EXPECT_EQ(name.find(".ddat"), name == "taken.ddat" || name == "pipe.ddat" ? name.find(".ddat")
                                                                                      : std::string::npos)
                << c.what << ": " << name;
        }
    }
}

// Without a working Shift_JIS conversion the result name cannot be handled, so the run must stop
// before the banner and write no result.
TEST(Velmc, AMissingShiftJisConverterIsRefusedBeforeTheBanner) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+03", "r.ddat");
    // Goes through the shell so that LD_PRELOAD reaches velmc's environment; the paths are
    // single-quoted to survive spaces.
    const auto run = folder.runShell(std::string("LD_PRELOAD='") + NO_SHIFT_JIS_CONVERTER + "' '" + VELMC_EXECUTABLE + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("velmc: iconv cannot convert"), std::string::npos) << run.err;
    EXPECT_FALSE(folder.exists("r.ddat"));
}

TEST(Velmc, TheResultNameEndsBeforeTrailingCarriageReturns) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    const std::string numbers = "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+03\r\n";
    // Two carriage returns before the LF: every trailing CR must be dropped, or the file would be
    // created as "r.ddat\r".
    folder.write("Phantom.dat", numbers + "r.ddat\r\r\n");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    EXPECT_TRUE(folder.exists("r.ddat"));
    // The last line ends in a bare CR with no LF, and the name's bytes are Shift_JIS; the file
    // must appear under the name converted to the file system's encoding.
    folder.write("Phantom.dat", numbers + "\x8e\xc0\x8c\xb1.ddat\r");  // Shift_JIS, a bare CR and no LF
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    EXPECT_TRUE(folder.exists("実験.ddat"));
    // A CR left in any file name would show that trailing carriage returns were kept somewhere.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find('\r'), std::string::npos) << entry.path();
    }
}

TEST(Velmc, ABrokenConsoleDoesNotLoseTheRun) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "2.00E+05", "r.ddat");
    // head leaves after three lines, long before the run has ended.
    const auto run = folder.runShell(std::string("'") + VELMC_EXECUTABLE +
                                     "' --batch | head -3 > /dev/null; exit ${PIPESTATUS[0]}");
    // PIPESTATUS[0] is velmc's own exit status, not head's. Status 0 together with a full-size
    // result shows the closed pipe neither killed the run nor made it fail.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.read("r.ddat").size(), 1'762'046u);
}

TEST(Velmc, AValidPhantomFileFollowedByMegabytesOfLineEndsIsReadInLittleMemory) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    // 3.5 MB of line ends stay under the input size limit; split into lines,
    // they would take over 100 MB.
    folder.write("Phantom.dat", "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+03\r\nr.ddat\r\n" +
                                    std::string(3'500'000, '\n'));
    // ulimit -v caps the address space at 80,000 KiB; per the comment above, splitting 3.5 million
    // line ends into lines would exceed that, so success shows the reader does not hold them as
    // lines.
    const auto run = folder.runShell(std::string("ulimit -v 80000; '") + VELMC_EXECUTABLE + "' --batch");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(folder.exists("r.ddat"));
    // Beyond the limit the file is refused, whatever it holds.
    folder.write("Phantom.dat", "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+03\r\nr.ddat\r\n" +
                                    std::string(50'000'000, '\n'));
    // 50,000,000 bytes is past the 4 MiB limit (4,194,304 bytes), so the file is refused on its
    // size before anything is parsed.
    const auto large = folder.runShell(std::string("ulimit -v 80000; '") + VELMC_EXECUTABLE + "' --batch");
    EXPECT_EQ(large.status, 1);
    EXPECT_EQ(large.out, "");
    EXPECT_NE(large.err.find("\"Phantom.dat\": the file is larger than 4 MiB"), std::string::npos) << large.err;
}

std::string sha256sumOf(const StudyFolder& folder, const std::string& name) {
    // sha256sum prints the 64 hexadecimal digits of the digest first, then the file name, so the
    // first 64 characters are the digest alone.
    const auto run = folder.runShell("sha256sum '" + name + "'");
    return run.out.substr(0, 64);
}

// NAME.ddat and NAME.ddat.unc.csv are one unit: the uncertainty file names the
// hash of the result it belongs to, a reference run takes an older one away,
// and a failure says which file exists.
TEST(Velmc, TheUncertaintyFileBelongsToItsResult) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+04", "r.ddat");
    // --threads 2 selects the multi-core mode, the one that writes the uncertainty file beside the
    // result.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch").status, 0);
    const std::string side = folder.read("r.ddat.unc.csv");
    const std::string firstLine = side.substr(0, side.find("\r\n"));
    // The identity line echoes the inputs as formatted by velmc, for instance a couch of 1.5
    // written as "1.50", together with the hash and size of the result file.
    EXPECT_EQ(firstLine, "# sha256=" + sha256sumOf(folder, "r.ddat") +
                             "; bytes=1762046; angle_deg=30.0; fid_cm=100.0; fsd_cm=55.0; field_cm=20.0; "
                             "couch_cm=1.50; photons=1.00E+04; result=r.ddat; estimator=analog");

    // A reference run of another angle under the same name: the older
    // uncertainty file does not stay beside the new result.
    folder.writePhantom("20.0", "1.00E+04", "r.ddat");
    // A reference run writes no uncertainty file, so it must remove the older one rather than
    // leave it next to a result it does not describe.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    EXPECT_FALSE(folder.exists("r.ddat.unc.csv"));

    // A disk too small for the uncertainty file (a 2 MB file-size limit):
    // the result is written, and the message says the uncertainty file is not.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch").status, 0);
    // Makes sure an uncertainty file exists, so the next step shows what happens to it when its
    // replacement cannot be written.
    ASSERT_TRUE(folder.exists("r.ddat.unc.csv"));
    folder.writePhantom("10.0", "1.00E+04", "r.ddat");
    // trap '' XFSZ ignores the signal, so an oversize write fails with EFBIG ("File too large")
    // instead of killing the process. Bash counts ulimit -f in 1024-byte blocks: 2,048,000 bytes,
    // room for the 1,762,046-byte result but not for the uncertainty file.
    const auto full = folder.runShell(std::string("trap '' XFSZ; ulimit -f 2000; '") + VELMC_EXECUTABLE +
                                      "' --threads 2 --batch");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("\"r.ddat\" holds the result of this run, but its uncertainty file \"r.ddat.unc.csv\" "
                            "cannot be written: File too large; \"r.ddat.unc.csv\" does not exist (the earlier "
                            "one was removed)"),
              std::string::npos)
        << full.err;
    // The new 10-degree result was written even though its uncertainty file was not.
    EXPECT_NE(folder.read("r.ddat").find("  10.0"), std::string::npos);
    EXPECT_FALSE(folder.exists("r.ddat.unc.csv"));

    // Too small even for the result: the earlier result stays as it was.
    folder.writePhantom("15.0", "1.00E+04", "r.ddat");
    // 1000 blocks are 1,024,000 bytes, less than the 1,762,046 of a result, so this time the
    // result itself cannot be written.
    const auto fuller = folder.runShell(std::string("trap '' XFSZ; ulimit -f 1000; '") + VELMC_EXECUTABLE +
                                        "' --threads 2 --batch");
    EXPECT_EQ(fuller.status, 1);
    EXPECT_NE(fuller.err.find("velmc: the result file \"r.ddat\" cannot be written: File too large; \"r.ddat\" is "
                              "the earlier file, unchanged, and no uncertainty file was written"),
              std::string::npos)
        << fuller.err;
    // Still the 10-degree result: the failed 15-degree run left the earlier file as it was.
    EXPECT_NE(folder.read("r.ddat").find("  10.0"), std::string::npos);
    EXPECT_FALSE(folder.exists("r.ddat.unc.csv"));
    // Neither failure may leave a temporary file in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(Velmc, AKillBetweenTheTwoRenamesLeavesAPairTheReaderCanTellApart) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+04", "r.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch").status, 0);
    const std::string earlier = folder.read("r.ddat");
    // belongsToResult compares the identity line of an uncertainty file with the result bytes; the
    // earlier pair matches.
    ASSERT_TRUE(belongsToResult(folder.read("r.ddat.unc.csv"), earlier));

    folder.writePhantom("20.0", "1.00E+04", "r.ddat");
    // The preloaded library named by KILL_AFTER_FIRST_RENAME kills the run after its first rename,
    // between placing the new uncertainty file and placing the new result.
    const auto killed = folder.runShell(std::string("LD_PRELOAD='") + KILL_AFTER_FIRST_RENAME + "' '" +
                                        VELMC_EXECUTABLE + "' --threads 2 --batch");
    // A shell reports a child killed by a signal as 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    // The uncertainty file went first: the result is still the earlier one,
    // and the new uncertainty file says it does not belong to it.
    EXPECT_EQ(folder.read("r.ddat"), earlier);
    // The new uncertainty file stands beside the old result, and the identity check tells the two
    // apart.
    EXPECT_FALSE(belongsToResult(folder.read("r.ddat.unc.csv"), earlier));

    // The next run clears the killed run's temporary and leaves a matching pair.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch").status, 0);
    // The rerun with the same Phantom.dat restores a pair whose identity line matches its result.
    EXPECT_TRUE(belongsToResult(folder.read("r.ddat.unc.csv"), folder.read("r.ddat")));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST(Velmc, ARunRemovesTheTemporariesOfKilledRuns) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+03", "r.ddat");
    // Forks a child that exits at once and reaps it, so its pid names a process that has ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // NUL-terminated even if truncated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // A temporary named like one of velmc's: result name, ".tmp-", host, pid and a suffix; the run
    // must see that the pid's process is gone and remove the file.
    const std::string left = std::string("r.ddat.tmp-") + host + "-" + std::to_string(ended) + "-Ab12Cd";
    folder.write(left, std::string(1000, ' '));
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    EXPECT_FALSE(folder.exists(left));
}

TEST(Velmc, ProgressSaysWhenTheTimeLeftIsNotKnownYet) {
    // With nothing done there is no rate to extrapolate from, so the line says the time left is
    // not known yet instead of printing a time.
    EXPECT_EQ(progressLine(ParallelProgress{0, 1000, 0.5}),
              "   0.0 %  0 / 1000 histories  0.00 million/s  time left not known yet");
    // A quarter done: the percentage is 250 / 1000 = 25.0 %, and the line gives a time left in
    // minutes and two-digit seconds.
    EXPECT_EQ(progressLine(ParallelProgress{250, 1000, 0.5}),
              "  25.0 %  250 / 1000 histories  0.00 million/s  0 min 02 s left");
}

TEST(Velmc, Options) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+04", "multi.ddat");
    const auto help = folder.run(VELMC_EXECUTABLE, "--help");
    EXPECT_EQ(help.status, 0);
    // The help text must mention each option and the track-length value of --estimator.
    for (const char* option : {"--threads N", "--estimator", "track-length", "--export LIST", "--batch", "--help"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }

    // Each bad option must give status 2, distinct from the status 1 of input refusals, with
    // nothing on standard output and an error prefixed "velmc:". A missing value, an unknown value
    // and a repeated export format all count as bad.
    for (const char* bad : {"--fast", "--threads", "--threads x", "--threads -1", "--estimator",
                            "--estimator tracklength", "--estimator next-event", "--primary", "--primary computed",
                            "--export", "--export npy", "--export npz,npz"}) {
        const auto run = folder.run(VELMC_EXECUTABLE, bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
        EXPECT_NE(run.err.find("velmc:"), std::string::npos) << bad;
    }

    // The multi-core mode writes the result and, beside it, the standard errors.
    const auto run = folder.run(VELMC_EXECUTABLE, "--threads 2 --batch");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("histories"), std::string::npos);
    // The multi-core mode writes a result file of the same size as the reference mode.
    EXPECT_EQ(folder.read("multi.ddat").size(), 1'762'046u);
    const std::string errors = folder.read("multi.ddat.unc.csv");
    EXPECT_NE(errors.find("ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se\r\n"), std::string::npos);
    // 400 x 200 = 80,000 bin rows, plus three more lines, among them the identity line and the
    // column header.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3 + 80'000);
    // Without --estimator the run uses the analog tally, and both the console and the identity
    // line say so.
    EXPECT_NE(run.out.find("Estimator: analog"), std::string::npos);
    EXPECT_NE(errors.substr(0, errors.find('\n')).find("; estimator=analog"), std::string::npos);
}

// The track-length estimator runs the multi-core mode (all cores unless told),
// writes both files and names itself on the console and in the side file.
TEST(Velmc, TrackLengthEstimator) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "1.00E+04", "tl.ddat");
    // No --threads here: asking for the track-length estimator alone must already run the
    // multi-core mode.
    const auto run = folder.run(VELMC_EXECUTABLE, "--estimator track-length --batch");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Estimator: track-length"), std::string::npos);
    EXPECT_NE(run.out.find("histories"), std::string::npos);
    EXPECT_EQ(folder.read("tl.ddat").size(), 1'762'046u);
    const std::string errors = folder.read("tl.ddat.unc.csv");
    EXPECT_NE(errors.substr(0, errors.find('\n')).find("; estimator=track-length"), std::string::npos);

    folder.writePhantom("30.0", "1.00E+04", "tl1.ddat");
    // One thread must give the same result bytes as the default thread count; the comparison is
    // only meaningful with the same inputs and history count.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 1 --estimator track-length --batch").status, 0);
    EXPECT_TRUE(folder.read("tl1.ddat") == folder.read("tl.ddat"));
}

// The primary columns of an uncertainty file, bin by bin: (primary, primary_se).
std::vector<std::pair<double, double>> primaryColumns(const std::string& text) {
    std::vector<std::pair<double, double>> values;
    std::size_t start = 0, end;
    // Splits on CRLF; a last line with no CRLF after it is not read.
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        // Skips empty lines, the '#' identity line and the "ix,..." header, leaving only bin rows.
        if (line.empty() || line[0] == '#' || line[0] == 'i') continue;
        std::vector<double> fields;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1) {
            // std::stod throws on a field that is not a number, which fails the test.
            fields.push_back(std::stod(line.substr(from, comma - from)));
        }
        fields.push_back(std::stod(line.substr(from)));
        // In the header "ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,...", fields 6 and 7
        // are primary and primary_se.
        values.emplace_back(fields[6], fields[7]);
    }
    return values;
}

// --primary exact: the primary of the map comes from the computation, so it is
// the same for any number of histories (up to the truncation of each bin's
// histories, 1e-3 here) and has no statistical error; the file says so.
TEST(Velmc, ExactPrimary) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("-30.0", "1.00E+04", "few.ddat");
    // The exact primary with the default analog estimator; the console and the identity line name
    // both.
    const auto run = folder.run(VELMC_EXECUTABLE, "--primary exact --batch");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Estimator: analog, exact primary"), std::string::npos);
    const std::string few = folder.read("few.ddat.unc.csv");
    const std::string identity = few.substr(0, few.find('\n'));
    EXPECT_NE(identity.find("; estimator=analog; primary=exact; primary_quadrature_bound="), std::string::npos)
        << identity;
    // Four times the histories and the other estimator: the exact primary must not depend on
    // either.
    folder.writePhantom("-30.0", "4.00E+04", "more.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--primary exact --estimator track-length --batch").status, 0);

    const auto a = primaryColumns(few), b = primaryColumns(folder.read("more.ddat.unc.csv"));
    ASSERT_EQ(a.size(), 80'000u);
    ASSERT_EQ(b.size(), 80'000u);
    double largest = 0;
    for (const auto& value : b) largest = std::max(largest, value.first);
    int inField = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A computed primary has no statistical error, so its standard error is exactly zero.
        EXPECT_EQ(a[i].second, 0.0);
        // The 1e-12 term lets bins outside the field, zero in both files, pass although the
        // relative tolerance is zero there.
        EXPECT_NEAR(a[i].first, b[i].first, 1e-3 * b[i].first + 1e-12) << "bin " << i;
        // Counting bins above half the largest primary shows the comparison covers the field and
        // not only empty bins.
        if (a[i].first > 0.5 * largest) ++inField;
    }
    // More than 1000 such bins means the two runs agree across the bulk of the field.
    EXPECT_GT(inField, 1000);
}

// --geometry: the multi-core mode only, never beside a couch of Phantom.dat;
// a water layer as the support gives the couch's doses; the side file records
// the geometry; a refusal names the file, the line, the key and the value.
TEST(Velmc, GeometryFile) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.write("water.toml", "[[support]]\nmaterial = \"water\"\nthickness_cm = 1.5\n");

    folder.writePhantom("30.0", "1.00E+04", "g.ddat", "55.0", "20.0", "0.0");
    // Without --threads the run is in the reference mode, where --geometry is a usage error,
    // status 2.
    const auto reference = folder.run(VELMC_EXECUTABLE, "--geometry water.toml --batch");
    EXPECT_EQ(reference.status, 2);
    EXPECT_NE(reference.err.find("--geometry runs in the multi-core mode only"), std::string::npos) << reference.err;

    folder.writePhantom("30.0", "1.00E+04", "g.ddat", "55.0", "20.0", "1.5");
    const auto couch = folder.run(VELMC_EXECUTABLE, "--threads 2 --geometry water.toml --batch");
    EXPECT_EQ(couch.status, 1);
    EXPECT_NE(couch.err.find("\"Phantom.dat\", line 5, couch thickness: is 1.50 cm; with --geometry the supports "
                             "come from water.toml, so the couch thickness must be 0"),
              std::string::npos)
        << couch.err;
    EXPECT_EQ(couch.out, "");

    // The block with its couch, and the same block as a geometry file.
    folder.writePhantom("30.0", "1.00E+04", "block.ddat", "55.0", "20.0", "1.5");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch").status, 0);
    folder.writePhantom("30.0", "1.00E+04", "g.ddat", "55.0", "20.0", "0.0");
    // The same 1.5 cm of water, now as a support layer from water.toml with the couch of
    // Phantom.dat set to 0.
    const auto layered = folder.run(VELMC_EXECUTABLE, "--threads 2 --geometry water.toml --batch");
    ASSERT_EQ(layered.status, 0) << layered.err;
    EXPECT_NE(layered.out.find(" Supports: water 1.5 cm at 1 g/cm3"), std::string::npos) << layered.out;
    EXPECT_NE(layered.out.find(" Phantom: water 40 x 40 x 20 cm at 1 g/cm3; dose to the phantom's medium"),
              std::string::npos);
    const std::string block = folder.read("block.ddat"), geometry = folder.read("g.ddat");
    // Skips the 15 CRLF-ended header lines, which differ between the two runs in their name and
    // couch, and keeps the dose data.
    const auto afterHeader = [](const std::string& bytes) {
        std::size_t at = 0;
        for (int line = 0; line < 15; ++line) at = bytes.find("\r\n", at) + 2;
        return bytes.substr(at);
    };
    // Identical data bytes show a 1.5 cm water support gives the same doses as the 1.5 cm couch.
    EXPECT_TRUE(afterHeader(block) == afterHeader(geometry));
    const std::string side = folder.read("g.ddat.unc.csv");
    EXPECT_TRUE(belongsToResult(side, geometry));
    // The identity line records the geometry file's name and hash and describes the supports, the
    // phantom and what the dose is to.
    EXPECT_NE(side.substr(0, side.find("\r\n"))
                  .find("; estimator=analog; geometry=water.toml; geometry_sha256=" + sha256sumOf(folder, "water.toml") +
                        "; supports=water 1.5 cm at 1 g/cm3; phantom=water 40 x 40 x 20 cm at 1 g/cm3; "
                        "dose_to=medium"),
              std::string::npos)
        << side.substr(0, 400);

    // The dose to water is the track-length estimator's; a bad file is refused before the banner.
    folder.write("pmma.toml", "[phantom]\nmaterial = \"pmma\"\ndose_to = \"water\"\n");
    // The analog tally cannot give the dose to water in a PMMA phantom, so the file is refused
    // with its line, key and value.
    const auto analog = folder.run(VELMC_EXECUTABLE, "--threads 2 --geometry pmma.toml --batch");
    EXPECT_EQ(analog.status, 1);
    EXPECT_NE(analog.err.find("\"pmma.toml\", line 3, phantom.dose_to = \"water\": the analog tally scores the dose "
                              "to the phantom's medium only"),
              std::string::npos)
        << analog.err;
    // With the track-length estimator the same geometry runs, and its uncertainty file, still
    // g.ddat's, records dose_to=water.
    const auto water = folder.run(VELMC_EXECUTABLE, "--estimator track-length --geometry pmma.toml --batch");
    ASSERT_EQ(water.status, 0) << water.err;
    EXPECT_NE(folder.read("g.ddat.unc.csv").find("; dose_to=water"), std::string::npos);
    // An unknown material is refused with the file, line, indexed key and value, before the
    // banner.
    folder.write("bad.toml", "[[support]]\nmaterial = \"carbon fibre\"\nthickness_cm = 0.1\n");
    const auto bad = folder.run(VELMC_EXECUTABLE, "--threads 2 --geometry bad.toml --batch");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("\"bad.toml\", line 2, support[1].material = \"carbon fibre\": no such material"),
              std::string::npos)
        << bad.err;
    EXPECT_EQ(bad.out, "");
}

TEST(Velmc, ANegativeAngleMirrorsThePositiveOne) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "2.00E+04", "plus.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    folder.writePhantom("-30.0", "2.00E+04", "minus.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    const std::string plus = folder.read("plus.ddat"), minus = folder.read("minus.ddat");
    // Same header but for the angle, and data line of x bin i equals that of bin 401 - i.
    std::vector<std::string> plusLines, minusLines;
    // Splits both result files into CRLF-ended lines; pair points at the string being split and
    // selects its vector.
    for (auto* pair : {&plus, &minus}) {
        auto& lines = pair == &plus ? plusLines : minusLines;
        std::size_t start = 0, end;
        while ((end = pair->find("\r\n", start)) != std::string::npos) {
            lines.push_back(pair->substr(start, end - start));
            start = end + 2;
        }
    }
    // 816 lines: 15 header lines, 400 primary rows, 400 scatter rows and one closing line.
    ASSERT_EQ(plusLines.size(), 816u);
    ASSERT_EQ(minusLines.size(), 816u);
    // The header line at index 9 holds the angle.
    EXPECT_NE(minusLines[9].find("-30.0"), std::string::npos);
    for (int ix = 1; ix <= 400; ++ix) {
        // Row 14 + ix is x bin ix; bin 1 must equal bin 400 of the mirrored run, bin 2 bin 399,
        // and so on.
        ASSERT_EQ(plusLines[14 + ix], minusLines[14 + 401 - ix]) << "primary x bin " << ix;
        ASSERT_EQ(plusLines[414 + ix], minusLines[414 + 401 - ix]) << "scatter x bin " << ix;
    }
    EXPECT_EQ(plusLines[815], minusLines[815]);
}


namespace {

// Reads 4-byte floats in the host's byte order; a trailing partial float is dropped. memcpy avoids
// reading the string's bytes through a float pointer.
std::vector<float> rawFloats(const std::string& bytes) {
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

}  // namespace

// The exports leave the result as it is, follow a negative angle's mirroring
// in their standard errors, and are refused before the run where they cannot
// be written. (What they hold is read back by NumPy and an ITK reader in
// tests/python.)
TEST(Velmc, ExportsDoseMapsBesideTheResult) {
    StudyFolder folder;
    folder.writeSpectrum(kThreeBins);
    folder.writePhantom("30.0", "2.00E+04", "plain.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE).status, 0);
    folder.writePhantom("30.0", "2.00E+04", "ref.ddat");
    // A reference run with exports must write the same result bytes as one without.
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--export npz,mhd").status, 0);
    EXPECT_EQ(folder.read("ref.ddat"), folder.read("plain.ddat")) << "the reference run is the same with exports";
    for (const char* file : {"ref.npz", "ref.total.mhd", "ref.total.raw", "ref.primary.mhd", "ref.scatter.raw"})
        EXPECT_TRUE(folder.exists(file)) << file;
    // The reference mode computes no standard errors, so no _se maps and no uncertainty file are
    // written.
    EXPECT_FALSE(folder.exists("ref.total_se.mhd")) << "a reference run has no standard errors";
    EXPECT_FALSE(folder.exists("ref.ddat.unc.csv"));

    folder.writePhantom("30.0", "2.00E+04", "plus.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch --export mhd").status, 0);
    folder.writePhantom("-30.0", "2.00E+04", "minus.ddat");
    ASSERT_EQ(folder.run(VELMC_EXECUTABLE, "--threads 2 --batch --export mhd").status, 0);
    // Only the formats listed after --export are written: mhd here, so no npz.
    EXPECT_FALSE(folder.exists("plus.npz"));
    for (const char* quantity : {"total", "total_se", "scatter_se"}) {
        const std::vector<float> plus = rawFloats(folder.read(std::string("plus.") + quantity + ".raw"));
        const std::vector<float> minus = rawFloats(folder.read(std::string("minus.") + quantity + ".raw"));
        ASSERT_EQ(plus.size(), 80'000u);
        ASSERT_EQ(minus.size(), 80'000u);
        int nonZero = 0;
        // The raw data are row-major, 400 x bins per y row; the zero-based mirror of ix is 399 -
        // ix.
        for (int iy = 0; iy < 200; ++iy)
            for (int ix = 0; ix < 400; ++ix) {
                ASSERT_EQ(plus[iy * 400 + ix], minus[iy * 400 + 399 - ix]) << quantity << " " << ix << " " << iy;
                // Counting nonzero entries keeps the mirror check from passing on an all-zero map.
                nonZero += plus[iy * 400 + ix] > 0;
            }
        EXPECT_GT(nonZero, 200) << quantity;
    }

    // A directory occupies one export's name; the whole run must be refused before the banner,
    // with no result and no other export.
    std::filesystem::create_directory(folder.path() / "busy.scatter.raw");
    folder.writePhantom("30.0", "2.00E+04", "busy.ddat");
    const auto refused = folder.run(VELMC_EXECUTABLE, "--export npz,mhd");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("busy.scatter.raw"), std::string::npos) << refused.err;
    EXPECT_FALSE(folder.exists("busy.ddat"));
    EXPECT_FALSE(folder.exists("busy.npz"));
}

}  // namespace
}  // namespace velmora
