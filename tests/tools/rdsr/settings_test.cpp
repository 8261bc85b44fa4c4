// The device settings: the documented example file is the built-in defaults,
// and every malformed value is refused with its file, line and key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "formats/input_error.h"
#include "tools/rdsr/device_settings.h"

namespace velmora::rdsr {
namespace {

// Reads a whole example settings file from VELMORA_EXAMPLES_DIR/devices into a string, byte for
// byte.
std::string exampleFile(const char* name) {
    std::ifstream in(std::string(VELMORA_EXAMPLES_DIR) + "/devices/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Exact equality, including for doubles, so each number in the example file must parse to exactly
// the built-in value. A new setting is only covered once a line for it is added here.
TEST(DeviceSettings, TheDocumentedDefaultsAreTheBuiltInOnes) {
    // The second argument is the name that errors report as the file, as the refusal test below
    // shows.
    const DeviceSettings file = parseDeviceSettings(exampleFile("default.toml"), "default.toml");
    const DeviceSettings built;
    EXPECT_EQ(file.name, built.name);
    EXPECT_EQ(file.inherentFiltrationMmAl, built.inherentFiltrationMmAl);
    EXPECT_EQ(file.anodeAngleDeg, built.anodeAngleDeg);
    EXPECT_EQ(file.heightConvention, built.heightConvention);
    EXPECT_EQ(file.heightOffsetCm, built.heightOffsetCm);
    EXPECT_EQ(file.isocenterHeightCm, built.isocenterHeightCm);
    EXPECT_EQ(file.topBelowIsocenterCm, built.topBelowIsocenterCm);
    EXPECT_EQ(file.longitudinalDirection, built.longitudinalDirection);
    EXPECT_EQ(file.lateralDirection, built.lateralDirection);
    EXPECT_EQ(file.supportModel, built.supportModel);
    EXPECT_EQ(file.supportWaterEquivalentCm, built.supportWaterEquivalentCm);
    EXPECT_EQ(file.mattressCm, built.mattressCm);
    EXPECT_EQ(file.orientation, built.orientation);
    EXPECT_EQ(file.sourceIsocenterCm, built.sourceIsocenterCm);
    EXPECT_EQ(file.sourceDetectorCm, built.sourceDetectorCm);
    EXPECT_EQ(file.fieldAtDetectorCm, built.fieldAtDetectorCm);
    EXPECT_EQ(file.referencePointFromIsocenterCm, built.referencePointFromIsocenterCm);
    EXPECT_EQ(file.maxIncidenceDeg, built.maxIncidenceDeg);
    EXPECT_EQ(file.minimumFieldCm, built.minimumFieldCm);
    EXPECT_EQ(file.referenceAirKermaFactor, built.referenceAirKermaFactor);
    EXPECT_EQ(file.histories, built.histories);
    EXPECT_EQ(file.layerCm, built.layerCm);
    EXPECT_EQ(file.threads, built.threads);
    EXPECT_EQ(file.binCm, built.binCm);
    EXPECT_EQ(file.lengthCm, built.lengthCm);
    EXPECT_EQ(file.widthCm, built.widthCm);
    EXPECT_EQ(file.centreHeadCm, built.centreHeadCm);
    EXPECT_EQ(file.sensitivityTableHeightCm, built.sensitivityTableHeightCm);
    EXPECT_EQ(file.sensitivityInherentFiltrationMmAl, built.sensitivityInherentFiltrationMmAl);
    EXPECT_EQ(file.sensitivitySupportCm, built.sensitivitySupportCm);
}

// Spot checks that the system example files parse and override the defaults they are meant to
// change.
TEST(DeviceSettings, TheSystemExamplesRead) {
    const DeviceSettings siemens = parseDeviceSettings(exampleFile("siemens-axiom-artis.toml"), "siemens");
    EXPECT_EQ(siemens.inherentFiltrationMmAl, 4.1);
    EXPECT_EQ(siemens.heightConvention, HeightConvention::belowIsocenter);
    const DeviceSettings philips = parseDeviceSettings(exampleFile("philips-allura-clarity.toml"), "philips");
    EXPECT_EQ(philips.anodeAngleDeg, 11);
    EXPECT_EQ(philips.heightConvention, HeightConvention::aboveFloor);
}

TEST(DeviceSettings, RefusalsNameTheFileTheLineAndTheKey) {
    const struct {
        const char* text;
        int line;
        const char* field;
        const char* reason;
    } cases[] = {
        {"[tube]\nfiltration = 3\n", 2, "tube.filtration", "unknown key"},
        {"[tube]\ninherent_filtration_mm_al = \"3\"\n", 2, "tube.inherent_filtration_mm_al = \"3\"", "must be a number"},
        {"[tube]\nanode_angle_deg = 40\n", 2, "tube.anode_angle_deg = 40", "must be between 6 and 25"},
        {"\n[table]\nheight_convention = \"up\"\n", 3, "table.height_convention = \"up\"", "must be \"auto\""},
        {"[table]\nlateral_direction = 0\n", 2, "table.lateral_direction = 0", "must be 1 or -1"},
        {"[patient]\norientation = \"supine\"\n", 2, "patient.orientation = \"supine\"", "must be \"head-first-supine\""},
        {"[support]\nmodel = \"carbon\"\n", 2, "support.model = \"carbon\"", "the only support model"},
        {"[run]\nhistories = 12345.5\n", 2, "run.histories = 12345.5", "must be a whole number"},
        {"[map]\nbin_cm = 0.05\nlength_cm = 200\nwidth_cm = 200\n", 2, "map.bin_cm = 0.05", "more than 4 million"},
        {"tube = 3\n", 1, "tube = 3", "must be a table"},
        {"[geometry\n", 1, "", "not valid TOML"},
    };
    // For the map case, 0.05 cm bins over 200 x 200 cm give 4000 x 4000 = 16 million cells. That
    // case is blamed on bin_cm's line, although the lengths follow it.
    for (const auto& c : cases) {
        try {
            parseDeviceSettings(c.text, "device.toml");
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), "device.toml");
            EXPECT_EQ(error.line(), c.line) << c.text;
            EXPECT_EQ(error.field(), c.field) << c.text;
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velmora::rdsr
