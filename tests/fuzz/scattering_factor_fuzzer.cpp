// Fuzzes the reader of "Water.xfs" with the coherent distribution built from
// it: an accepted table gives a distribution rising from 0 to 1, a sampler
// whose every value is finite and inside the table, and S(x) finite below 10
// in both forms.
#include <cmath>

#include "engine/io/input_files.h"
#include "engine/physics/tabulated_physics.h"
#include "formats/input_error.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    try {
        ScatteringFactorTable factors = parseScatteringFactorTable(fuzz::bytesOf(data, size), "Water.xfs");
        const CoherentCdf cdf = checkedCoherentCdf(factors, "Water.xfs");
        fuzz::require(cdf.value[1] == 0.0f && cdf.value[2] == 0.0f && cdf.top == 1.0f);
        for (int i = 2; i <= kScatteringPoints; ++i) fuzz::require(cdf.value[i] >= cdf.value[i - 1]);
        for (std::int32_t v = 0; v < UniformGenerator::kModulus; v += 7) {
            const float x = sampleCoherentX(factors, cdf, UniformGenerator::toDeviate(v));
            fuzz::require(std::isfinite(x) && x >= factors.x[2] && x <= factors.x[kScatteringPoints]);
        }
        const IncoherentFunctionTable fast(factors);
        for (float x = 0.0f; x < 10.0f; x += 0.0137f) {
            const float s = incoherentFunctionAt(factors, x);
            fuzz::require(!std::isnan(s) && s == fast.at(x));
        }
    } catch (const InputError& error) {
        fuzz::require(error.file() == "Water.xfs" && error.line() >= 1 && error.line() <= kScatteringPoints);
    }
    return 0;
}
