// The block a photon crosses, as layers along z: zero or more support layers
// (each of one material at one density), then the phantom. z = 0 is the outer
// face of the first layer, where the beam enters and to which the FSD is
// measured; the phantom's entrance surface lies at the total thickness T of
// the supports. All layers span the phantom's width in x and y, centred on the
// central ray's entry point (x = 20 cm, y = 0).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/geometry/geometry_description.h"
#include "engine/physics/interaction_data.h"
#include "engine/source/photon_state.h"

namespace velmora {

struct Layer {
    std::string material;  // its name, for reports
    std::shared_ptr<const MaterialTables> tables;
    double densityGPerCm3 = 1;
    double thicknessCm = 0;
};

// Consecutive layers of the same tables and density, as the transport walks
// them: a flight inside one slab is computed as in a single block.
struct Slab {
    float zTop = 0;     // cm
    float zBottom = 0;  // cm
    const MaterialTables* tables = nullptr;
    float density = 1;  // g/cm3
};

class LayeredGeometry {
public:
    // Throws std::invalid_argument for a layer without tables, a thickness or
    // density that is not positive and finite, or a width that is not.
    LayeredGeometry(std::vector<Layer> supports, Layer phantom, double phantomWidthCm);

    const std::vector<Layer>& supports() const { return supports_; }
    const Layer& phantom() const { return phantom_; }
    double phantomWidthCm() const { return widthCm_; }

    // z of the phantom's entrance surface: the supports' thicknesses added up
    // in single precision, layer by layer (each sum formed in double).
    float phantomSurfaceCm() const { return phantomSurface_; }
    // The transport box: the phantom's width around x = 20 cm and y = 0, from
    // z = 0 to the phantom's far face.
    const TransportBox& box() const { return box_; }
    // The slabs, from z = 0 to the far face; the last one holds the phantom.
    const std::vector<Slab>& slabs() const { return slabs_; }

    // "carbon-fibre-epoxy 0.1 cm at 1.6 g/cm3, air 2 cm at 0.001205 g/cm3" or "none".
    std::string supportDescription() const;
    // "pmma 30 x 30 x 15 cm at 1.19 g/cm3".
    std::string phantomDescription() const;

private:
    std::vector<Layer> supports_;
    Layer phantom_;
    double widthCm_;
    float phantomSurface_ = 0;
    TransportBox box_;
    std::vector<Slab> slabs_;
};

// Today's block, as layers: a water couch of `couchThicknessCm` (none for 0) on
// the 40 x 40 x 20 cm water phantom, both of the given water tables.
LayeredGeometry waterBlock(std::shared_ptr<const MaterialTables> water, float couchThicknessCm);

}  // namespace velmora
