/*
 * Builds the layered block that the transport walks. The constructor checks every support layer
 * and the phantom, then stacks them from z = 0, merging neighbours that share a tables pointer and
 * a single-precision density into one Slab. It also records where the phantom begins and sizes the
 * transport box around the central ray. The accessors and the two description methods only read
 * what the constructor stored. doseToName and doseToFromName convert the dose-to choice to text
 * and back, and waterBlock assembles the default all-water case.
 */
#include "engine/geometry/layered_geometry.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace velmora {

namespace {

constexpr double kCentralRayX = 20.0;

// std::to_chars without a format gives the shortest text that reads back to the same double, e.g.
// 0.1 gives "0.1" and 2.0 gives "2"; "?" stands in only if the conversion reports an error.
std::string shortest(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The negated comparisons also reject NaN, since NaN > 0 is false; infinity passes the comparison
// and is caught by isfinite. `what` names the layer in the message.
void checkLayer(const Layer& layer, const char* what) {
    if (!layer.tables) throw std::invalid_argument(std::string(what) + " has no material tables");
    if (!(layer.thicknessCm > 0) || !std::isfinite(layer.thicknessCm)) {
        throw std::invalid_argument(std::string(what) + " needs a positive thickness");
    }
    if (!(layer.densityGPerCm3 > 0) || !std::isfinite(layer.densityGPerCm3)) {
        throw std::invalid_argument(std::string(what) + " needs a positive density");
    }
}

std::string layerText(const Layer& layer) {
    return layer.material + " " + shortest(layer.thicknessCm) + " cm at " + shortest(layer.densityGPerCm3) + " g/cm3";
}

}  // namespace

// Any value other than water is named "medium".
const char* doseToName(DoseTo doseTo) { return doseTo == DoseTo::water ? "water" : "medium"; }

std::optional<DoseTo> doseToFromName(std::string_view name) {
    if (name == "medium") return DoseTo::medium;
    if (name == "water") return DoseTo::water;
    return std::nullopt;
}

LayeredGeometry::LayeredGeometry(std::vector<Layer> supports, Layer phantom, double phantomWidthCm)
    : supports_(std::move(supports)), phantom_(std::move(phantom)), widthCm_(phantomWidthCm) {
    for (const Layer& layer : supports_) checkLayer(layer, "a support layer");
    checkLayer(phantom_, "the phantom");
    if (!(widthCm_ > 0) || !std::isfinite(widthCm_)) throw std::invalid_argument("the phantom needs a positive width");

    // z is kept in single precision like the Slab bounds, but each step adds in double and rounds
    // once, e.g. supports of 0.1 and 2 cm give bottoms float(0.1) and float(double(float(0.1)) +
    // 2.0).
    float z = 0.0f;
    const auto append = [&](const Layer& layer) {
        const float bottom = static_cast<float>(static_cast<double>(z) + layer.thicknessCm);
        const float density = static_cast<float>(layer.densityGPerCm3);
        // Merging compares the tables pointer, not the material name, and the density after
        // rounding to float. A support with the same tables and density as the phantom merges into
        // the phantom's slab, which may then start above phantomSurface_.
        if (!slabs_.empty() && slabs_.back().tables == layer.tables.get() && slabs_.back().density == density) {
            slabs_.back().zBottom = bottom;
        } else {
            slabs_.push_back(Slab{z, bottom, layer.tables.get(), density});
        }
        z = bottom;
    };
    for (const Layer& layer : supports_) append(layer);
    // Taken before the phantom is appended, so it is the summed support thickness, or 0 with no
    // supports.
    phantomSurface_ = z;
    append(phantom_);

    // For a 40 cm width, x spans 0 to 40 around kCentralRayX, y spans -20 to 20, and z runs from 0
    // to the far face.
    const double half = 0.5 * widthCm_;
    box_.xMin = static_cast<float>(kCentralRayX - half);
    box_.xMax = static_cast<float>(kCentralRayX + half);
    box_.yMin = static_cast<float>(-half);
    box_.yMax = static_cast<float>(half);
    box_.zMin = 0.0f;
    box_.zMax = z;
}

std::string LayeredGeometry::supportDescription() const {
    if (supports_.empty()) return "none";
    std::string text;
    // The separator is added only once text is non-empty, so the first layer gets no leading
    // comma.
    for (const Layer& layer : supports_) text += (text.empty() ? "" : ", ") + layerText(layer);
    return text;
}

std::string LayeredGeometry::phantomDescription() const {
    return phantom_.material + " " + shortest(widthCm_) + " x " + shortest(widthCm_) + " x " +
           shortest(phantom_.thicknessCm) + " cm at " + shortest(phantom_.densityGPerCm3) + " g/cm3";
}

LayeredGeometry waterBlock(std::shared_ptr<const MaterialTables> water, float couchThicknessCm) {
    std::vector<Layer> supports;
    // A couch of 0 or less adds no support, so the phantom starts at z = 0. A positive couch uses
    // the same tables and density 1 as the phantom, so both end up in a single slab.
    if (couchThicknessCm > 0.0f) supports.push_back(Layer{"water", water, 1.0, couchThicknessCm});
    return LayeredGeometry(std::move(supports), Layer{"water", water, 1.0, kDefaultPhantomThicknessCm},
                           kDefaultPhantomWidthCm);
}

}  // namespace velmora
