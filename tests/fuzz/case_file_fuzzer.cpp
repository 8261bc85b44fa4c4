// Fuzzes velmora-validate's reader of the case files (CSV): every input ends
// in cases whose values are finite, within their ranges and give a published
// value that a dose can be divided by, or in an InputError naming the file and
// a line of it.
#include <cmath>

#include "formats/input_error.h"
#include "fuzz_common.h"
#include "tools/validate/case_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::validate;
    try {
        const CaseFile file = parseCaseFile(fuzz::bytesOf(data, size), "cases.csv");
        fuzz::require(file.caseCount() > 0);
        for (const MonoCase& c : file.mono) {
            fuzz::require(c.line >= 2 && c.ssdCm > 0 && c.energyKeV >= kLowestMonoEnergyKeV &&
                          c.energyKeV <= kHighestMonoEnergyKeV && c.beamDiameterCm > 0);
            fuzz::require(std::isnormal(c.backscatterFactor) && c.backscatterFactor >= 1e-3);
        }
        for (const SpectralCase& c : file.spectral) {
            fuzz::require(c.line >= 2 && c.fieldSideCm > 0 && c.fieldSideCm <= kPhantomSideCm && c.hvl1MmAl > 0);
            fuzz::require(std::isnormal(c.backscatterFactor * c.muEnQuotient));
        }
        for (const MeasuredBeam& b : file.measuredHvl) {
            fuzz::require(b.line >= 2 && !b.set.empty() && !b.quality.empty() && b.hvl1MmAl > 0 && b.hvl2MmAl > 0);
        }
    } catch (const InputError& error) {
        fuzz::require(error.file() == "cases.csv" && error.line() >= 1);
    }
    return 0;
}
