// The library of named materials (data/materials/library.toml, compiled in)
// and the reading of material definitions from TOML, shared with geometry
// files, whose [materials.NAME] tables add the user's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "engine/materials/material.h"


namespace velmora {

class MaterialLibrary {
public:
    // Throws MaterialError when the name is taken or not a material name.
    void add(Material material);
    const Material* find(std::string_view name) const;
    const std::vector<Material>& materials() const { return materials_; }
    // "water, air, pmma, ..." for messages.
    std::string nameList() const;

private:
    std::vector<Material> materials_;
};

// The library shipped with the engine.
MaterialLibrary standardMaterialLibrary();

// Parses a library file: one table per material. Throws InputError naming the
// file, the line, the key with its value, and the reason.
MaterialLibrary parseMaterialLibrary(std::string_view text, const std::string& fileName);

// One material from its TOML table (density_g_cm3; composition and/or formula;
// optional title and source), for the material `name` defined in `fileName`.
// `prefix` names the table in messages ("materials.my-foam"). Throws InputError.
Material materialFromTable(const toml::table& table, const std::string& name, const std::string& prefix,
                           const std::string& fileName);

}  // namespace velmora
