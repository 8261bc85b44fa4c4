/*
 * Turns a geometry file's TOML text into a GeometryFile, and a GeometryDescription into a
 * LayeredGeometry. parseGeometryFile reads the file's own materials first, then the [[support]]
 * tables in order, then [phantom], so that both can name materials the file defines.
 * GeometryReader wraps a TableReader that carries the file name into every message.
 * MaterialTableSet is a per-run cache: tablesFor builds a material's tables on first request and
 * hands out the same shared pointer after that. buildGeometry resolves each layer's name through
 * the library and that cache.
 */
#include "engine/geometry/geometry_file.h"

#include <cmath>

#include "engine/materials/toml_reading.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"

namespace velmora {

using toml_reading::lineOf;
using toml_reading::TableReader;

namespace {

// The longest length the file may give, in cm, and the thinnest phantom: the scored layer must fit
// in it.
constexpr double kLongestCm = 1000;
constexpr double kScoredLayerCm = 0.2;

// A check returns an empty string for a value it accepts and the reason otherwise; for example 0
// and 1000.5 are refused, 0.01 and 1000 accepted.
std::string thicknessCheck(double value) {
    return value > 0 && value <= kLongestCm ? std::string() : std::string("must lie above 0 and at most 1000 cm");
}

// The accepted range is isPlausibleDensity's; the message states it for the user.
std::string densityCheck(double value) {
    return isPlausibleDensity(value) ? std::string() : std::string("must lie above 0 and at most 25 g/cm3");
}

class GeometryReader {
public:
    explicit GeometryReader(const std::string& fileName) : reader_(fileName) {}

    // A name is accepted only if `materials` already holds it, so the file's own materials must be
    // added before any support or phantom is read.
    const std::string& materialName(const toml::node& node, const std::string& key,
                                    const MaterialLibrary& materials) const {
        const std::string& name = reader_.text(node, key);
        if (!materials.find(name)) {
            reader_.refuse(node, key, "no such material (the library holds " + materials.nameList() +
                                          "; define others under [materials.NAME])");
        }
        return name;
    }

    // Material and thickness_cm are required and density_g_cm3 is optional; `prefix` (for example
    // "support[2]") names the keys in messages.
    SupportLayerDescription support(const toml::node& node, const std::string& prefix, const MaterialLibrary& materials) const {
        const auto* table = node.as_table();
        if (!table) reader_.refuse(node, prefix, "a support layer is a table ([[support]])");
        reader_.requireKnownKeys(*table, prefix, "a [[support]] layer",
                                 {"material", "thickness_cm", "density_g_cm3"});
        SupportLayerDescription layer;
        const toml::node* material = table->get("material");
        if (!material) reader_.refuse(lineOf(node), prefix + ".material", "missing key");
        layer.material = materialName(*material, prefix + ".material", materials);
        const toml::node* thickness = table->get("thickness_cm");
        if (!thickness) reader_.refuse(lineOf(node), prefix + ".thickness_cm", "missing key");
        layer.thicknessCm = reader_.number(*thickness, prefix + ".thickness_cm", thicknessCheck);
        if (const toml::node* density = table->get("density_g_cm3")) {
            layer.densityGPerCm3 = reader_.number(*density, prefix + ".density_g_cm3", densityCheck);
        }
        return layer;
    }

    // Every key is optional: a key left out keeps PhantomDescription's default (water, 40 cm wide,
    // 20 cm thick, dose to medium, the material's own density).
    PhantomDescription phantom(const toml::node& node, const MaterialLibrary& materials) const {
        const auto* table = node.as_table();
        if (!table) reader_.refuse(node, "phantom", "must be a table ([phantom])");
        reader_.requireKnownKeys(*table, "phantom", "the [phantom] table",
                                 {"material", "width_cm", "thickness_cm", "dose_to", "density_g_cm3"});
        PhantomDescription phantom;
        if (const toml::node* material = table->get("material")) {
            phantom.material = materialName(*material, "phantom.material", materials);
        }
        if (const toml::node* width = table->get("width_cm")) {
            phantom.widthCm = reader_.number(*width, "phantom.width_cm", thicknessCheck);
        }
        if (const toml::node* thickness = table->get("thickness_cm")) {
            // The lower bound is the scored layer's 0.2 cm, so 0.1 is refused and 0.2 accepted.
            phantom.thicknessCm = reader_.number(*thickness, "phantom.thickness_cm", [](double v) {
                return v >= kScoredLayerCm && v <= kLongestCm
                           ? std::string()
                           : std::string("must lie from 0.2 cm (the scored layer) to 1000 cm");
            });
        }
        if (const toml::node* density = table->get("density_g_cm3")) {
            phantom.densityGPerCm3 = reader_.number(*density, "phantom.density_g_cm3", densityCheck);
        }
        if (const toml::node* doseTo = table->get("dose_to")) {
            const auto value = doseToFromName(reader_.text(*doseTo, "phantom.dose_to"));
            if (!value) reader_.refuse(*doseTo, "phantom.dose_to", "must be \"medium\" or \"water\"");
            phantom.doseTo = *value;
        }
        return phantom;
    }

    const TableReader& reader() const { return reader_; }

private:
    TableReader reader_;
};

}  // namespace

// The hash is taken over the text as given, so any change to the file changes it.
GeometryFile parseGeometryFile(std::string_view text, const std::string& fileName) {
    const toml::table root = toml_reading::parseToml(text, fileName);
    const GeometryReader geometry(fileName);
    const TableReader& reader = geometry.reader();
    reader.requireKnownKeys(root, "", "a geometry file", {"phantom", "support", "materials"});

    GeometryFile file;
    file.fileName = fileName;
    file.sha256 = sha256Hex(text);
    // The standard library comes first; a file material may add to it but may not replace one of
    // its names.
    file.materials = standardMaterialLibrary();
    if (const toml::node* materials = root.get("materials")) {
        const auto* table = materials->as_table();
        if (!table) reader.refuse(*materials, "materials", "must be a table of materials ([materials.NAME])");
        for (auto&& [key, node] : *table) {
            const std::string name(key.str());
            const std::string prefix = "materials." + name;
            const auto* definition = node.as_table();
            if (!definition) reader.refuse(node, prefix, "a material is a table ([" + prefix + "])");
            // The definition is built before the name is checked, so an invalid definition is
            // reported even when its name also clashes.
            Material material = materialFromTable(*definition, name, prefix, fileName);
            if (file.materials.find(name)) {
                reader.refuse(lineOf(node), prefix, "the library has a material of this name; choose another");
            }
            file.materials.add(std::move(material));
        }
    }
    if (const toml::node* supports = root.get("support")) {
        const auto* layers = supports->as_array();
        if (!layers) reader.refuse(*supports, "support", "support layers are tables, one [[support]] per layer");
        // Counting from 1 makes the first table "support[1]" in messages.
        int index = 1;
        for (const toml::node& node : *layers) {
            file.description.supports.push_back(
                geometry.support(node, "support[" + std::to_string(index++) + "]", file.materials));
        }
    }
    if (const toml::node* phantom = root.get("phantom")) {
        file.description.phantom = geometry.phantom(*phantom, file.materials);
        // The line is kept for messages raised after parsing; doseToLine stays 0 when dose_to is
        // not given.
        if (const toml::node* doseTo = phantom->as_table()->get("dose_to")) file.doseToLine = lineOf(*doseTo);
    }
    return file;
}

GeometryFile readGeometryFile(const std::string& path) { return parseGeometryFile(readWholeFile(path), path); }

// Lets other files, such as a sweep's [supports], read a support layer with the same checks and
// messages.
SupportLayerDescription supportLayerFromToml(const toml::node& node, const std::string& key, const MaterialLibrary& materials,
                                      const std::string& fileName) {
    return GeometryReader(fileName).support(node, key, materials);
}

// Entries are appended without a name check, and tablesFor returns the first entry of a name, so
// tables must be provided before that name is first asked for.
void MaterialTableSet::provide(const std::string& name, MaterialTables tables) {
    built_.emplace_back(name, std::make_shared<const MaterialTables>(std::move(tables)));
}

// A linear search by name; on a miss the tables are built once, stored, and returned. A build
// error is rethrown with the material's name in front.
std::shared_ptr<const MaterialTables> MaterialTableSet::tablesFor(const Material& material) {
    for (const auto& [name, tables] : built_)
        if (name == material.name) return tables;
    try {
        built_.emplace_back(material.name, std::make_shared<const MaterialTables>(buildMaterialTables(material)));
    } catch (const MaterialError& error) {
        throw MaterialError("the material \"" + material.name + "\": " + error.what());
    }
    return built_.back().second;
}

LayeredGeometry buildGeometry(const GeometryDescription& description, const MaterialLibrary& materials, MaterialTableSet& tables) {
    // A layer's own density overrides the material's; with none given, the library's density is
    // used.
    const auto layer = [&](const std::string& name, double thickness, const std::optional<double>& density) {
        const Material* material = materials.find(name);
        if (!material) throw MaterialError("no material \"" + name + "\" (the library holds " + materials.nameList() + ")");
        return Layer{name, tables.tablesFor(*material), density.value_or(material->densityGPerCm3), thickness};
    };
    std::vector<Layer> supports;
    for (const SupportLayerDescription& s : description.supports) supports.push_back(layer(s.material, s.thicknessCm, s.densityGPerCm3));
    const PhantomDescription& p = description.phantom;
    // Supports keep the order the beam meets them, and the phantom is passed on its own with its
    // width.
    return LayeredGeometry(std::move(supports), layer(p.material, p.thicknessCm, p.densityGPerCm3), p.widthCm);
}

}  // namespace velmora
