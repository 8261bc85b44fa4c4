// Fuzzes velmora-rdsr's reader of the device settings (TOML): every input ends
// in settings within the documented ranges or in an InputError naming the file,
// and no text of the file reaches a message with a control character in it.
#include <cmath>
#include <string>

#include "formats/input_error.h"
#include "fuzz_common.h"
#include "tools/rdsr/device_settings.h"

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
    try {
        const rdsr::DeviceSettings s = rdsr::parseDeviceSettings(fuzz::bytesOf(data, size), "device.toml");
        for (double v : {s.inherentFiltrationMmAl, s.anodeAngleDeg, s.heightOffsetCm, s.isocenterHeightCm,
                         s.topBelowIsocenterCm, s.supportWaterEquivalentCm, s.mattressCm,
                         s.referencePointFromIsocenterCm, s.maxIncidenceDeg, s.minimumFieldCm,
                         s.referenceAirKermaFactor, s.layerCm, s.binCm, s.lengthCm, s.widthCm}) {
            fuzz::require(std::isfinite(v));
        }
        fuzz::require(s.maxIncidenceDeg <= 80 && s.layerCm > 0 && s.layerCm <= 0.2 && s.binCm > 0);
        fuzz::require(s.histories >= 10000 && (s.longitudinalDirection == 1 || s.longitudinalDirection == -1));
        fuzz::require(std::ceil(s.lengthCm / s.binCm) * std::ceil(s.widthCm / s.binCm) <= 1e6);
    } catch (const InputError& error) {
        fuzz::require(error.file() == "device.toml" && error.line() >= 0);
        fuzz::require(printable(error.field()) && printable(error.reason()));
    }
    return 0;
}
