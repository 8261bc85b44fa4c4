// Fuzzes velmora-sweep's reader of the sweep file (TOML): every input ends in
// a sweep within its caps or in an InputError naming the file, and no text of
// the file reaches a message with a control character in it.
#include <cmath>
#include <string>

#include "formats/input_error.h"
#include "fuzz_common.h"
#include "tools/sweep/sweep_file.h"

namespace {

bool printable(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::sweep;
    try {
        const SweepFile file = parseSweepFile(fuzz::bytesOf(data, size), "sweep.toml");
        fuzz::require(!file.name.empty() && printable(file.name));
        double points = 1;
        for (const Axis* axis : {&file.kv, &file.addedAlMm, &file.addedCuMm, &file.anodeAngleDeg, &file.ripplePercent,
                                 &file.fidCm, &file.fsdCm, &file.fieldSideCm, &file.incidenceDeg, &file.couchCm}) {
            fuzz::require(axis->size() >= 1 && axis->values.size() == axis->lines.size());
            for (double value : axis->values) fuzz::require(std::isfinite(value));
            points *= static_cast<double>(axis->size());
        }
        fuzz::require(points <= static_cast<double>(kMaxPoints));
        fuzz::require(file.run.roundHistories >= kMinimumRoundHistories);
        fuzz::require(file.run.surfaceLayerCm > 0 && file.run.surfaceLayerCm <= 0.2 + 1e-9);
    } catch (const InputError& error) {
        fuzz::require(error.file() == "sweep.toml" && error.line() >= 0);
        fuzz::require(printable(error.field()) && printable(error.reason()));
    }
    return 0;
}
