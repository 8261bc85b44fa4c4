// The patient support of the device settings.
#include "tools/rdsr/patient_support.h"

#include "engine/geometry/geometry_file.h"
#include "tools/rdsr/number_text.h"

namespace velmora::rdsr {

void loadSupportGeometry(DeviceSettings& settings) {
    // Cleared first, so settings switched from a geometry model back to a water slab drop the
    // earlier file. An error from reading the file passes on to the caller.
    settings.supportGeometry.reset();
    if (settings.supportModel != "geometry") return;
    settings.supportGeometry = std::make_shared<const GeometryFile>(readGeometryFile(settings.supportGeometryPath));
}

double supportThicknessCm(const DeviceSettings& settings) {
    if (!settings.supportGeometry) return settings.supportWaterEquivalentCm;
    // As LayeredGeometry::phantomSurfaceCm adds them: in single precision, layer by layer.
    float thickness = 0;
    for (const SupportLayerDescription& layer : settings.supportGeometry->description.supports) {
        thickness = static_cast<float>(static_cast<double>(thickness) + layer.thicknessCm);
    }
    // The float sum is widened only here, so the result matches the engine's single-precision sum
    // rather than the exact decimal sum. With no layers it is 0.
    return thickness;
}

std::string supportDescription(const DeviceSettings& settings) {
    if (!settings.supportGeometry) {
        return "water-equivalent slab " + generalText(settings.supportWaterEquivalentCm) + " cm";
    }
    const GeometryDescription& description = settings.supportGeometry->description;
    std::string text;
    for (const SupportLayerDescription& layer : description.supports) {
        text += (text.empty() ? "" : ", ") + layer.material + " " + generalText(layer.thicknessCm) + " cm";
        if (layer.densityGPerCm3) text += " at " + generalText(*layer.densityGPerCm3) + " g/cm3";
    }
    // A file without support layers still reports its phantom, after the word "none".
    if (text.empty()) text = "none";
    return text + " (" + settings.supportGeometry->fileName + "; phantom " + description.phantom.material + ", dose to " +
           doseToName(description.phantom.doseTo) + ")";
}

std::string supportIdentity(const DeviceSettings& settings) {
    // 17 significant digits are enough to tell any two different doubles apart, so slabs that
    // differ only in a late digit still get separate runs. A geometry is known by its hash, not by
    // its file name.
    if (!settings.supportGeometry) return "water " + generalText(settings.supportWaterEquivalentCm, 17);
    return "geometry " + settings.supportGeometry->sha256;
}

}  // namespace velmora::rdsr
