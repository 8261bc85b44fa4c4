// Fuzzes the viewer's whole load of a result file (header, doses, total and
// both band limits) and its reader of uncertainty files: an accepted file gives
// finite doses of at least 0, finite band limits and finite standard errors.
#include <cmath>

#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "frontend/viewer_load.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    const std::string_view bytes = fuzz::bytesOf(data, size);
    try {
        const ViewerResult result = parseViewerResult(bytes, "fuzz.ddat");
        for (const double value : result.doseGridValues) fuzz::require(std::isfinite(value) && value >= 0);
        fuzz::require(std::isfinite(result.bandMax) && result.bandMax >= 0);
        fuzz::require(std::isfinite(result.bandMin) && result.bandMin >= 0);
    } catch (const InputError& error) {
        fuzz::require(error.file() == "fuzz.ddat" && error.line() >= 0);
    }
    if (const auto errors = parseStandardErrors(bytes)) {
        fuzz::require(errors->size() == 3 * static_cast<std::size_t>(kResultCellsPerComponent));
        for (const double value : *errors) fuzz::require(std::isfinite(value) && value >= 0);
    }
    belongsToResult(bytes, bytes);
    return 0;
}
