#include "frontend/run_estimate.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::vector<std::string> engineArguments(const RunOptions& options) {
    if (options.estimator == EngineEstimator::Reference) return {};
    return {"--estimator", "track-length", "--threads", std::to_string(std::max(0, options.threads))};
}

const EstimateCalibration& benchCalibration() {
    // Measured on the 2-core machine the program is developed on. Speeds from
    // velmc-bench with 10^7 histories, nothing else running: the reference
    // form 2.98 million histories/s, the multi-core mode 2.97 million/s on one
    // thread and 83 % of that per thread on two; the track-length run takes
    // 1.32 times as long per history. Start-up (tables, and for the
    // track-length run its quadrature and memos) from runs of 10^6 and 10^7.
    // Relative errors from velmora-launch-estimates: the RMS over the 50
    // bins of the central 1 x 1 cm was 16.4 % (analog, the reference run's
    // statistics) and 2.07 % (track length) with 10^7 histories.
    static const EstimateCalibration calibration{
        /*reference=*/{0.15, 2.98e6},
        /*trackLength=*/{0.5, 2.97e6 / 1.32},
        /*parallelEfficiency=*/0.83,
        /*referenceErrorTimesRootN=*/0.164 * std::sqrt(1e7),
        /*trackLengthErrorTimesRootN=*/0.0207 * std::sqrt(1e7),
        /*fieldAreaCm2=*/(20.0 * 56.732 / 100.0) * (20.0 * 56.732 / 100.0),
    };
    return calibration;
}

RunEstimate estimateRun(const RunOptions& options, double histories, double fieldAreaAtSkinCm2, int cores,
                        const EstimateCalibration& calibration, std::optional<RateMeasurement> measuredRate) {
    RunEstimate estimate;
    const bool reference = options.estimator == EngineEstimator::Reference;
    const RateMeasurement rate =
        measuredRate.value_or(reference ? calibration.reference : calibration.trackLength);
    cores = std::max(1, cores);
    estimate.threadsUsed = reference ? 1 : (options.threads <= 0 ? cores : std::min(options.threads, cores));
    const double effectiveThreads =
        estimate.threadsUsed == 1 ? 1.0 : estimate.threadsUsed * calibration.parallelEfficiency;
    histories = std::max(0.0, histories);
    estimate.seconds = rate.startSeconds + histories / (rate.historiesPerSecondPerThread * effectiveThreads);

    const double errorTimesRootN =
        reference ? calibration.referenceErrorTimesRootN : calibration.trackLengthErrorTimesRootN;
    const double areaRatio = fieldAreaAtSkinCm2 > 0 ? fieldAreaAtSkinCm2 / calibration.fieldAreaCm2 : 1.0;
    estimate.relativeError = histories >= 1 ? errorTimesRootN * std::sqrt(areaRatio / histories) : 0.0;
    return estimate;
}

}  // namespace velmora
