// Fuzzes the reader of "Mus-XP.dat": an accepted table holds 300 finite
// coefficients, none negative.
#include <cmath>

#include "engine/io/input_files.h"
#include "formats/input_error.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    try {
        const AirCoefficients air = parseAirCoefficients(fuzz::bytesOf(data, size), "Mus-XP.dat");
        // Bins run from 1 through kAirCoefficientRows inclusive, so the table is indexed from 1; a
        // NaN fails isfinite and a negative coefficient fails the second test.
        for (int bin = 1; bin <= kAirCoefficientRows; ++bin) {
            fuzz::require(std::isfinite(air.value[bin]) && air.value[bin] >= 0.0f);
        }
    } catch (const InputError& error) {
        fuzz::require(error.file() == "Mus-XP.dat" && error.line() >= 1 && error.line() <= kAirCoefficientRows);
    }
    return 0;
}
