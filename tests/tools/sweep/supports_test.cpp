// Support stacks and phantoms as axes of a sweep: a stack of water is the
// couch (the same doses and factors bit for bit), the tables and provenance
// name the support and the phantom, and every refusal names the file, the
// line, the key and its value.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "formats/input_error.h"
#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/factors.h"
#include "tools/sweep/outputs.h"
#include "tools/sweep/point_run.h"
#include "tools/sweep/provenance.h"

namespace velmora::sweep {
namespace {

using testing::spectrumModel;
using testing::TemporaryFolder;

std::string sweep(const std::string& geometry, const std::string& rest, const std::string& run = "histories = 20000") {
    return "name = \"Supports\"\n[beam]\nkv = 80\nadded_al_mm = 3.1\n[geometry]\nfid_cm = 120\nfsd_cm = 100\n"
           "field_side_at_surface_cm = 10\nincidence_deg = [0, 45]\n" +
           geometry + "\n[run]\n" + run + "\n" + rest;
}

std::vector<PointRecord> runAll(const SweepPlan& plan, const InteractionData& data) {
    std::vector<PointRecord> records;
    PointRunOptions options;
    options.threads = 2;
    for (const SweepPoint& point : plan.points) records.push_back(runPoint(plan, data, point.index, options));
    return records;
}

EnergyAbsorption engineAbsorption() {
    const EngineTableFile musXp = embeddedEngineTables()[2];
    return parseEnergyAbsorption(musXp.bytes, musXp.name);
}

// The couch of the block is a water slab in contact with the phantom; the same
// slab as a support stack runs the same histories through the same arithmetic,
// so the two sweeps agree to the bit in every dose and factor (and the
// quotient of mu_en to rounding: its path is formed another way).
TEST(SweepSupports, AStackOfWaterIsTheCouch) {
    const SweepPlan couch = planSweep(sweep("couch_cm = [0, 1.5]", ""), "couch.toml", spectrumModel());
    const SweepPlan stack = planSweep(
        sweep("support = [\"none\", \"slab\"]", "[supports]\nslab = [{ material = \"water\", thickness_cm = 1.5 }]\n"),
        "stack.toml", spectrumModel());
    ASSERT_EQ(couch.points.size(), stack.points.size());
    ASSERT_TRUE(stack.file.layered);
    EXPECT_EQ(stack.geometries.size(), 2u);
    const InteractionData data = engineInteractionData();
    const std::vector<PointRecord> a = runAll(couch, data), b = runAll(stack, data);
    const auto rowsA = deriveRows(couch, a, engineAbsorption(), data.crossSections);
    const auto rowsB = deriveRows(stack, b, engineAbsorption(), data.crossSections);
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stack.points[i].supportThicknessCm, couch.points[i].couchCm);
        EXPECT_EQ(stack.points[i].firstXBin, couch.points[i].firstXBin);
        EXPECT_TRUE(a[i].surface.keV == b[i].surface.keV);
        EXPECT_EQ(a[i].surface.doseFactor, b[i].surface.doseFactor);
        EXPECT_EQ(rowsA[i].surface[0].value, rowsB[i].surface[0].value);
        ASSERT_TRUE(rowsA[i].kPatientSupport && rowsB[i].kPatientSupport);
        EXPECT_EQ(rowsA[i].kPatientSupport->value, rowsB[i].kPatientSupport->value);
        EXPECT_EQ(rowsA[i].kPatientSupport->standardError, rowsB[i].kPatientSupport->standardError);
        EXPECT_EQ(rowsA[i].backscatter.has_value(), rowsB[i].backscatter.has_value());
        EXPECT_NEAR(rowsA[i].muEnQuotient, rowsB[i].muEnQuotient, 1e-12);
    }
}

// A table top read from a geometry file and a PMMA phantom: the CSV columns,
// the mapping tools' table of support factors and provenance.json name the
// support (with its layers) and the phantom; a change of the geometry file
// changes what identifies the sweep.
TEST(SweepSupports, TablesAndProvenanceNameTheSupportAndThePhantom) {
    TemporaryFolder folder("sweep-supports");
    folder.write("table.toml", R"([[support]]
material = "carbon-fibre-epoxy"
thickness_cm = 0.1
density_g_cm3 = 1.6
[[support]]
material = "core"
thickness_cm = 1.0
[materials.core]
density_g_cm3 = 0.1
formula = "C9H13NO2"
)");
    const std::string text =
        sweep("support = [\"none\", \"table\"]", "[supports]\ntable = \"table.toml\"\n[phantom]\nmaterial = \"pmma\"\n"
                                                 "width_cm = 30\nthickness_cm = 15\n");
    const std::string path = folder.file("sweep.toml");
    const SweepPlan plan = planSweep(text, path, spectrumModel());
    ASSERT_EQ(plan.file.geometryFiles.size(), 1u);
    EXPECT_NE(sweepInputSha256(text, plan.file), sha256Hex(text));
    EXPECT_FLOAT_EQ(static_cast<float>(plan.points[1].supportThicknessCm), 1.1f);
    EXPECT_EQ(plan.points[3].firstXBin, 196 + 11);  // 20 + 1.1 tan 45 deg

    const InteractionData data = engineInteractionData();
    const std::vector<PointRecord> records = runAll(plan, data);
    const std::vector<SweepRow> rows = deriveRows(plan, records, engineAbsorption(), data.crossSections);
    const std::string csv = sweepCsv(rows);
    EXPECT_NE(csv.find(",none,0,pmma,30,15,medium\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",table,1.1,pmma,30,15,medium\n"), std::string::npos) << csv;
    ASSERT_TRUE(rows[1].kPatientSupport);
    EXPECT_LT(rows[1].kPatientSupport->value, 1.0);
    EXPECT_TRUE(rows[0].backscatter && !rows[1].backscatter);

    const std::string pad = tableAndPadCsv(plan.file.name, rows, &plan);
    const std::size_t line = pad.find('\n') + 1;
    const std::string first = pad.substr(line, pad.find('\n', line) - line);
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 6) << first;  // the schema's seven fields
    EXPECT_NE(first.find("support table (carbon-fibre-epoxy 0.1 cm at 1.6 g/cm3 + core 1 cm at 0.1 g/cm3); phantom "
                         "pmma 30 x 30 x 15 cm at 1.19 g/cm3; dose to medium"),
              std::string::npos)
        << first;

    const nlohmann::json provenance = nlohmann::json::parse(provenanceJson(plan, records, RunFacts{}));
    EXPECT_EQ(provenance["geometry_files"][0]["path"], "table.toml");
    EXPECT_EQ(provenance["layered_geometry"]["supports"][1]["name"], "table");
    EXPECT_EQ(provenance["layered_geometry"]["phantoms"][0], "pmma 30 x 30 x 15 cm at 1.19 g/cm3");
}

TEST(SweepSupports, EveryRefusalNamesTheFileTheLineTheKeyAndTheValue) {
    struct Case {
        std::string text;
        int line;
        const char* field;
        const char* reason;
    };
    const std::string stack = "[supports]\ntable = [{ material = \"pmma\", thickness_cm = 1 }]\n";
    // Lines: 1 name, 2 [beam], 3 kv, 4 added_al_mm, 5 [geometry], 6 fid, 7 fsd, 8 field, 9 incidence, 10 the
    // geometry line of the case, 11 [run], 12 histories, 13 on: the case's tables.
    const Case cases[] = {
        {sweep("support = [\"none\", \"tabel\"]", stack), 10, "geometry.support = \"tabel\"", "no such support stack"},
        {sweep("support = \"none\"\ncouch_cm = [0, 1]", stack), 11, "geometry.couch_cm = 1", "couch_cm"},
        {sweep("support = \"table\"", "[supports]\nnone = []\n"), 14, "supports.none = []", "stands for no support"},
        {sweep("support = \"table\"", "[supports]\ntable = 3\n"), 14, "supports.table = 3", "a list of layers"},
        {sweep("support = \"table\"", "[supports]\ntable = [{ material = \"pmmma\", thickness_cm = 1 }]\n"), 14,
         "supports.table[1].material = \"pmmma\"", "no such material"},
        {sweep("support = \"table\"", "[supports]\ntable = \"no-such-file.toml\"\n"), 14,
         "supports.table = \"no-such-file.toml\"", "the geometry file cannot be used"},
        {sweep("", "[phantom]\nmaterial = [\"water\", \"lead\"]\n"), 14, "phantom.material = \"lead\"",
         "no such material"},
        {sweep("", "[phantom]\nwidth_cm = [30, 30]\n"), 14, "phantom.width_cm = 30", "repeated in its axis"},
        {sweep("", "[phantom]\nthickness_cm = 0.1\n"), 14, "phantom.thickness_cm = 0.1", "from 0.2 cm"},
        {sweep("", "[phantom]\ndose_to = \"water\"\n", "histories = 20000\nestimator = \"analog\""), 15,
         "phantom.dose_to = \"water\"", "track-length"},
        {sweep("", "[materials.foam]\ndensity_g_cm3 = -1\nformula = \"C\"\n"), 14,
         "materials.foam.density_g_cm3 = -1", "above 0"},
        {sweep("support = \"table\"", "[supports]\ntable = [{ material = \"pmma\", thickness_cm = 150 }]\n"), 10,
         "incidence_deg = 0 with geometry.support = \"table\"", "the focus would lie inside the supports"},
    };
    for (const Case& c : cases) {
        try {
            planSweep(c.text, "bad.toml", spectrumModel());
            ADD_FAILURE() << c.text << "\naccepted";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), "bad.toml");
            EXPECT_EQ(error.line(), c.line) << error.what();
            EXPECT_NE(error.field().find(c.field), std::string::npos) << error.what();
            EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace velmora::sweep
