// The dose-report reader: the real reports of fourteen systems (their event
// counts and first events, the oddities each has), a report written here with
// DCMTK read back exactly, the units, and the files it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "formats/input_error.h"
#include "tests/support/temporary_folder.h"
#include "tests/tools/rdsr/synthetic_report.h"
#include "tools/rdsr/event_plan.h"
#include "tools/rdsr/rdsr_reader.h"
#include "tools/rdsr/report_units.h"

namespace velmora::rdsr {
namespace {

using velmora::testing::TemporaryFolder;
// NaN marks a value the reader must leave empty; the table holds plain doubles, so it cannot hold
// nullopt.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// VELMORA_RDSR_DIR is defined at build time; the real reports are looked up there.
std::string realReport(const std::string& name) { return std::string(VELMORA_RDSR_DIR) + "/" + name; }

// Skips the test when the collection of real reports is absent. Only this one file's presence is
// checked, so the other files are assumed to be there with it.
#define REQUIRE_REAL_REPORTS()                                                                  \
    if (!std::filesystem::exists(realReport("siemens_axiom_example_procedure.dcm"))) {         \
        GTEST_SKIP() << "the dose reports of " << VELMORA_RDSR_DIR << " are not on this machine"; \
    }

// A NaN expectation requires an empty value. Otherwise the tolerance is relative, 1e-9 of the
// expected value, plus 1e-12 absolute so that an expected 0, as in the dual report's dose, still
// has a margin.
void expectValue(const std::optional<double>& read, double expected, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_FALSE(read.has_value()) << what;
    } else {
        ASSERT_TRUE(read.has_value()) << what;
        EXPECT_NEAR(*read, expected, 1e-9 * std::fabs(expected) + 1e-12) << what;
    }
}

// Event counts from the data's README; first events as the files state them,
// converted: Gy, Gy cm2 (1 Gy m2 = 1e4 Gy cm2, 1 dGy cm2 = 0.1 Gy cm2), kV,
// degrees, cm.
struct RealReport {
    // File name under VELMORA_RDSR_DIR, which also becomes the test name.
    const char* file;
    std::size_t events;
    // First-event values already converted to Gy, Gy cm2, kV, degrees and cm; NaN where the reader
    // must find nothing.
    double doseRpGy, dapGyCm2, kvp, primaryDeg, sourceIsocenterCm, tableHeightCm;
};

// For example, a first DAP stated as 5.42e-6 Gy m2 becomes 5.42e-6 x 1e4 = 0.0542 Gy cm2.
const RealReport kRealReports[] = {
    {"siemens_axiom_example_procedure.dcm", 24, 0.00013, 0.0542, 77, 0.2, 78.5, 13.66},
    {"siemens_axiom_artis.dcm", 21, 3e-5, 0.0074, 77, -0.1, 78.5, 29.41},
    {"philips_allura_clarity_u104.dcm", 25, 4.5913682277e-06, 1.424178184e-03, 57.5, 0, 81, 79.1},
    {"philips_allura_clarity_u601.dcm", 29, 1.5863573269e-05, 1.322909954e-03, 48.58, -0.1, 76.5, 92.4},
    {"RF-RDSR-Siemens-Zee.dcm", 8, 0.00014, 0.01, 77, 0.1, 78.5, 15.18},
    {"RF-RDSR-Philips_Azurion.dcm", 89, 0.000603992, 0.0405878, 87, 0, 76.5, 93.5},
    {"RF-RDSR-Philips_Allura.dcm", 3, 0.00029308116866, 0.10558274005, 69.3977142857, 0, 81, 90.5},
    {"RF-RDSR-Canon-Alphenix-rotational.dcm", 49, 2e-06, 0.0005, 70, 0, 70, 17},
    {"RF-RDSR-Canon-Ultimaxi-mGyDoseAtRP.dcm", 18, 0.384e-3, 0.1323, 85, kNone, kNone, kNone},
    {"RF-RDSR-Eurocolumbus.dcm", 4, 0.000136008, 0.03, 56.6666666667, 6, kNone, kNone},
    {"RF-RDSR-GE.dcm", 8, 0.00107252, 0.2206, 72.4890976, kNone, kNone, kNone},
    {"RF-RDSR-GE-OECEliteMiniView.dcm", 22, 3.621658e-05, 0.0021887442, 56, kNone, kNone, kNone},
    {"RF-No-kVp-and-others.dcm", 20, 5.890427397e-05, 0.01912896902, kNone, kNone, kNone, kNone},
    {"Dual-RDSR-RF.dcm", 4, 0, 0.002, 73, kNone, kNone, kNone},
};

// GoogleTest uses this to print a failing parameter as its file name instead of a byte dump.
void PrintTo(const RealReport& report, std::ostream* os) { *os << report.file; }

class RealReports : public ::testing::TestWithParam<RealReport> {};

// Events must be numbered 1 to n in report order, and the first event's values must match the
// table.
TEST_P(RealReports, ReadWithTheirEventCountsAndFirstEvents) {
    REQUIRE_REAL_REPORTS();
    const RealReport& expected = GetParam();
    const DoseReport report = readDoseReport(realReport(expected.file));
    ASSERT_EQ(report.events.size(), expected.events);
    for (std::size_t e = 0; e < report.events.size(); ++e) EXPECT_EQ(report.events[e].number, static_cast<int>(e + 1));
    const IrradiationEvent& first = report.events.front();
    expectValue(first.doseRpGy, expected.doseRpGy, "Dose (RP)");
    expectValue(first.dapGyCm2, expected.dapGyCm2, "DAP");
    expectValue(first.kvpKv, expected.kvp, "kVp");
    expectValue(first.primaryAngleDeg, expected.primaryDeg, "primary angle");
    expectValue(first.sourceIsocenterCm, expected.sourceIsocenterCm, "source to isocentre");
    expectValue(first.tableHeightCm, expected.tableHeightCm, "table height");
}

// GoogleTest names may hold only letters, digits and underscores. The name is the file name up to
// its first dot, with every other character made an underscore, so "RF-RDSR-GE.dcm" becomes
// RF_RDSR_GE.
INSTANTIATE_TEST_SUITE_P(EveryFile, RealReports, ::testing::ValuesIn(kRealReports),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 // The cast to unsigned char keeps isalnum defined for bytes above
                                 // 127.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// What becomes of every event with the built-in settings: used, or skipped
// for the reason each file's oddity calls for.
struct Statuses {
    const char* file;
    int used;
    // Skip reasons with their counts. They are compared as a vector, so both the order skipReasons
    // returns and each count must match.
    std::vector<std::pair<std::string, int>> skipped;
};

// Used plus skipped equals each file's event count from the table above, for example 11 + 4 + 6 =
// 21 and 31 + 17 + 1 = 49.
TEST(RealReportStatuses, EveryOddityEndsInANamedStatus) {
    REQUIRE_REAL_REPORTS();
    const std::vector<Statuses> cases = {
        {"siemens_axiom_example_procedure.dcm", 20, {{"lateral projection", 4}}},
        {"siemens_axiom_artis.dcm", 11, {{"lateral projection", 4}, {"dose 0", 6}}},
        {"philips_allura_clarity_u104.dcm", 12, {{"dose 0", 3}, {"lateral projection", 10}}},
        {"philips_allura_clarity_u601.dcm", 20, {{"lateral projection", 9}}},
        {"RF-RDSR-Siemens-Zee.dcm", 8, {}},
        {"RF-RDSR-Philips_Azurion.dcm", 86, {{"dose 0", 3}}},
        {"RF-RDSR-Philips_Allura.dcm", 3, {}},
        {"RF-RDSR-Canon-Alphenix-rotational.dcm", 31, {{"lateral projection", 17}, {"rotational acquisition", 1}}},
        {"RF-RDSR-Canon-Ultimaxi-mGyDoseAtRP.dcm", 0, {{"no angles", 18}}},
        {"RF-RDSR-Eurocolumbus.dcm", 0, {{"over-table projection", 4}}},
        {"RF-RDSR-GE.dcm", 0, {{"no angles", 8}}},
        {"RF-RDSR-GE-OECEliteMiniView.dcm", 0, {{"no angles", 22}}},
        {"RF-No-kVp-and-others.dcm", 0, {{"no kVp", 20}}},
        {"Dual-RDSR-RF.dcm", 0, {{"dose 0", 2}, {"no angles", 2}}},
    };
    // The built-in defaults, so any change to a default can move events between used and skipped
    // here.
    const DeviceSettings settings;
    for (const Statuses& c : cases) {
        const std::vector<EventPlan> plans = planEvents(readDoseReport(realReport(c.file)), settings);
        int used = 0;
        for (const EventPlan& plan : plans) used += plan.used;
        EXPECT_EQ(used, c.used) << c.file;
        EXPECT_EQ(skipReasons(plans), c.skipped) << c.file;
    }
}

TEST(RealReportStatuses, OddEventsCarryTheirOwnReasonsAndSources) {
    REQUIRE_REAL_REPORTS();
    const DeviceSettings settings;
    // Reads and plans the file again on every call; each check below uses its own fresh result.
    const auto plansOf = [&](const char* file) { return planEvents(readDoseReport(realReport(file)), settings); };

    // Angles present but without a value ("value unknown").
    EXPECT_EQ(plansOf("RF-RDSR-GE.dcm")[0].status, "skipped: no angles (value unknown)");
    // A radiography column instead of a C-arm.
    EXPECT_EQ(plansOf("Dual-RDSR-RF.dcm")[1].status, "skipped: no angles (column angulation only)");
    // One arc of 210 degrees with one dose.
    int rotational = 0;
    // rfind at 0 is a prefix test. Exactly one event of this file must carry the rotational status
    // with its arc.
    for (const EventPlan& plan : plansOf("RF-RDSR-Canon-Alphenix-rotational.dcm")) {
        rotational += plan.status.rfind("skipped: rotational acquisition (90 deg to -120 deg)", 0) == 0;
    }
    EXPECT_EQ(rotational, 1);
    // No field size of any kind: the detector format in the event's comment.
    EXPECT_EQ(plansOf("RF-RDSR-Siemens-Zee.dcm")[0].fieldSource, "detector format 22 cm diagonal");
    // Collimated height and width that do not describe the beam, a consistent area.
    const EventPlan canon = plansOf("RF-RDSR-Canon-Alphenix-rotational.dcm")[0];
    // Only the prefix is checked; the text after "ignored" is free to change.
    EXPECT_EQ(canon.fieldSource.rfind("collimated field area 956.095 cm2 (collimated field 79.5 x 63.5 cm ignored", 0), 0u)
        << canon.fieldSource;
    // Field area 0 and shutters in another plane: DAP / Dose (RP).
    EXPECT_EQ(plansOf("RF-RDSR-Philips_Azurion.dcm")[0].fieldSource.rfind("DAP / Dose (RP)", 0), 0u);
    // Source to detector only in the private "Final" item.
    EXPECT_EQ(plansOf("philips_allura_clarity_u104.dcm")[0].sourceDetectorSource,
              "report (private final source-to-detector distance)");
    // A "No filter" molybdenum item of 0 mm adds nothing.
    const DoseReport azurion = readDoseReport(realReport("RF-RDSR-Philips_Azurion.dcm"));
    // The plans are indexed with the events' own indices, so planEvents must return one plan per
    // event, in event order.
    const std::vector<EventPlan> azurionPlans = planEvents(azurion, settings);
    int molybdenum = 0;
    for (std::size_t e = 0; e < azurion.events.size(); ++e) {
        const auto& filters = azurion.events[e].filters;
        if (filters.size() == 1 && filters[0].material == "Mo") {
            ++molybdenum;
            EXPECT_TRUE(azurionPlans[e].used);
            // The 0 mm item leaves the beam with only the inherent filtration from the settings
            // and no copper.
            EXPECT_EQ(azurionPlans[e].beam.aluminiumMm, settings.inherentFiltrationMmAl);
            EXPECT_EQ(azurionPlans[e].beam.copperMm, 0.0);
        }
    }
    EXPECT_EQ(molybdenum, 3);
    // A per-pulse kVp list whose first pulse is 0: the mean of the others.
    const IrradiationEvent pulses = readDoseReport(realReport("RF-RDSR-Eurocolumbus.dcm")).events[0];
    // Twenty-two pulse values with a zero first. The zero adds nothing to the sum, so the sum over
    // all 22 divided by 21 is the mean of the nonzero pulses.
    ASSERT_EQ(pulses.kvpValues.size(), 22u);
    EXPECT_EQ(pulses.kvpValues[0], 0.0);
    double sum = 0;
    for (double kv : pulses.kvpValues) sum += kv;
    EXPECT_NEAR(*pulses.kvpKv, sum / 21, 1e-12);
}

TEST(RealReportNotes, DeparturesFromTheStandardAreReported) {
    REQUIRE_REAL_REPORTS();
    // Joins every note with a newline so one substring search covers them all; a file without
    // notes gives "".
    const auto notes = [](const char* file) {
        std::string all;
        for (const std::string& note : readDoseReport(realReport(file)).readerNotes) all += note + "\n";
        return all;
    };
    EXPECT_NE(notes("RF-RDSR-Eurocolumbus.dcm").find("80 content items without a relationship type"),
              std::string::npos);
    EXPECT_NE(notes("RF-RDSR-Canon-Alphenix-rotational.dcm").find("dcmsr"), std::string::npos);
    EXPECT_NE(notes("RF-RDSR-GE.dcm").find("32 numeric items without a value"), std::string::npos);
    EXPECT_NE(notes("RF-RDSR-Philips_Allura.dcm").find("ISO 2022 IR 87"), std::string::npos);
    EXPECT_EQ(notes("RF-RDSR-GE-OECEliteMiniView.dcm"), "");
}

// Each factor converts a stated unit to the quantity's unit: Gy, Gy cm2, cm, cm2, degrees,
// seconds, mAs or pulses per second. For example, uGy.m2 gives 1e-6 x 1e4 = 1e-2 Gy cm2. A unit of
// another quantity must give nullopt, never a guess.
TEST(Units, EachQuantityTakesItsSpellingsAndNothingElse) {
    struct Case {
        Quantity quantity;
        const char* unit;
        std::optional<double> factor;
    };
    const Case cases[] = {
        {Quantity::airKerma, "Gy", 1.0},       {Quantity::airKerma, "mGy", 1e-3},
        {Quantity::airKerma, "uGy", 1e-6},     {Quantity::airKerma, "Gy.m2", std::nullopt},
        {Quantity::doseArea, "Gy.m2", 1e4},    {Quantity::doseArea, "Gym2", 1e4},
        {Quantity::doseArea, "Gy*m^2", 1e4},   {Quantity::doseArea, "dGy.cm2", 0.1},
        {Quantity::doseArea, "mGy.cm2", 1e-3}, {Quantity::doseArea, "uGy.m2", 1e-2},
        {Quantity::doseArea, "Gy", std::nullopt}, {Quantity::length, "mm", 0.1},
        {Quantity::length, "m", 100.0},        {Quantity::length, "deg", std::nullopt},
        {Quantity::area, "m2", 1e4},           {Quantity::area, "m^2", 1e4},
        {Quantity::area, "mm2", 0.01},         {Quantity::angle, "deg", 1.0},
        {Quantity::angle, "rad", std::nullopt}, {Quantity::time, "ms", 1e-3},
        {Quantity::chargeMas, "uAs", 1e-3},    {Quantity::chargeMas, "uA.s", 1e-3},
        {Quantity::rate, "{pulse}/s", 1.0},    {Quantity::rate, "pulse/s", 1.0},
        {Quantity::count, "1", 1.0},           {Quantity::voltage, "kV", 1.0},
    };
    // Comparing two optionals means nullopt matches only nullopt, and a number matches only the
    // same number.
    for (const Case& c : cases) EXPECT_EQ(unitFactor(c.quantity, c.unit), c.factor) << c.unit;
}

// A report written with dcmsr as a system would: one beam at normal incidence,
// one oblique (LAO 30, cranial 20, its dose in mGy), one without kVp.
TEST(SyntheticReport, ReadsBackExactly) {
    // Values are written in report units and must come back converted: 785 mm to 78.5 cm, 0.04 m2
    // to 400 cm2, and 3.6e-5 Gy m2 to 0.36 Gy cm2.
    TemporaryFolder folder("rdsr-test");
    testing::SyntheticReport written;
    testing::SyntheticEvent normal;
    normal.doseRpGy = 0.0012, normal.dapGyM2 = 3.6e-5, normal.kvp = 80, normal.primaryDeg = 0,
    normal.secondaryDeg = 0, normal.sourceIsocenterMm = 785, normal.sourceDetectorMm = 1100,
    normal.fieldAreaM2 = 0.04, normal.tableLongitudinalMm = 10, normal.tableLateralMm = -20,
    normal.tableHeightMm = 150, normal.filtersMm = {{"Al", 1.0}, {"Cu", 0.1}};
    testing::SyntheticEvent oblique = normal;
    oblique.type = "Stationary Acquisition";
    // The oblique event's dose is written in mGy, so reading 0.0025 back proves the reader applies
    // the stated unit.
    oblique.doseRpGy = 0.0025, oblique.doseUnit = "mGy", oblique.primaryDeg = 30, oblique.secondaryDeg = 20,
    oblique.kvp = 90.5, oblique.filtersMm = {{"Cu", 0.3}};
    testing::SyntheticEvent noKvp = normal;
    noKvp.kvp.reset();
    written.events = {normal, oblique, noKvp};
    const std::string path = folder.file("synthetic.dcm");
    testing::writeSyntheticReport(path, written);

    const DoseReport report = readDoseReport(path);
    EXPECT_EQ(report.manufacturer, "Siemens");
    EXPECT_EQ(report.model, "AXIOM-Artis");
    // A report written to the standard must produce no reader notes. Printing front() when the
    // check fails shows the first note.
    EXPECT_TRUE(report.readerNotes.empty()) << report.readerNotes.front();
    ASSERT_EQ(report.events.size(), 3u);
    const IrradiationEvent& a = report.events[0];
    EXPECT_EQ(a.type, "Fluoroscopy");
    EXPECT_EQ(a.plane, "Single Plane");
    EXPECT_DOUBLE_EQ(*a.doseRpGy, 0.0012);
    EXPECT_DOUBLE_EQ(*a.dapGyCm2, 0.36);
    EXPECT_DOUBLE_EQ(*a.kvpKv, 80);
    EXPECT_DOUBLE_EQ(*a.primaryAngleDeg, 0);
    EXPECT_DOUBLE_EQ(*a.sourceIsocenterCm, 78.5);
    EXPECT_DOUBLE_EQ(*a.sourceDetectorCm, 110);
    EXPECT_DOUBLE_EQ(*a.fieldAreaCm2, 400);
    EXPECT_DOUBLE_EQ(*a.tableLongitudinalCm, 1);
    EXPECT_DOUBLE_EQ(*a.tableLateralCm, -2);
    EXPECT_DOUBLE_EQ(*a.tableHeightCm, 15);
    ASSERT_EQ(a.filters.size(), 2u);
    EXPECT_EQ(a.filters[0].material, "Al");
    EXPECT_DOUBLE_EQ(*a.filters[0].maximumMm, 1.0);
    EXPECT_EQ(a.filters[1].material, "Cu");
    EXPECT_DOUBLE_EQ(*a.filters[1].maximumMm, 0.1);
    // The reference point must be read as its code, not only as its meaning text.
    ASSERT_TRUE(a.referencePoint);
    EXPECT_EQ(a.referencePoint->code, "113860");
    const IrradiationEvent& b = report.events[1];
    EXPECT_EQ(b.type, "Stationary Acquisition");
    EXPECT_DOUBLE_EQ(*b.doseRpGy, 0.0025);
    EXPECT_DOUBLE_EQ(*b.kvpKv, 90.5);
    EXPECT_DOUBLE_EQ(*b.primaryAngleDeg, 30);
    EXPECT_DOUBLE_EQ(*b.secondaryAngleDeg, 20);
    EXPECT_FALSE(report.events[2].kvpKv);

    // The height convention is set here rather than left at its default.
    DeviceSettings settings;
    settings.heightConvention = HeightConvention::belowIsocenter;
    const std::vector<EventPlan> plans = planEvents(report, settings);
    EXPECT_EQ(plans[0].status, "used");
    EXPECT_EQ(plans[0].incidenceDeg, 0);
    EXPECT_EQ(plans[1].status, "used");
    // The calculator's worked example: 30 and 20 degrees give 35.5.
    EXPECT_NEAR(plans[1].incidenceDeg, 35.5, 0.05);
    // Planning keeps the event without kVp in its place with a skip status, so plans and events
    // stay aligned.
    EXPECT_EQ(plans[2].status, "skipped: no kVp");
}

// Each refused file gets one message that names what is missing.
TEST(Refusals, NameWhatIsMissing) {
    // Six inputs, from plain text to a valid structured report without events, each refused at a
    // different stage of reading.
    TemporaryFolder folder("rdsr-test");
    folder.write("notes.txt", "These are not DICOM data.\n");
    folder.write("empty.dcm", "");
    testing::writeImageHeader(folder.file("image.dcm"));
    testing::SyntheticReport other;
    other.title = "126000";
    testing::writeSyntheticReport(folder.file("other-report.dcm"), other);
    testing::writeSyntheticReport(folder.file("no-events.dcm"), testing::SyntheticReport{});
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"notes.txt", "not a readable DICOM file"},
        {"empty.dcm", "not a readable DICOM file"},
        {"missing.dcm", "not a readable DICOM file"},
        {"image.dcm", "not a DICOM structured report: no Content Sequence (0040,A730); SOP class "
                      "1.2.840.10008.5.1.4.1.1.2, modality CT"},
        {"other-report.dcm", "not an X-ray radiation dose report: its document title is (126000, DCM"},
        {"no-events.dcm", "without irradiation events: no \"Irradiation Event X-Ray Data\" container (113706, DCM)"},
    };
    // Only InputError is caught, so any other exception also fails the test. The error must carry
    // the path as it was asked for, even for a file that does not exist.
    for (const auto& c : cases) {
        try {
            readDoseReport(folder.file(c.file));
            ADD_FAILURE() << c.file << " was read";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), folder.file(c.file));
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// A report cut short anywhere is refused whole, never read in part.
TEST(Refusals, AReportCutShortIsRefused) {
    // Truncated copies of a real report: inside the header, early in the data, halfway through,
    // and 8 bytes short of the end. Each must fail with the same message and give no partial
    // report.
    REQUIRE_REAL_REPORTS();
    TemporaryFolder folder("rdsr-test");
    std::ifstream in(realReport("siemens_axiom_example_procedure.dcm"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::size_t keep : {std::size_t{200}, std::size_t{5000}, bytes.size() / 2, bytes.size() - 8}) {
        folder.write("cut.dcm", bytes.substr(0, keep));
        try {
            readDoseReport(folder.file("cut.dcm"));
            ADD_FAILURE() << "cut after " << keep << " bytes was read";
        } catch (const InputError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot be read to its end, cut short or damaged"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace velmora::rdsr
