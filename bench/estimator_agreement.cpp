// velmc-estimator-agreement [histories]: both estimators on the same histories
// for six studies (angles, couches, fields and beams), their difference in the
// central 1 x 1 cm, over the whole map and in a strip outside the field, in
// standard errors of the difference (taken from its spread between batches).
#include <chrono>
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

namespace {

// The angle, source-to-surface distance, field size and couch thickness of one study; the
// remaining run parameters are fixed in inputsFor.
struct Study {
    const char* name;
    float angle, fsd, fieldSize, couch;
    const char* spectrum;  // fixture, or nullptr for a 49.5 keV line
};

// Interaction data is reloaded for every study; a null spectrum builds a single-line spectrum in
// place of a fixture file.
StudyInputs inputsFor(const Study& s, double histories) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(VELMORA_DATA_DIR);
    if (s.spectrum) {
        inputs.spectrum = parseSpectrumFile(readWholeFile(std::string(VELMORA_FIXTURE_DIR) + "/" + s.spectrum), "spectrum");
    } else {
        inputs.spectrum.header.fill(std::string(30, ' '));
        // All the weight goes in bin 99, with a weight sum of 1 to match; a bin limit of 100 keeps
        // that bin inside the range of bins run.
        inputs.spectrum.weight[99] = 1.0f;
        inputs.spectrum.weightSum = 1.0f;
        inputs.spectrum.binLimit = 100;
    }
    // The source-to-image distance stays 100 for every study, and the history count is passed as a
    // float photon count.
    inputs.parameters = RunParameters{s.angle, 100.0f, s.fsd, s.fieldSize, s.couch, static_cast<float>(histories),
                                      std::string(30, ' ')};
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument each study runs 1e7 histories; a non-numeric argument gives 0 from atof.
    const double histories = argc > 1 ? std::atof(argv[1]) : 1e7;
    const Study studies[] = {
        {"0 deg, no couch, field 20, 80 kV", 0, 55, 20, 0.0f, "spectrum-80kV-2.5mmAl.dat"},
        {"30 deg, couch 1.5, field 20, 80 kV", 30, 55, 20, 1.5f, "spectrum-80kV-2.5mmAl.dat"},
        {"-45 deg, couch 3, field 30, 120 kV", -45, 70, 30, 3.0f, "spectrum-120kV-3mmAl-0.1mmCu.dat"},
        {"60 deg, couch 1.5, field 5, 60 kV", 60, 60, 5, 1.5f, "spectrum-60kV-2.5mmAl.dat"},
        {"0 deg, couch 3, field 5, 49.5 keV line", 0, 100, 5, 3.0f, nullptr},
        {"30 deg, no couch, field 30, 60 kV", 30, 70, 30, 0.0f, "spectrum-60kV-2.5mmAl.dat"},
    };
    std::printf("Analog and track-length estimates on the same %.3g histories per study; difference\n"
                "(track length - analog) in %% of the analog value and in standard errors of the difference.\n",
                histories);
    const char* components[3] = {"total", "primary", "scatter"};
    int beyondThree = 0, comparisons = 0;
    for (const Study& study : studies) {
        const StudyInputs inputs = inputsFor(study, histories);
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        ParallelOptions options;
        // Both estimators score in one run, so they see the same photons: scorings[0] is analog,
        // scorings[1] track-length.
        options.scorings = {{Estimator::analog, kEngineLayerCm}, {Estimator::trackLength, kEngineLayerCm}};
        const auto start = std::chrono::steady_clock::now();
        const ParallelResult run = runParallel(inputs, geometry, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("\n%s (%.0f s)\n", study.name, seconds);

        // The field's half width at the phantom surface: field 20 and FSD 55 give 5.5 cm, so the
        // strip starts at row int(65) + 1 = 66 and ends at row 86, 1 cm beyond the edge and 21
        // rows wide, never past row 200.
        const double edgeCm = 0.5 * study.fieldSize * study.fsd / 100.0;
        const int stripY0 = static_cast<int>(10 * (edgeCm + 1.0)) + 1, stripY1 = std::min(200, stripY0 + 20);
        struct Region {
            const char* name;
            int x0, x1, y0, y1;
        };
        for (const Region& r : {Region{"central 1 x 1 cm", 196, 205, 1, 5}, Region{"whole map", 1, 400, 1, 200},
                                Region{"strip outside the field", 181, 220, stripY0, stripY1}}) {
            std::printf("  %-24s", r.name);
            for (int component = 0; component <= 2; ++component) {
                const auto a = regionBatchSums(run.scorings[0], component, r.x0, r.x1, r.y0, r.y1);
                const auto t = regionBatchSums(run.scorings[1], component, r.x0, r.x1, r.y0, r.y1);
                // The difference is taken batch by batch, so its spread includes the correlation
                // that shared histories give the two estimates.
                std::vector<double> difference(kBatches);
                double sumA = 0, sumT = 0;
                for (int b = 0; b < kBatches; ++b) {
                    difference[b] = t[b] - a[b];
                    sumA += a[b];
                    sumT += t[b];
                }
                const double error = standardErrorOfSum(difference);
                // A zero error, as where no batch scores anything, counts as zero standard errors.
                const double sigmas = error > 0 ? (sumT - sumA) / error : 0.0;
                ++comparisons;
                beyondThree += std::fabs(sigmas) > 3;
                // With no analog dose the percentage has no base, so only "(none)" is printed.
                if (sumA > 0) {
                    std::printf("  %s %+6.2f %% (%+5.1f se)", components[component], 100 * (sumT - sumA) / sumA, sigmas);
                } else {
                    std::printf("  %s   (none)            ", components[component]);
                }
            }
            std::printf("\n");
        }
    }
    // Six studies, three regions and three components give 54 comparisons.
    std::printf("\n%d of %d comparisons differ by more than three standard errors.\n", beyondThree, comparisons);
    return 0;
}
