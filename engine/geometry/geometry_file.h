// The geometry file: a TOML document naming the phantom, the support layers in
// the order the beam meets them, and the user's own materials.
//
//   [phantom]                 material, width_cm, thickness_cm, dose_to, density_g_cm3
//   [[support]]               material, thickness_cm, density_g_cm3 (one table per layer)
//   [materials.NAME]          density_g_cm3, composition = { C = 0.6, ... } or formula = "C5H8O2"
//
// Every key is optional but a support's material and thickness; the phantom is
// 40 x 40 x 20 cm of water by default.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/geometry/geometry_description.h"
#include "engine/geometry/layered_geometry.h"
#include "engine/materials/material_library.h"
#include "engine/materials/material_tables.h"

namespace velmora {

struct GeometryFile {
    std::string fileName;
    std::string sha256;  // of the file's bytes
    GeometryDescription description;
    MaterialLibrary materials;  // the standard library and the file's own
    int doseToLine = 0;         // where phantom.dose_to stands (0: not given)
};

// Parses and checks a geometry file's text; every refusal (TOML syntax, an
// unknown or missing key, a value of the wrong type or out of range, an unknown
// material, a composition that cannot stand) throws InputError naming
// `fileName`, the line, the key with its value, and the reason.
GeometryFile parseGeometryFile(std::string_view text, const std::string& fileName);

// Reads the file (at most 4 MiB, a regular file) and parses it.
GeometryFile readGeometryFile(const std::string& path);

// One support layer from its TOML table (material, thickness_cm,
// density_g_cm3), named `key` in messages ("support[2]"); the material must be
// in `materials`. For other files that list supports (a sweep's [supports]).
SupportLayerDescription supportLayerFromToml(const toml::node& node, const std::string& key, const MaterialLibrary& materials,
                                      const std::string& fileName);

// The material tables of a run, each built once: water may be given (the
// study's "Water.mix" and "Water.xfs"), the others are built from xraylib.
class MaterialTableSet {
public:
    void provide(const std::string& name, MaterialTables tables);
    // Throws MaterialError when the material's tables cannot be built.
    std::shared_ptr<const MaterialTables> tablesFor(const Material& material);

private:
    std::vector<std::pair<std::string, std::shared_ptr<const MaterialTables>>> built_;
};

// The layered geometry a GeometryDescription describes: names resolved in
// `materials`, densities overridden where a layer gives its own. Throws MaterialError for a name the
// library does not hold.
LayeredGeometry buildGeometry(const GeometryDescription& description, const MaterialLibrary& materials, MaterialTableSet& tables);

}  // namespace velmora
