// Fuzzes a whole study. The input's first byte chooses one of the five input
// files (0 Water.mix, 1 Water.xfs, 2 Mus-XP.dat, 3 B_TUBEX.dat, 4 Phantom.dat)
// and the rest replaces it; the others are the committed ones. A set of inputs
// that passes every check before the run is run through about two thousand
// histories in both forms of the transport: no cell may be anything but a
// finite dose of at least 0, and the two forms must agree bit for bit.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "formats/input_error.h"
#include "fuzz_common.h"
#include "study_inputs.h"

namespace {

class Silent : public velmora::BinObserver {
    void binStarted(int, int, std::int64_t) override {}
};

constexpr float kHistories = 2000.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    if (size == 0) return 0;
    std::array<std::string, fuzz::kInputFiles> files = fuzz::committedInputs();
    files[data[0] % fuzz::kInputFiles] = std::string(fuzz::bytesOf(data + 1, size - 1));

    StudyInputs inputs;
    try {
        inputs.data = interactionDataFromBytes(files[fuzz::kWaterMix], files[fuzz::kWaterXfs], files[fuzz::kMusXp]);
        inputs.spectrum = parseSpectrumFile(files[fuzz::kSpectrum], "B_TUBEX.dat");
        inputs.parameters = parseRunParameterFile(files[fuzz::kPhantom], "Phantom.dat");
        checkRunParameters(inputs.parameters, "Phantom.dat");
        // The run is cut to a few thousand histories before the air kerma is checked.
        inputs.parameters.photonCount = std::min(inputs.parameters.photonCount, kHistories);
        checkedAirKerma(inputs);
    } catch (const InputError&) {
        return 0;
    } catch (const std::runtime_error&) {
        return 0;
    }

    const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
    std::vector<float> cells[2];
    int form = 0;
    for (const Arithmetic arithmetic : {Arithmetic::tabulated, Arithmetic::straightforward}) {
        UniformGenerator generator;
        generator.seed();
        DoseTally tally(inputs.parameters.couchThickness);
        Silent silent;
        const RunTotals totals = runAllBins(inputs, geometry, generator, tally, silent, arithmetic);
        normaliseStudy(geometry, studyAirKerma(inputs, totals), tally);
        for (int component = 1; component <= 2; ++component) {
            for (const float cell : tally.component(component)) {
                fuzz::require(std::isfinite(cell) && cell >= 0.0f);
                cells[form].push_back(cell);
            }
        }
        ++form;
    }
    fuzz::require(cells[0] == cells[1]);
    return 0;
}
