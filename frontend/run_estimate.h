// What a run will cost and give, before it starts: its time and the relative
// standard error of a central 0.1 cm bin, from measured rates. The rates come
// from benchmark runs of the default study on the machine the program was
// measured on, or from the runs this installation has finished itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The runs the launch dialog offers: the reference run (one thread, the
// reference random sequence) or the track-length estimator in the multi-core
// mode on `threads` threads (0: all cores).
enum class EngineEstimator { Reference, TrackLength };

struct RunOptions {
    EngineEstimator estimator = EngineEstimator::Reference;
    int threads = 0;
};

// velmc's options for a run: none for the reference run.
std::vector<std::string> engineArguments(const RunOptions& options);

// Measured speed of one kind of run: a fixed start-up time (tables, the
// track-length estimator's quadrature) and histories per second per thread.
struct RateMeasurement {
    double startSeconds = 0;
    double historiesPerSecondPerThread = 0;
};

// Calibration from bench runs of the default study (80 kV, 2.5 mm Al; 30°,
// FID 100 cm, FSD 55 cm, field 20 cm at the FID, couch 1.5 cm): speeds, the
// parallel efficiency of more than one thread, and the relative standard error
// of a 0.1 cm bin of the central 1 x 1 cm times sqrt(histories).
struct EstimateCalibration {
    RateMeasurement reference;
    RateMeasurement trackLength;
    double parallelEfficiency = 0;   // per thread, when more than one runs
    double referenceErrorTimesRootN = 0;
    double trackLengthErrorTimesRootN = 0;
    double fieldAreaCm2 = 0;  // the calibration study's field area at the skin
};
const EstimateCalibration& benchCalibration();

struct RunEstimate {
    double seconds = 0;             // from the Enter that starts the run to its end
    double relativeError = 0;       // of a central 0.1 cm bin of the total dose
    int threadsUsed = 1;
};

// The estimate for `histories` histories. The time scales with the histories
// over the threads used (at most `cores`); the relative error as
// 1/sqrt(histories), and with the square root of the field area at the skin,
// since the histories spread over it. `measuredRate` replaces the bench rate
// of the run's kind when this installation has measured one.
RunEstimate estimateRun(const RunOptions& options, double histories, double fieldAreaAtSkinCm2, int cores,
                        const EstimateCalibration& calibration = benchCalibration(),
                        std::optional<RateMeasurement> measuredRate = std::nullopt);

}  // namespace velmora
