// What the photon meets, by name: support layers from the focus side inwards
// (a table top's skins and core, a mattress, air gaps), then the phantom. A
// geometry file reads into this; the engine builds a LayeredGeometry from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What the dose in the scored layer is the dose to: the phantom's own medium,
// or water as a small water-equivalent detector (film, a chamber) at the
// phantom's surface would read it.
enum class DoseTo { medium, water };
const char* doseToName(DoseTo doseTo);  // "medium", "water"
std::optional<DoseTo> doseToFromName(std::string_view name);

struct SupportLayerDescription {
    std::string material;
    double thicknessCm = 0;
    std::optional<double> densityGPerCm3;  // none: the material's own
};

inline constexpr double kDefaultPhantomWidthCm = 40;
inline constexpr double kDefaultPhantomThicknessCm = 20;

struct PhantomDescription {
    std::string material = "water";
    double widthCm = kDefaultPhantomWidthCm;          // x and y
    double thicknessCm = kDefaultPhantomThicknessCm;  // z
    std::optional<double> densityGPerCm3;
    DoseTo doseTo = DoseTo::medium;
};

struct GeometryDescription {
    std::vector<SupportLayerDescription> supports;  // the order the beam meets them
    PhantomDescription phantom;
};

}  // namespace velmora
