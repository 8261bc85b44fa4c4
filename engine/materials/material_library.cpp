/*
 * Reads material definitions from TOML into a MaterialLibrary. parseMaterialLibrary walks the
 * root's tables, materialFromTable turns each into a Material, and add refuses bad or repeated
 * names. MaterialErrors from the composition helpers are caught and passed through
 * TableReader::refuse, which places the reason at the file, line and key. The standard library is
 * this same parse applied to the compiled-in text.
 */
#include "engine/materials/material_library.h"

#include <map>

#include "engine/materials/embedded_material_library.h"
#include "engine/materials/toml_reading.h"

namespace velmora {

using toml_reading::lineOf;
using toml_reading::TableReader;

void MaterialLibrary::add(Material material) {
    if (!isMaterialName(material.name)) {
        throw MaterialError("\"" + material.name + "\" is not a material name (letters, digits, '-' and '_')");
    }
    // The name is checked before the duplicate test, so an invalid name is reported as such even
    // if it repeats.
    if (find(material.name)) throw MaterialError("the material \"" + material.name + "\" is defined already");
    materials_.push_back(std::move(material));
}

const Material* MaterialLibrary::find(std::string_view name) const {
    // This is a linear search returning the first match; add keeps names unique, so there is at
    // most one.
    for (const Material& m : materials_)
        if (m.name == name) return &m;
    return nullptr;
}

std::string MaterialLibrary::nameList() const {
    std::string list;
    // The separator goes only between names, so an empty library gives an empty string.
    for (const Material& m : materials_) list += (list.empty() ? "" : ", ") + m.name;
    return list;
}

Material materialFromTable(const toml::table& table, const std::string& name, const std::string& prefix,
                           const std::string& fileName) {
    const TableReader reader(fileName);
    const std::string what = "the [" + prefix + "] table";
    // "source" is accepted as a key but not read.
    reader.requireKnownKeys(table, prefix, what, {"title", "density_g_cm3", "composition", "formula", "source"});
    if (!isMaterialName(name)) {
        reader.refuse(lineOf(table), prefix, "a material's name takes letters, digits, '-' and '_' only");
    }
    Material material;
    material.name = name;
    if (const toml::node* title = table.get("title")) material.title = reader.text(*title, prefix + ".title");

    const toml::node* density = table.get("density_g_cm3");
    // The dereference of `density` below depends on refuse leaving the function when the key is
    // missing.
    if (!density) reader.refuse(lineOf(table), prefix + ".density_g_cm3", "missing key (the density in g/cm3)");
    // The check returns an empty string for an accepted value and the reason otherwise.
    material.densityGPerCm3 = reader.number(*density, prefix + ".density_g_cm3", [](double v) {
        return isPlausibleDensity(v) ? std::string() : std::string("must lie above 0 and at most 25 g/cm3");
    });

    const toml::node* composition = table.get("composition");
    const toml::node* formula = table.get("formula");
    if (!composition && !formula) {
        reader.refuse(lineOf(table), prefix + ".composition",
                      "missing key (mass fractions, composition = { C = 0.6, H = 0.08, ... }, or formula = \"C5H8O2\")");
    }
    std::map<std::string, double> fractions;
    if (composition) {
        const auto* elements = composition->as_table();
        if (!elements || elements->empty()) {
            reader.refuse(*composition, prefix + ".composition",
                          "must be a table of mass fractions by element, { C = 0.6, H = 0.08, ... }");
        }
        // Each fraction is checked here to lie from 0 to 1 on its own; their sum is checked later
        // in compositionFromMassFractions.
        for (auto&& [symbol, value] : *elements) {
            fractions[std::string(symbol.str())] =
                reader.number(value, prefix + ".composition." + std::string(symbol.str()), [](double v) {
                    return v >= 0 && v <= 1 ? std::string() : std::string("a mass fraction lies from 0 to 1");
                });
        }
    }
    try {
        // With both keys given, the table's mass fractions are kept with the formula's atom
        // counts, and both must agree within 0.5 %.
        if (composition && formula) {
            material.composition = compositionWithFormula(fractions, reader.text(*formula, prefix + ".formula"));
        } else if (composition) {
            material.composition = compositionFromMassFractions(fractions);
        } else {
            material.composition = compositionFromFormula(reader.text(*formula, prefix + ".formula"));
        }
    } catch (const MaterialError& error) {
        // When a composition is present, the error is placed at it, even when the formula caused
        // the disagreement.
        const toml::node& where = composition ? *composition : *formula;
        reader.refuse(where, prefix + (composition ? ".composition" : ".formula"), error.what());
    }
    return material;
}

MaterialLibrary parseMaterialLibrary(std::string_view text, const std::string& fileName) {
    const toml::table root = toml_reading::parseToml(text, fileName);
    const TableReader reader(fileName);
    MaterialLibrary library;
    for (auto&& [key, node] : root) {
        const std::string name(key.str());
        const auto* table = node.as_table();
        if (!table) reader.refuse(node, name, "a material is a table ([" + name + "])");
        try {
            // Name and prefix are the same here, because a library table is named by its key
            // alone.
            library.add(materialFromTable(*table, name, name, fileName));
        } catch (const MaterialError& error) {
            // materialFromTable already turns its own MaterialErrors into refusals, so what
            // reaches here is add's, such as a name defined already.
            reader.refuse(lineOf(node), name, error.what());
        }
    }
    return library;
}

MaterialLibrary standardMaterialLibrary() {
    // The file name is used only in messages.
    return parseMaterialLibrary(embedded::materialLibraryToml(), "data/materials/library.toml");
}

}  // namespace velmora
