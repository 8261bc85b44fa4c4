// Geometry files: what a valid file gives, and every refusal naming the file,
// the line, the key with its value, and the reason.
#include <gtest/gtest.h>

#include "engine/geometry/geometry_file.h"
#include "formats/input_error.h"
#include "formats/result_identity.h"

namespace velmora {
namespace {

TEST(GeometryFile, ReadsThePhantomTheSupportsInOrderAndTheUsersMaterials) {
    const std::string text = R"([phantom]
material = "pmma"
width_cm = 30
thickness_cm = 15
dose_to = "water"

[[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.1
density_g_cm3 = 1.6

[[support]]
material = "air"
thickness_cm = 2.0

[[support]]
material = "my-foam"
thickness_cm = 4

[materials.my-foam]
density_g_cm3 = 0.05
composition = { C = 0.62, H = 0.08, N = 0.05, O = 0.25 }
)";
    // Every section appears once: the phantom, three supports in order (one omitting its density)
    // and a user material in its own table.
    const GeometryFile file = parseGeometryFile(text, "g.toml");
    // The hash covers the exact input text, not the parsed values.
    EXPECT_EQ(file.sha256, sha256Hex(text));
    EXPECT_EQ(file.description.phantom.material, "pmma");
    EXPECT_EQ(file.description.phantom.widthCm, 30);
    EXPECT_EQ(file.description.phantom.thicknessCm, 15);
    EXPECT_EQ(file.description.phantom.doseTo, DoseTo::water);
    EXPECT_EQ(file.doseToLine, 5);
    ASSERT_EQ(file.description.supports.size(), 3u);
    EXPECT_EQ(file.description.supports[0].material, "carbon-fibre-epoxy");
    EXPECT_EQ(file.description.supports[0].densityGPerCm3, 1.6);
    EXPECT_EQ(file.description.supports[1].material, "air");
    // An omitted support density stays unset rather than taking a default value.
    EXPECT_FALSE(file.description.supports[1].densityGPerCm3.has_value());
    EXPECT_EQ(file.description.supports[2].thicknessCm, 4);
    ASSERT_NE(file.materials.find("my-foam"), nullptr);
    EXPECT_EQ(file.materials.find("my-foam")->densityGPerCm3, 0.05);

    // Defaults: no supports, the 40 x 40 x 20 cm water phantom, dose to its medium.
    const GeometryFile empty = parseGeometryFile("", "empty.toml");
    EXPECT_TRUE(empty.description.supports.empty());
    EXPECT_EQ(empty.description.phantom.material, "water");
    EXPECT_EQ(empty.description.phantom.widthCm, 40);
    EXPECT_EQ(empty.description.phantom.thicknessCm, 20);
    EXPECT_EQ(empty.description.phantom.doseTo, DoseTo::medium);
}

TEST(GeometryFile, EveryRefusalNamesTheFileTheLineTheKeyAndTheValue) {
    struct Case {
        const char* text;
        int line;
        // Empty for a file that is not valid TOML; only the key, with no value, when a key is
        // missing.
        const char* field;  // the key and its value, as the message shows them
        const char* reason;
    };
    const Case cases[] = {
        {"[phantom\nmaterial = \"pmma\"\n", 1, "", "not a valid TOML file"},
        {"phantoms = 1\n", 1, "phantoms = 1", "unknown key"},
        {"[phantom]\nwidht_cm = 30\n", 2, "phantom.widht_cm = 30", "unknown key"},
        {"[phantom]\nmaterial = \"pmmma\"\n", 2, "phantom.material = \"pmmma\"", "no such material"},
        {"[phantom]\n\nwidth_cm = -3\n", 3, "phantom.width_cm = -3", "above 0"},
        {"[phantom]\nthickness_cm = 0.1\n", 2, "phantom.thickness_cm = 0.1", "from 0.2 cm"},
        {"[phantom]\ndose_to = \"air\"\n", 2, "phantom.dose_to = \"air\"", "\"medium\" or \"water\""},
        {"[phantom]\nmaterial = 3\n", 2, "phantom.material = 3", "a text in quotes"},
        {"[[support]]\nmaterial = \"air\"\n", 1, "support[1].thickness_cm", "missing key"},
        {"[[support]]\nmaterial = \"air\"\nthickness_cm = 1\n[[support]]\nmaterial = \"pmma\"\nthickness_cm = 1\n"
         "density_g_cm3 = 0\n",
         7, "support[2].density_g_cm3 = 0", "above 0"},
        {"[[support]]\nmaterial = \"air\"\nthickness_cm = \"1 cm\"\n", 3, "support[1].thickness_cm = \"1 cm\"",
         "must be a number"},
        {"[[support]]\nmaterial = \"air\"\nthickness = 1\n", 3, "support[1].thickness = 1", "unknown key"},
        {"support = 3\n", 1, "support = 3", "one [[support]] per layer"},
        {"[materials.foam]\ndensity_g_cm3 = 0.05\ncomposition = { C = 0.5, H = 0.4 }\n", 3,
         "materials.foam.composition = { C = 0.5, H = 0.4 }", "add up to 0.9"},
        {"[materials.foam]\ndensity_g_cm3 = 0.05\nformula = \"C5H8Xx\"\n", 3, "materials.foam.formula = \"C5H8Xx\"",
         "\"Xx\" is not an element"},
        {"[materials.foam]\ndensity_g_cm3 = 0.05\ncomposition = { C = 1.5 }\n", 3, "materials.foam.composition.C = 1.5",
         "from 0 to 1"},
        {"[materials.foam]\ncomposition = { C = 1 }\n", 1, "materials.foam.density_g_cm3", "missing key"},
        {"[materials.foam]\ndensity_g_cm3 = 0.05\n", 1, "materials.foam.composition", "missing key"},
        {"[materials.pmma]\ndensity_g_cm3 = 1.18\nformula = \"C5H8O2\"\n", 1, "materials.pmma",
         "the library has a material of this name"},
        {"[materials.\"my foam\"]\ndensity_g_cm3 = 1\nformula = \"C\"\n", 1, "materials.my foam",
         "letters, digits"},
    };
    for (const Case& c : cases) {
        try {
            parseGeometryFile(c.text, "setup.toml");
            // Reached only when parsing did not throw; the loop goes on to the next case.
            ADD_FAILURE() << c.text << "\nwas not refused";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), "setup.toml") << c.text;
            EXPECT_EQ(error.line(), c.line) << c.text << "\n" << error.what();
            EXPECT_EQ(error.field(), c.field) << c.text;
            // The reason is matched as a substring, so the wording around it may change without
            // failing the test.
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << c.text << "\n" << error.what();
        }
    }
}

}  // namespace
}  // namespace velmora
