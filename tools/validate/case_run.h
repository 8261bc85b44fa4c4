// One benchmark set-up through the engine library: the study's inputs for a
// mono-energetic line or a model spectrum, and the run in rounds of independent
// histories until the central surface dose is known well enough.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/geometry/layered_geometry.h"
#include "engine/random/chunk_generator.h"
#include "tools/xtubex/spectrum_model.h"

namespace velmora::validate {

// Normal incidence, no couch, FID = FSD = SSD, a square field of `fieldSideCm`
// on the surface; the result-file name is never used.
RunParameters benchmarkParameters(double ssdCm, double fieldSideCm);

// The spectrum velmc would read for a line at spectrum bin `bin` (all weight in
// that bin), and for a beam of X-TUBEX's model (its "B_TUBEX.dat" bytes).
Spectrum lineSpectrum(int bin);
Spectrum modelSpectrum(const xtubex::BeamSettings& settings, const xtubex::Beam& beam);

// How many histories a set-up runs.
struct RunSettings {
    // Without a target: one round of this many histories.
    double histories = 4e6;
    // With a target (> 0): rounds of roundHistories, each with streams of its own,
    // until the relative standard error of the central surface dose is at most
    // targetRelativeError or maxHistories have run. The rounds and the rule
    // depend on nothing but the results, so the outcome is the same for any
    // number of threads.
    double targetRelativeError = 0;
    double roundHistories = 1e6;
    double maxHistories = 1e8;
    int threads = 0;
    float surfaceLayerCm = 0.002f;
    // The estimate of the central region: the next-event one (the exact primary
    // and the next-event scatter), or the track-length one in both layers.
    Estimator estimator = Estimator::nextEvent;
    // Also estimate the central 5 x 5 cm of the surface layer (wideSurface), as
    // the sensitivity runs compare it.
    bool wideRegion = false;
};

struct Estimate {
    double value = 0;
    double standardError = 0;
    double relativeError() const { return value != 0 ? standardError / value : 0; }
};

// Components of a dose as the engine splits it.
enum Component { total = 0, primary = 1, scatter = 2 };

// Central 1 x 1 cm (x 19.5 ... 20.5 cm, |y| < 0.5 cm) and central 5 x 5 cm.
struct Region {
    int x0, x1, y0, y1;
};
inline constexpr Region kCentralRegion{196, 205, 1, 5};
inline constexpr Region kWideRegion{176, 225, 1, 25};

// What one set-up gave: dose per Gy of primary air kerma at the FSD.
struct RunOutcome {
    std::int64_t histories = 0;
    int rounds = 0;
    double seconds = 0;
    bool capReached = false;   // stopped by maxHistories before the target
    // With the exact primary: the largest quadrature bound of its scorings,
    // relative to the largest primary bin computed (0 otherwise).
    double primaryQuadratureBound = 0;
    Estimate surface[3];       // central 1 x 1 cm of the thin surface layer
    Estimate layer[3];         // central 1 x 1 cm of the engine's 0-2 mm layer
    Estimate surfaceBackscatter;  // total / primary of the surface value
    Estimate wideSurface;         // total over the central 5 x 5 cm, thin layer
};

struct RunProgress {
    std::int64_t historiesDone = 0;  // of this set-up, all rounds
    int roundsDone = 0;
    double relativeError = -1;  // after the last whole round; -1 before the first
    double seconds = 0;
};

// Runs the set-up with a thin surface layer and the engine's layer as two
// scorings of the same histories (with the next-event estimate, a third for the
// central 5 x 5 cm when settings ask for it). Round r draws the engine's
// streams of round firstRound + r (round 0 is velmc's), so set-ups given
// different first rounds are statistically independent. `rounds` > 0 runs
// exactly that many rounds (as a set-up compared with another is run),
// otherwise settings decide. `progress` is called between rounds, and about
// twice a second within a long round.
//
// With `layers`, the set-up runs in that layered geometry (a phantom of another
// material or size) and scores the dose to its medium; `geometry` then gives
// the beam.
RunOutcome runSetUp(const StudyInputs& inputs, const StudyGeometry& geometry, const RunSettings& settings,
                    std::uint64_t firstRound = 0, int rounds = 0,
                    const std::function<void(const RunProgress&)>& progress = {},
                    const LayeredGeometry* layers = nullptr);

// Rounds set aside for each engine run of a validation: run i starts at round
// i x kRoundsPerCase, so no two runs share a random stream. The engine numbers
// rounds below 2^40, which leaves room for 2^24 runs.
inline constexpr std::uint64_t kRoundsPerCase = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kRunsPerValidation = ChunkGenerator::kRoundLimit / kRoundsPerCase;
inline constexpr std::uint64_t firstRoundOfRun(std::uint64_t run) { return run * kRoundsPerCase; }

}  // namespace velmora::validate
