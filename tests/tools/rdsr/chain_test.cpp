// Whole events through the engine: a report's event gives what velmc gives for
// the same geometry, scaled by the event's air kerma; identical events share a
// run and add up; events far apart do not touch.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/number_patterns.h"
#include "formats/result_file.h"
#include "tests/engine/study_folder.h"
#include "tests/tools/rdsr/synthetic_report.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/rdsr/exam_run.h"
#include "tools/rdsr/rdsr_reader.h"
#include "tools/xtubex/spectrum_file.h"
#include "tools/xtubex/tables.h"

namespace velmora::rdsr {
namespace {

constexpr std::int64_t kHistories = 100000;

class Chain : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new InteractionData(engineInteractionData());
        model_ = new xtubex::SpectrumModel(xtubex::loadEmbeddedTables());
    }
    static void TearDownTestSuite() {
        delete data_;
        delete model_;
    }

    // 0.1 cm bins on the engine's own bin edges around the first event's isocentre.
    static DeviceSettings settings() {
        DeviceSettings s;
        s.heightConvention = HeightConvention::fixed;
        s.topBelowIsocenterCm = 15;
        s.supportWaterEquivalentCm = 1.5;
        s.histories = kHistories;
        s.threads = 2;
        s.binCm = 0.1;
        s.lengthCm = 60, s.widthCm = 40;
        s.centreHeadCm = 0, s.centreLeftCm = 0;
        return s;
    }

    static testing::SyntheticEvent event(double primary, double secondary) {
        testing::SyntheticEvent e;
        // 20 x 20 cm at 100 cm is 12.7 x 12.7 cm at the reference point (63.5 cm): DAP 0.002 x 161.3 Gy cm2.
        e.doseRpGy = 0.002, e.dapGyM2 = 3.2e-5, e.kvp = 80;
        e.primaryDeg = primary, e.secondaryDeg = secondary;
        e.sourceIsocenterMm = 785, e.sourceDetectorMm = 1000;
        e.fieldAreaM2 = 0.04;  // 20 x 20 cm at the detector
        e.tableLongitudinalMm = 0, e.tableLateralMm = 0;
        e.filtersMm = {{"Cu", 0.1}};
        return e;
    }

    ExamResult run(const std::vector<testing::SyntheticEvent>& events, const DeviceSettings& s,
                   std::vector<EventPlan>* plansOut = nullptr) {
        testing::SyntheticReport report;
        report.events = events;
        testing::writeSyntheticReport(folder_.file("exam.dcm"), report);
        const std::vector<EventPlan> plans = planEvents(readDoseReport(folder_.file("exam.dcm")), s);
        for (const EventPlan& plan : plans) EXPECT_TRUE(plan.used) << plan.status;
        if (plansOut) *plansOut = plans;
        const EventRunner runner(*data_, *model_, s, s.threads);
        ExamObserver quiet;
        return runExam(plans, s, gridFor(plans, s), runner, quiet);
    }

    // velmc --estimator track-length on the run's rounded beam and geometry.
    ResultDoses velmc(const RunKey& key) {
        testing::StudyFolder study;
        const xtubex::BeamSettings beam = beamSettings(key);
        study.write("B_TUBEX.dat", xtubex::spectrumFileBytes(beam, model_->computeBeam(beam)));
        // "Phantom.dat" as the launch dialog writes it: 00.0, #00.0, #00.0, 00.0, 0.0, 0.00E+00.
        study.write("Phantom.dat", formatFixedPattern(key.incidenceDeg, 2, 1) + "\r\n" +
                                       formatFixedPattern(key.fidCm, 2, 1) + "\r\n" +
                                       formatFixedPattern(key.fsdCm, 2, 1) + "\r\n" +
                                       formatFixedPattern(key.fieldCm, 2, 1) + "\r\n" +
                                       formatFixedPattern(key.couchCm, 1, 1) + "\r\n" +
                                       formatScientificPattern(static_cast<double>(kHistories), 2) +
                                       "\r\nevent.ddat\r\n");
        const auto outcome = study.run(VELMC_EXECUTABLE, "--estimator track-length --threads 2 --batch");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return readResultDoses(study.file("event.ddat"));
    }

    testing::TemporaryFolder folder_{"rdsr-chain"};
    static InteractionData* data_;
    static xtubex::SpectrumModel* model_;
};

InteractionData* Chain::data_ = nullptr;
xtubex::SpectrumModel* Chain::model_ = nullptr;

// At normal incidence the skin lies 78.5 - 15 = 63.5 cm from the focus, the
// support's outer face 62 cm: the reference point's air kerma carried there,
// 0.002 Gy x (63.5 / 62)^2, times velmc's dose per Gy, bin by bin, within the
// four digits of the result file.
TEST_F(Chain, OneEventEqualsVelmcScaledByItsAirKerma) {
    const DeviceSettings s = settings();
    std::vector<EventPlan> plans;
    const ExamResult result = run({event(0, 0)}, s, &plans);
    ASSERT_EQ(result.runs.size(), 1u);
    const RunKey& key = result.runs[0].key;
    EXPECT_EQ(key.fsdCm, 62.0);
    EXPECT_EQ(key.incidenceDeg, 0.0);
    EXPECT_EQ(key.fieldCm, 20.0);
    const double kerma = 0.002 * std::pow(63.5 / 62.0, 2);
    EXPECT_NEAR(plans[0].airKermaAtFsdGy, kerma, 1e-15);

    const ResultDoses file = velmc(key);
    const MapGrid& grid = result.grid;
    int compared = 0;
    for (int j = 0; j < grid.leftBins; ++j) {
        for (int i = 0; i < grid.headBins; ++i) {
            const int x = static_cast<int>(std::floor((20 + grid.headCentreCm(i)) / 0.1)) + 1;
            const int y = static_cast<int>(std::floor(std::fabs(grid.leftCentreCm(j)) / 0.1)) + 1;
            const double map = result.dose[grid.index(i, j)];
            if (x < 1 || x > 400 || y > 200) {
                ASSERT_EQ(map, 0.0);
                continue;
            }
            const std::size_t cell = static_cast<std::size_t>(x - 1) * 200 + (y - 1);
            const double expected = (file.primary[cell] + file.scatter[cell]) * kerma;
            ASSERT_NEAR(map, expected, 1e-3 * expected + 1e-12) << "x bin " << x << ", y bin " << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 400 * 400);
}

// Cranial 30 degrees: the run's FSD is rounded to 1 cm, the event's air kerma
// is carried to its own FSD, 78.5 - 16.5 / cos 30 from the focus. The entrance
// dose on the central ray (1 x 1 cm about the entry into the skin) is velmc's
// there times that air kerma.
TEST_F(Chain, AnObliqueEventsEntranceDoseIsVelmcsAtItsOwnDistance) {
    const DeviceSettings s = settings();
    std::vector<EventPlan> plans;
    const ExamResult result = run({event(0, 30)}, s, &plans);
    const RunKey& key = result.runs[0].key;
    EXPECT_EQ(key.incidenceDeg, 30.0);
    const double fsd = 78.5 - 16.5 / std::cos(30 * M_PI / 180);
    EXPECT_NEAR(plans[0].fsdEngineCm, fsd, 1e-9);
    EXPECT_EQ(key.fsdCm, std::round(fsd));
    const double kerma = 0.002 * std::pow(63.5 / fsd, 2);

    const ResultDoses file = velmc(key);
    // The central ray enters the skin at x = 20 + 1.5 tan 30 = 20.866 cm; the ten
    // 0.1 cm bins centred nearest it are 205 ... 214 (x 20.4 ... 21.4 cm).
    double mean = 0;
    for (int x = 205; x <= 214; ++x) {
        for (int y = 1; y <= 5; ++y) {
            const std::size_t cell = static_cast<std::size_t>(x - 1) * 200 + (y - 1);
            mean += (file.primary[cell] + file.scatter[cell]) / 50;
        }
    }
    EXPECT_NEAR(result.events[0].entranceDoseGy, mean * kerma, 1e-3 * mean * kerma);
}

TEST_F(Chain, TwoIdenticalEventsShareARunAndGiveTwiceOneEventsMap) {
    DeviceSettings s = settings();
    s.binCm = 0.2;
    const ExamResult one = run({event(20, -10)}, s);
    const ExamResult two = run({event(20, -10), event(20, -10)}, s);
    EXPECT_EQ(two.runs.size(), 1u);
    EXPECT_EQ(two.runs[0].events, (std::vector<int>{1, 2}));
    ASSERT_EQ(one.dose.size(), two.dose.size());
    double peak = 0;
    for (std::size_t c = 0; c < one.dose.size(); ++c) {
        ASSERT_EQ(two.dose[c], 2 * one.dose[c]) << c;
        peak = std::max(peak, one.dose[c]);
    }
    EXPECT_GT(peak, 0);
    EXPECT_DOUBLE_EQ(two.peak.doseGy, 2 * one.peak.doseGy);
    EXPECT_NEAR(two.events[0].doseAtPeakGy / two.peak.doseGy, 0.5, 1e-6);
}

// 60 cm of table travel between two events: each map reaches 20 cm from its
// entry (the engine's own map), so the two do not meet; each event's share of
// the peak is all or nothing.
TEST_F(Chain, EventsAtOppositeTablePositionsDoNotOverlap) {
    DeviceSettings s = settings();
    s.binCm = 0.5;
    s.lengthCm = 120;
    s.centreHeadCm.reset();
    testing::SyntheticEvent near = event(0, 0), far = event(0, 0);
    near.tableLongitudinalMm = -300, far.tableLongitudinalMm = 300;
    far.doseRpGy = 0.003, far.dapGyM2 = 4.8e-5;
    const ExamResult both = run({near, far}, s);
    ASSERT_EQ(both.eventDose.size(), 2u);
    int touched = 0, shared = 0;
    for (std::size_t c = 0; c < both.dose.size(); ++c) {
        const double a = both.eventDose[0][c], b = both.eventDose[1][c];
        touched += a > 0 && b == 0;
        shared += a > 0 && b > 0;
        ASSERT_NEAR(both.dose[c], a + b, 1e-6 * both.dose[c]);
    }
    EXPECT_GT(touched, 0);
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(both.events[0].doseAtPeakGy, 0.0);
    EXPECT_NEAR(both.events[1].doseAtPeakGy, both.peak.doseGy, 1e-6 * both.peak.doseGy);
}

}  // namespace
}  // namespace velmora::rdsr
