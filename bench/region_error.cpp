// velmora-region-error [histories]: how far the standard error of a mean over
// a block of bins, taken from the bins' own standard errors as if the bins
// were independent (all the result's uncertainty file allows), falls short of
// the true one from the spread of the block's value between batches. Bins
// share histories (a photon crosses several bins of the layer), so their
// errors are correlated. Prints the ratio true / independent for blocks of
// 0.2 ... 2 cm, both estimators, three geometries of the default beam.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/driver/parallel_run.h"
#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "formats/text_file.h"

using namespace velmora;

int main(int argc, char** argv) {
    const double histories = argc > 1 ? std::atof(argv[1]) : 1e7;
    struct Geometry {
        const char* name;
        float angle, couch;
    };
    const Geometry geometries[] = {{"0 deg, no couch", 0, 0}, {"30 deg, couch 1.5 cm", 30, 1.5f},
                                   {"60 deg, couch 1.5 cm", 60, 1.5f}};
    std::printf("80 kV, 2.5 mm Al, FID 100, FSD 55, field 20 cm; %.3g histories. Standard error of a block\n"
                "mean of the total dose: from the batch spread of the block (true) against sqrt(sum se_i^2) / n\n"
                "from the bins' own errors (independent bins). Blocks about the central ray's entry.\n",
                histories);
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    inputs.spectrum = parseSpectrumFile(
        readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/spectrum-80kV-2.5mmAl.dat"), "spectrum");
    for (const Geometry& g : geometries) {
        inputs.parameters = RunParameters{g.angle, 100.0f, 55.0f, 20.0f, g.couch, static_cast<float>(histories),
                                          std::string(30, ' ')};
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        options.scorings = {{Estimator::analog, kEngineLayerCm}, {Estimator::trackLength, kEngineLayerCm}};
        const ParallelResult run = runParallel(inputs, geometry, options);
        // Column of the central ray's entry into the phantom.
        const int centre = 200 + static_cast<int>(std::lround(10 * g.couch * std::tan(g.angle * 3.14159265 / 180)));
        std::printf("\n%s\n%-14s %-10s %10s %10s %8s\n", g.name, "estimator", "x by |y|", "true", "indep.", "ratio");
        for (const ScoringResult& scoring : run.scorings) {
            const CellErrors errors = cellStandardErrors(scoring);
            for (const int side : {2, 3, 5, 10, 20}) {
                const int x0 = centre - side / 2 + 1, x1 = x0 + side - 1;
                const int y1 = std::max(1, side / 2);
                const double trueError = standardErrorOfSum(regionBatchSums(scoring, 0, x0, x1, 1, y1));
                double variance = 0;
                for (int x = x0; x <= x1; ++x)
                    for (int y = 1; y <= y1; ++y) variance += std::pow(errors.at(0, x, y), 2);
                char label[32];
                std::snprintf(label, sizeof label, "%d x %d", side, y1);
                std::printf("%-14s %-10s %10.4g %10.4g %8.2f\n", estimatorName(scoring.scoring.estimator), label,
                            trueError, std::sqrt(variance), trueError / std::sqrt(variance));
            }
        }
    }
    return 0;
}
