// The command-line mode: writes the same file as the window for the same
// settings and prints the figures; refuses bad arguments with a reason, a
// non-zero status and no file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/xtubex/command_line.h"
#include "tools/xtubex/spectrum_file.h"
#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/tables.h"

namespace velmora::xtubex {
namespace {

// Each test gets its own temporary folder, named after the test, emptied before it runs and
// removed after. This lets directoryIsEmpty prove that a refused run wrote nothing.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("xtubex_cli_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Clears both streams first, so each check reads only the text of this call.
    int run(std::vector<std::string> arguments) {
        output_.str({});
        errors_.str({});
        return runCommandLine(arguments, output_, errors_);
    }
    std::string outputPath() const { return (directory_ / "spectrum.dat").string(); }
    bool directoryIsEmpty() const { return std::filesystem::is_empty(directory_); }

    std::filesystem::path directory_;
    std::ostringstream output_;
    std::ostringstream errors_;
};

// The file written must match, byte for byte, spectrumFileBytes for a model built from the
// embedded tables with the same settings. The printed figures must use the same rounding as
// fixedText.
TEST_F(CommandLine, WritesTheSpectrumOfItsArgumentsAndPrintsTheFigures) {
    ASSERT_EQ(run({"--kv", "80", "--al", "3", "--cu", "0.1", "--anode-angle", "14", "--ripple", "4", "--output",
                   outputPath()}),
              0)
        << errors_.str();
    BeamSettings settings;
    settings.tubeVoltageKV = 80;
    settings.aluminiumMm = 3;
    settings.copperMm = 0.1;
    settings.anodeAngleDeg = 14;
    settings.ripplePercent = 4;
    const SpectrumModel model(loadEmbeddedTables());
    const Beam beam = model.computeBeam(settings);
    std::ifstream stream(outputPath(), std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(stream), {}};
    EXPECT_EQ(written, spectrumFileBytes(settings, beam));

    const std::string text = output_.str();
    EXPECT_NE(text.find("HVL1 / HVL2 (Al)      " + fixedText(beam.quality.hvl1MmAl, 3)), std::string::npos) << text;
    EXPECT_NE(text.find("Mean energy           " + fixedText(beam.quality.meanEnergyKeV, 2) + " keV"),
              std::string::npos);
    EXPECT_NE(text.find("Air kerma at 100 cm   " + fixedText(beam.quality.airKermaMicroGyPerMAs, 2) + " uGy/mAs"),
              std::string::npos);
    EXPECT_TRUE(errors_.str().empty());
}

// The "--name=value" form is accepted. Settings that are not given keep their defaults: anode 12
// deg, ripple 0 %, Al 2.50 mm, Cu 0 mm. Each header line ends in "\r" because the file's lines end
// in CR LF and getline splits only at LF.
TEST_F(CommandLine, DefaultsAndEqualsFormAndExtraFilter) {
    ASSERT_EQ(run({"--kv=100", "--filter", "Sn", "--filter-mm=0.2", "--output=" + outputPath()}), 0) << errors_.str();
    std::ifstream stream(outputPath(), std::ios::binary);
    std::string line;
    std::vector<std::string> header;
    for (int index = 0; index < 5 && std::getline(stream, line); ++index) header.push_back(line);
    ASSERT_EQ(header.size(), 5u);
    EXPECT_EQ(header[1], "Tube voltage 100.0 kV\r");
    EXPECT_EQ(header[2], "Anode 12.0 deg, ripple 0.0 %\r");
    EXPECT_EQ(header[3], "Filter Al 2.50 Cu 0.000 mm\r");
    EXPECT_EQ(header[4], "Extra filter Sn 0.200 mm\r");
}

// --help prints the usage, returns 0 and creates no file.
TEST_F(CommandLine, HelpWritesNothing) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(output_.str().find("Usage: X-TUBEX"), std::string::npos);
    EXPECT_TRUE(directoryIsEmpty());
}

struct BadArguments {
    std::vector<std::string> arguments;
    const char* reason;
};

// Each case gets a valid --output placed in front, so the listed fault is the only one. Every
// refusal returns 2, starts with "X-TUBEX: ", says nothing was written and leaves the folder
// empty. --filter-mm without --filter is refused even though its value is valid.
TEST_F(CommandLine, RefusesBadArgumentsWithAReasonAndWritesNothing) {
    const std::vector<BadArguments> cases = {
        {{"--kv", "200"}, "--kv: Tube voltage must be between 20 and 150 kV."},
        {{"--kv", "19"}, "--kv: Tube voltage must be between 20 and 150 kV."},
        {{"--kv", "eighty"}, "--kv: \"eighty\" is not a number."},
        {{"--kv", "80kV"}, "--kv: \"80kV\" is not a number."},
        {{"--al", "-1"}, "--al: Thickness must not be negative."},
        {{"--cu", "-0.1"}, "--cu: Thickness must not be negative."},
        {{"--cu", "1e"}, "--cu: \"1e\" is not a number."},
        {{"--anode-angle", "nan"}, "--anode-angle: \"nan\" is not a number."},
        {{"--ripple", "120"}, "--ripple: Ripple must be between 0 and 100 %."},
        {{"--kv"}, "--kv: a value must follow."},
        {{"--voltage", "80"}, "--voltage: unknown option."},
        {{"80"}, "80: unknown option."},
        {{"--filter", "Xx", "--filter-mm", "1"}, "--filter: \"Xx\" is not one of"},
        {{"--filter-mm", "0.1"}, "--filter-mm: name the material with --filter."},
        {{"--output", ""}, "--output: the file name is empty."},
    };
    for (const auto& [arguments, reason] : cases) {
        std::vector<std::string> withOutput = arguments;
        withOutput.insert(withOutput.begin(), {"--output", outputPath()});
        EXPECT_EQ(run(withOutput), 2) << reason;
        EXPECT_NE(errors_.str().find(std::string("X-TUBEX: ") + reason), std::string::npos) << errors_.str();
        EXPECT_NE(errors_.str().find("nothing written"), std::string::npos);
        EXPECT_TRUE(directoryIsEmpty()) << reason;
    }
}

// A file that cannot be written ends with status 1, unlike a refused argument, which ends with 2.
// The message names the missing folder, and no figures are printed.
TEST_F(CommandLine, UnwritableOutputFailsWithTheReason) {
    const std::string path = (directory_ / "no such folder" / "spectrum.dat").string();
    EXPECT_EQ(run({"--output", path}), 1);
    EXPECT_NE(errors_.str().find("no such folder"), std::string::npos) << errors_.str();
    EXPECT_TRUE(output_.str().empty());
    EXPECT_TRUE(directoryIsEmpty());
}

// A link, a FIFO and, when running as root, a character device are each refused with status 1.
// Their kind is left as it was, and the file behind the link keeps its contents.
TEST_F(CommandLine, NeverReplacesADeviceAFifoOrALink) {
    namespace fs = std::filesystem;
    const fs::path target = directory_ / "user.dat";
    std::ofstream(target) << "the user's own file\n";
    fs::create_symlink(target, directory_ / "link.dat");
    // ASSERT, because the FIFO case in the loop needs this node to exist.
    ASSERT_EQ(::mkfifo((directory_ / "fifo.dat").c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::string>> cases = {{"link.dat", "is a symbolic link"},
                                                              {"fifo.dat", "is a FIFO"}};
    // As root the write would turn a device node (here a copy of /dev/full) into a plain file.
    if (::geteuid() == 0 && ::mknod((directory_ / "full.dat").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) {
        // Added only when mknod succeeded, so without root the device case is not tested.
        cases.emplace_back("full.dat", "is a character device");
    }
    for (const auto& [name, kind] : cases) {
        const fs::path path = directory_ / name;
        // symlink_status looks at the link itself rather than its target, so a link turned into a
        // plain file would show up as a changed type.
        const auto type = fs::symlink_status(path).type();
        EXPECT_EQ(run({"--kv", "80", "--output", path.string()}), 1) << name;
        EXPECT_NE(errors_.str().find("X-TUBEX: \"" + path.string() + "\": " + kind), std::string::npos)
            << errors_.str();
        EXPECT_NE(errors_.str().find("not a regular file; it is not replaced"), std::string::npos) << errors_.str();
        EXPECT_EQ(fs::symlink_status(path).type(), type) << name;
    }
    // The target's text is unchanged, so the refused write did not go through the link.
    std::ifstream stream(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), "the user's own file\n");
}

}  // namespace
}  // namespace velmora::xtubex
