// A sweep's points against the engine's own runs of the same inputs: the
// expansion of the axes, the geometry with a couch, the rounds and the
// independence from the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/point_run.h"
#include "tools/sweep/sweep_plan.h"
#include "tools/xtubex/spectrum_file.h"

namespace velmora::sweep {
namespace {

using testing::spectrumModel;

TEST(SweepPlan, PointsRunOverTheAxesWithTheLastFastest) {
    const SweepPlan plan = planSweep(
        "name = \"Order\"\n[beam]\nkv = [60, 80]\nadded_al_mm = 3\nadded_cu_mm = [0, 0.2]\n"
        "[geometry]\nfid_cm = 100\nfsd_cm = 70\nfield_side_cm = [10, 20]\nincidence_deg = [0, 30, 60]\n"
        "couch_cm = [0, 2]\n[run]\nhistories = 10000\n",
        "order.toml", spectrumModel());
    ASSERT_EQ(plan.beams.size(), 4u);
    ASSERT_EQ(plan.points.size(), 48u);
    EXPECT_EQ(plan.beams[1].settings.tubeVoltageKV, 60);
    EXPECT_EQ(plan.beams[1].settings.copperMm, 0.2);
    EXPECT_EQ(plan.beams[2].settings.tubeVoltageKV, 80);
    // 12 geometries per beam: field (10, 20) x angle (0, 30, 60) x couch (0, 2).
    const SweepPoint& p = plan.points[15];  // beam 1, field 10, 30 deg, couch 2
    EXPECT_EQ(p.beam, 1);
    EXPECT_EQ(p.fieldAtFidCm, 10);
    EXPECT_EQ(p.incidenceDeg, 30);
    EXPECT_EQ(p.couchCm, 2);
    EXPECT_EQ(plan.neighbour(p, kCouch, 0), 14);
    EXPECT_EQ(plan.neighbour(p, kIncidence, 0), 13);
    EXPECT_EQ(plan.neighbour(p, kIncidence, 45), -1);
    for (const SweepPoint& point : plan.points) EXPECT_EQ(plan.neighbour(point, kCouch, point.couchCm), point.index);
}

TEST(SweepPlan, WithACouchTheEngineRunsCloserAndTheRegionFollowsTheCentralRay) {
    const SweepPlan plan = planSweep(testing::smallSweep(), "small.toml", spectrumModel());
    ASSERT_EQ(plan.points.size(), 4u);
    const SweepPoint& bare = plan.points[2];    // 45 deg, no couch
    const SweepPoint& couch = plan.points[3];   // 45 deg, 1.5 cm
    EXPECT_EQ(bare.parameters.fsd, 100.0f);
    EXPECT_EQ(bare.firstXBin, 196);
    EXPECT_EQ(bare.airKermaScale, 1.0);
    // The slant path through the couch is 1.5 / cos 45 = 2.1213 cm; the central
    // ray enters the phantom 1.5 tan 45 = 1.5 cm beyond its entry into the couch.
    EXPECT_NEAR(couch.parameters.fsd, 100 - 1.5 * std::sqrt(2.0), 1e-5);
    EXPECT_EQ(couch.firstXBin, 211);
    EXPECT_NEAR(couch.airKermaScale, std::pow(100 / (100 - 1.5 * std::sqrt(2.0)), 2), 1e-6);
    // Fields given at the surface: 10 cm at FSD 100 is 12 cm at FID 120.
    EXPECT_EQ(bare.fieldAtSurfaceCm, 10);
    EXPECT_FLOAT_EQ(bare.parameters.fieldSize, 12.0f);
    EXPECT_EQ(trimmedResultFileName(couch.parameters), "point-0004.ddat");
}

// The study velmc would run from files: X-TUBEX's spectrum file and a
// run-parameter file, read by the engine's own readers.
StudyInputs inputsFromFiles(const PlannedBeam& beam, const RunParameterInput& run) {
    testing::TemporaryFolder folder;
    for (const EngineTableFile& table : embeddedEngineTables()) folder.write(table.name, std::string(table.bytes));
    xtubex::writeSpectrumFile(folder.file(kSpectrumFileName), beam.settings,
                              spectrumModel().computeBeam(beam.settings));
    writeRunParameterFile(folder.file(kRunParameterFileName), run);
    return loadStudyInputs(folder.path().string());
}

// The sweep's default estimate (the next-event one) of the central region
// beginning at x bin `firstXBin`, in the 0.01 cm surface layer and the engine's 0.2 cm.
ParallelOptions bothScorings(int threads, int firstXBin) {
    ParallelOptions options;
    options.threads = threads;
    const ScoringRegion region = centralRegion(firstXBin);
    options.scorings = {Scoring{Estimator::nextEvent, 0.01f, PrimaryMode::exact, region},
                        Scoring{Estimator::nextEvent, 0.2f, PrimaryMode::exact, region}};
    return options;
}

TEST(PointRun, ATwoPointSweepEqualsTheEngineRunsOfTheSamePoints) {
    const SweepPlan plan = planSweep(
        testing::smallSweep("histories = 20000").replace(testing::smallSweep().find("[0, 45]"), 7, "45"),
        "two.toml", spectrumModel());
    ASSERT_EQ(plan.points.size(), 2u);
    const InteractionData data = engineInteractionData();

    // Without a couch: exactly the engine's study of the files X-TUBEX and the
    // front end would write (45 deg, FID 120, FSD 100, field 12 cm at the FID).
    const PointRecord bare = runPoint(plan, data, 0, PointRunOptions{2, ""});
    const StudyInputs fromFiles =
        inputsFromFiles(plan.beams[0], RunParameterInput{45, 120, 100, 12, 0, 20000, "point-0001"});
    const ParallelResult engine =
        runParallel(fromFiles, makeStudyGeometry(fromFiles.parameters), bothScorings(1, 196));
    const float airKerma = studyAirKerma(fromFiles, engine.totals);
    EXPECT_EQ(bare.histories, engine.totals.historiesRun);
    EXPECT_EQ(bare.rounds, 1);
    const RegionTally* tallies[2] = {&bare.surface, &bare.layer};
    for (int s = 0; s < 2; ++s) {
        const RegionDose central = centralDose(engine.scorings[s], airKerma);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(tallies[s]->value(c), central.value[c]) << "scoring " << s << " component " << c;
            // The engine takes the total's error from the scatter's batches alone
            // (its primary is exact); the sweep from the totals': the same to rounding.
            EXPECT_NEAR(tallies[s]->standardError(c), central.standardError[c], 1e-12 * central.value[c]);
        }
    }

    // With 1.5 cm of couch the engine runs at FSD 100 - 1.5 / cos 45 and the
    // region lies about the central ray's entry into the phantom (x bins 211 ...
    // 220); doses go to the air kerma at the skin by the inverse-square law.
    const PointRecord couch = runPoint(plan, data, 1, PointRunOptions{2, ""});
    StudyInputs inputs{data, plan.beams[0].spectrum, {}};
    inputs.parameters.incidenceAngle = 45;
    inputs.parameters.fid = 120;
    inputs.parameters.fsd = static_cast<float>(100 - 1.5 / std::cos(M_PI / 4));
    inputs.parameters.fieldSize = 12;
    inputs.parameters.couchThickness = 1.5f;
    inputs.parameters.photonCount = 20000;
    const ParallelResult couchEngine =
        runParallel(inputs, makeStudyGeometry(inputs.parameters), bothScorings(1, 211));
    const float couchAirKerma = studyAirKerma(inputs, couchEngine.totals);
    // The skin as the engine holds the geometry: its FSD plus the slant path.
    const double skin = static_cast<double>(inputs.parameters.fsd) + 1.5 / std::cos(M_PI / 4);
    const double toSkin = std::pow(skin / inputs.parameters.fsd, 2);
    const RegionTally* couchTallies[2] = {&couch.surface, &couch.layer};
    for (int s = 0; s < 2; ++s) {
        const RegionDose region = regionDose(couchEngine.scorings[s], couchAirKerma, 211, 220, 1, 5);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(couchTallies[s]->value(c), region.value[c] * toSkin, 1e-12 * region.value[c]);
            EXPECT_NEAR(couchTallies[s]->standardError(c), region.standardError[c] * toSkin,
                        1e-12 * region.value[c]);
        }
    }
}

TEST(PointRun, RoundsAddBatchByBatchUntilTheFirstThatMeetsTheTarget) {
    const SweepPlan plan = planSweep(
        testing::smallSweep("target_relative_se = 0.01\nround_histories = 10000\nmax_histories = 200000"),
        "rounds.toml", spectrumModel());
    const InteractionData data = engineInteractionData();
    const PointRecord record = runPoint(plan, data, 0, PointRunOptions{2, ""});

    // The same rounds run one by one with the engine's streams of each round.
    const SweepPoint& point = plan.points[0];
    const StudyInputs inputs{data, plan.beams[0].spectrum, point.parameters};
    ParallelOptions options = bothScorings(1, 196);
    std::vector<double> batches(kBatches, 0.0);
    std::vector<double> surfacePrimary(kBatches, 0.0);
    int rounds = 0;
    double value = 0, error = 0;
    float airKerma = 0;
    do {
        options.round = static_cast<std::uint32_t>(rounds++);
        const ParallelResult result = runParallel(inputs, makeStudyGeometry(inputs.parameters), options);
        airKerma = studyAirKerma(inputs, result.totals);
        for (int b = 0; b < kBatches; ++b) {
            for (int x = 196; x <= 205; ++x) {
                for (int y = 1; y <= 5; ++y) {
                    batches[b] += result.scorings[0].batchCell(b, 1, x, y) + result.scorings[0].batchCell(b, 2, x, y);
                    surfacePrimary[b] += result.scorings[0].batchCell(b, 1, x, y);
                }
            }
        }
        const double factor = keVToDose(options.scorings[0], airKerma) / 50 / rounds;
        value = 0;
        for (double v : batches) value += v;
        value *= factor;
        error = standardErrorOfSum(batches) * factor;
    } while (error / value > 0.01);

    EXPECT_GT(rounds, 1) << "the target should need more than one round";
    EXPECT_LT(rounds, 20);
    EXPECT_EQ(record.rounds, rounds);
    EXPECT_EQ(record.histories, rounds * plannedTotals(inputs).historiesRun);
    EXPECT_NEAR(record.surface.value(0), value, 1e-12 * value);
    EXPECT_NEAR(record.surface.standardError(0), error, 1e-12 * value);
    for (int b = 0; b < kBatches; ++b) EXPECT_NEAR(record.surface.keV[1][b], surfacePrimary[b], 1e-9);
}

TEST(PointRun, TheSameNumbersForAnyNumberOfThreads) {
    const SweepPlan plan = planSweep(
        testing::smallSweep("target_relative_se = 0.08\nround_histories = 10000\nmax_histories = 40000"),
        "threads.toml", spectrumModel());
    const InteractionData data = engineInteractionData();
    const PointRecord one = runPoint(plan, data, 3, PointRunOptions{1, ""});
    const PointRecord two = runPoint(plan, data, 3, PointRunOptions{2, ""});
    EXPECT_EQ(one.rounds, two.rounds);
    EXPECT_EQ(one.histories, two.histories);
    EXPECT_EQ(one.surface.keV, two.surface.keV);
    EXPECT_EQ(one.layer.keV, two.layer.keV);
    EXPECT_EQ(one.surface.doseFactor, two.surface.doseFactor);
}

// A sweep file without run.estimator ran the track-length estimator before the
// next-event one became the default: a record left by such a run is not taken
// as the next-event estimate of its point (its primary is no share of the
// exact primary), while the point's own record is.
TEST(PointRun, ARecordOfAnotherEstimatorIsNotTakenForTheNextEventOne) {
    const SweepPlan plan = planSweep(testing::smallSweep("histories = 10000"), "default.toml", spectrumModel());
    ASSERT_EQ(plan.file.run.estimator, Estimator::nextEvent);
    SweepPlan earlier = plan;
    earlier.file.run.estimator = Estimator::trackLength;
    const InteractionData data = engineInteractionData();
    EXPECT_EQ(recordMismatch(plan, data, runPoint(plan, data, 1, PointRunOptions{2, ""})), "");
    const std::string reason = recordMismatch(plan, data, runPoint(earlier, data, 1, PointRunOptions{2, ""}));
    EXPECT_NE(reason.find("exact primary"), std::string::npos) << reason;
}

}  // namespace
}  // namespace velmora::sweep
