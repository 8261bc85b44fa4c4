#include "frontend/run_estimate.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::vector<std::string> engineArguments(const RunOptions& options) {
    if (options.estimator == EngineEstimator::Reference) return {};
    return {"--estimator", "track-length", "--threads", std::to_string(std::max(0, options.threads))};
}

const EstimateCalibration& benchCalibration() {
    // bench/launch_estimates.sh on the 2-core machine the program is developed
    // on (nothing else running): the start-up time and rate of each kind from
    // runs of 10^6 and 10^7 histories, the relative error from the uncertainty
    // files of the multi-core runs (the analog one stands for the reference
    // run: same physics, independent random streams).
    static const EstimateCalibration calibration{
        /*reference=*/{0.12, 2.9e6},
        /*trackLength=*/{0.55, 2.2e6},
        /*parallelEfficiency=*/0.85,
        /*referenceErrorTimesRootN=*/0.16 * std::sqrt(1e7),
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
