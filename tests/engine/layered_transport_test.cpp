// The transport across layers: the block of water expressed as layers gives
// the block's histories bit for bit, and flights cross layers of different
// materials as the closed forms of narrow-beam attenuation say.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/driver/layered_run.h"
#include "engine/driver/parallel_run.h"
#include "engine/io/input_files.h"
#include "formats/text_file.h"

namespace velmora {
namespace {

StudyInputs studyInputs(float angle, float fsd, float fieldSize, float couch, float photons, const char* spectrum) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum =
        parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + spectrum), "spectrum");
    inputs.parameters = RunParameters{angle, 100.0f, fsd, fieldSize, couch, photons, std::string(30, ' ')};
    return inputs;
}

// Every estimator (with the exact primary and the next-event estimate of the
// central square too), a thin and the engine's layer, and every batch: the
// layered transport on the block of water (the couch as a water layer, merged
// with the phantom) draws and scores exactly as the block's own fast form.
TEST(LayeredTransport, OnTheBlockOfWaterGivesTheBlocksResultsBitForBit) {
    struct Case {
        float angle, couch;
    };
    for (const Case c : {Case{30, 1.5f}, Case{-45, 0.0f}}) {
        const StudyInputs inputs = studyInputs(c.angle, 55, 20, c.couch, 1e5f, "spectrum-80kV-2.5mmAl.dat");
        const StudyGeometry study = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        options.threads = 2;
        const double entry = 20.0 + c.couch * std::tan(study.beam.incidenceRadians);
        const ScoringRegion region = centralRegion(static_cast<int>(std::lround(entry * 10)) - 4);
        options.scorings = {Scoring{Estimator::analog, 0.2f}, Scoring{Estimator::trackLength, 0.2f},
                            Scoring{Estimator::trackLength, 0.01f},
                            Scoring{Estimator::trackLength, 0.2f, PrimaryMode::exact},
                            Scoring{Estimator::nextEvent, 0.01f, PrimaryMode::exact, region},
                            Scoring{Estimator::nextEvent, 0.2f, PrimaryMode::exact, region}};
        const ParallelResult block = runParallel(inputs, study, options);
        const LayeredGeometry layers =
            waterBlock(std::make_shared<const MaterialTables>(tablesOf(inputs.data)), c.couch);
        ASSERT_EQ(layers.slabs().size(), 1u);
        const ParallelResult layered = runLayeredParallel(inputs, study, layers, options);
        for (std::size_t s = 0; s < options.scorings.size(); ++s) {
            for (int b = 0; b < kBatches; ++b) {
                ASSERT_TRUE(block.scorings[s].batchKeV[b] == layered.scorings[s].batchKeV[b])
                    << "angle " << c.angle << ", scoring " << s << ", batch " << b;
            }
        }
    }
}

// Several geometries of one study share its random streams: run together, each
// gives what it gives alone (part b of bin k draws the same numbers in every
// geometry), so that ratios between them are paired batch by batch.
TEST(LayeredTransport, GeometriesRunTogetherShareTheirStreams) {
    const StudyInputs inputs = studyInputs(30, 55, 20, 0.0f, 5e4f, "spectrum-80kV-2.5mmAl.dat");
    const StudyGeometry study = makeStudyGeometry(inputs.parameters);
    const auto water = std::make_shared<const MaterialTables>(tablesOf(inputs.data));
    const LayeredGeometry bare = waterBlock(water, 0.0f), couch = waterBlock(water, 1.5f);
    ParallelOptions options;
    options.threads = 2;
    options.scorings = {Scoring{Estimator::trackLength, 0.2f}};
    const std::vector<ParallelResult> together = runLayeredParallel(inputs, study, {&bare, &couch}, options);
    ASSERT_EQ(together.size(), 2u);
    const ParallelResult aloneBare = runLayeredParallel(inputs, study, bare, options);
    const ParallelResult aloneCouch = runLayeredParallel(inputs, study, couch, options);
    EXPECT_TRUE(together[0].scorings[0].batchKeV == aloneBare.scorings[0].batchKeV);
    EXPECT_TRUE(together[1].scorings[0].batchKeV == aloneCouch.scorings[0].batchKeV);
    EXPECT_FALSE(together[0].scorings[0].batchKeV == together[1].scorings[0].batchKeV);
}

}  // namespace
}  // namespace velmora
