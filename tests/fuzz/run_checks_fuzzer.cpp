// Fuzzes "Phantom.dat" through every check made before the run, with the
// committed tables and spectrum: an accepted file gives a finite positive air
// kerma, a result name that converts exactly and names no input, and finite
// photon starts.
#include <cmath>
#include <stdexcept>

#include "engine/driver/study.h"
#include "engine/io/input_files.h"
#include "formats/input_error.h"
#include "formats/shift_jis.h"
#include "fuzz_common.h"
#include "study_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const auto& files = fuzz::committedInputs();
    static const InteractionData tables =
        interactionDataFromBytes(files[fuzz::kWaterMix], files[fuzz::kWaterXfs], files[fuzz::kMusXp]);
    static const Spectrum spectrum = parseSpectrumFile(files[fuzz::kSpectrum], "B_TUBEX.dat");
    StudyInputs inputs;
    inputs.data = tables;
    inputs.spectrum = spectrum;
    try {
        inputs.parameters = parseRunParameterFile(fuzz::bytesOf(data, size), "Phantom.dat");
        checkRunParameters(inputs.parameters, "Phantom.dat");
        const float airKerma = checkedAirKerma(inputs);
        fuzz::require(airKerma > 0.0f && std::isfinite(airKerma));
        const std::string name = trimmedResultFileName(inputs.parameters);
        fuzz::require(shiftJisToUtf8Exact(name).has_value() && name.find('/') == std::string::npos);
        fuzz::require(name != "Phantom.dat" && name != "." && name != "..");
        const StudyGeometry geometry = makeStudyGeometry(inputs.parameters);
        fuzz::require(std::isfinite(geometry.box.zMax) && geometry.box.zMax >= 20.0f);
        for (const float r : {0.0f, 0.5f, UniformGenerator::toDeviate(UniformGenerator::kModulus - 1)}) {
            const PhotonState photon = startPhotonFrom(geometry.beam, 50.0f, r, r);
            fuzz::require(std::isfinite(photon.x) && std::isfinite(photon.y) && std::isfinite(photon.cosTheta));
        }
    } catch (const InputError& error) {
        fuzz::require(error.file() == "Phantom.dat" && error.line() >= 1 && error.line() <= 7);
    } catch (const std::runtime_error&) {
        // a refusal of the air kerma, with its message
    }
    return 0;
}
