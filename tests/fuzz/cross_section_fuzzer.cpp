// Fuzzes the reader of "Water.mix" with what the transport derives from it:
// an accepted table gives finite positive coefficients, a finite total and a
// photoelectric share above 0 at every energy from the cut-off to 150 keV, and
// the tabulated lookup gives the same bits as the straightforward one.
#include <cmath>

#include "engine/io/input_files.h"
#include "engine/physics/tabulated_physics.h"
#include "formats/input_error.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    static const CertifiedElementary math;
    try {
        const CrossSectionTable table = parseCrossSectionTable(fuzz::bytesOf(data, size), "Water.mix");
        fuzz::require(table.count >= 2 && table.count <= kMaxEnergyRows);
        const LogCoefficientTable fast(table, math);
        for (float energy = 5.0f; energy <= 150.0f; energy = std::nextafter(energy * 1.013f, 1000.0f)) {
            const Coefficients mu = coefficientsAt(table, energy);
            for (const float c : {mu.coherent, mu.incoherent, mu.photoelectric}) fuzz::require(c > 0 && std::isfinite(c));
            const FlightCoefficients step = flightCoefficients(mu);
            fuzz::require(std::isfinite(step.total) && step.photoelectricLimit > 0 && step.coherentLimit <= 1);
            const Coefficients tabulated = fast.at(energy);
            fuzz::require(tabulated.coherent == mu.coherent && tabulated.incoherent == mu.incoherent &&
                          tabulated.photoelectric == mu.photoelectric);
        }
    } catch (const InputError& error) {
        fuzz::require(error.file() == "Water.mix" && error.line() >= 1 && error.line() <= 3 + kMaxEnergyRows);
    }
    return 0;
}
