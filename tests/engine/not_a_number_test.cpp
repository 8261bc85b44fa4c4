// No input whatsoever may index outside the dose grid: positions that are not
// numbers (or infinite) are ignored by the tally and end the flight in both
// forms of the transport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/io/input_files.h"
#include "engine/transport/tabulated_transport.h"
#include "engine/transport/transport.h"

namespace velmora {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

double tallySum(const DoseTally& tally) {
    double sum = 0;
    for (int component = 1; component <= 2; ++component)
        for (const float v : tally.component(component)) sum += v;
    return sum;
}

TEST(NotANumber, TheTallyIgnoresPositionsThatAreNotNumbers) {
    DoseTally tally(1.0f);
    const float bad[] = {kNaN, -kNaN, kInf, -kInf};
    for (const float v : bad) {
        tally.deposit(1, v, 0.05f, 1.1f, 1.0f);
        tally.deposit(2, 20.05f, v, 1.1f, 1.0f);
        tally.deposit(1, 20.05f, 0.05f, v, 1.0f);
        tally.deposit(2, v, v, v, 1.0f);
    }
    EXPECT_EQ(tallySum(tally), 0.0);
    tally.deposit(1, 20.05f, 0.05f, 1.1f, 1.0f);  // and a valid deposit still lands
    EXPECT_EQ(tally.cell(1, 201, 1), 1.0f);
}

// The reference generator's outputs 1, 2, 3, ... counted.
struct CountingGenerator {
    std::int64_t draws = 0;
    std::int32_t nextInteger() { return static_cast<std::int32_t>(++draws % 16383 + 1); }
};

TEST(NotANumber, APhotonThatIsNotAnywhereLeavesAtOnceInBothForms) {
    const InteractionData data = loadInteractionData(VELMORA_DATA_DIR);
    TransportBox box;
    box.zMax = 21.5f;
    {  // Straightforward form: the first flight ends the history, scoring nothing.
        UniformGenerator generator;
        generator.seed();
        DoseTally tally(1.5f);
        for (const float v : {kNaN, kInf}) {
            PhotonState photon;
            photon.energy = 60.0f;
            photon.x = kNaN;
            photon.y = 0.5f;
            photon.z = 0.0f;
            photon.cosTheta = 0.8f;
            photon.sinTheta = 0.6f;
            photon.cosPhi = 0.6f;  // every coordinate moves
            photon.sinPhi = 0.8f;
            EXPECT_EQ(transportPhoton(photon, data, box, generator, tally), HistoryEnd::escaped);
            photon.x = 20.0f;
            photon.cosTheta = v;  // a direction that is not a number
            EXPECT_EQ(transportPhoton(photon, data, box, generator, tally), HistoryEnd::escaped);
        }
        EXPECT_EQ(tallySum(tally), 0.0);
    }
    {  // Tabulated form: a beam whose starts are not numbers; each history
       // draws its two start deviates and the two of its only flight.
        BeamGeometry beam{0.5f, 100.0f, kNaN, 20.0f};
        const StudyTables tables(data, beam, box);
        TabulatedTransport transport(tables);
        CountingGenerator generator;
        DoseTally tally(1.5f);
        transport.runBin(60.0f, 1000, generator, tally);
        EXPECT_EQ(generator.draws, 4 * 1000);
        EXPECT_EQ(tallySum(tally), 0.0);
    }
}

}  // namespace
}  // namespace velmora
