// Reading the device settings with toml++.
#include "tools/rdsr/device_settings.h"

#include <charconv>
#include <cmath>
#include <functional>

#include <toml++/toml.h>

#include "formats/input_error.h"

namespace velmora::rdsr {

namespace {

// Takes the line where the node starts in the source, as toml++ recorded it while parsing, so each
// error can point at the offending line.
int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Gives the shortest text that reads back to the same double, as std::to_chars produces it, or "?"
// if the conversion reports an error.
std::string numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Renders a value as it would appear in the file, for the "key = value" part of an error; strings
// get their quotes back, while arrays and tables are shortened to "[...]" and "{...}".
std::string valueText(const toml::node& node) {
    if (const auto* s = node.as_string()) return "\"" + s->get() + "\"";
    if (const auto* i = node.as_integer()) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point()) return numberText(f->get());
    if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
    if (node.is_array()) return "[...]";
    if (node.is_table()) return "{...}";
    return "?";
}

using Check = std::function<std::string(double)>;

// Builds an inclusive range check; an empty string means the value passes. For example, between(0,
// 20) accepts 20 and, for 20.5, gives "must be between 0 and 20".
Check between(double low, double high) {
    return [=](double v) {
        return v >= low && v <= high ? std::string()
                                     : "must be between " + numberText(low) + " and " + numberText(high);
    };
}

// Reads one value at a time into a field that already holds its default; when the table or the key
// is absent, the target is left untouched, and any value that fails goes through refuse, which
// throws InputError naming this file.
class Reader {
public:
    explicit Reader(std::string fileName) : fileName_(std::move(fileName)) {}

    [[noreturn]] void refuse(const toml::node& node, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, lineOf(node), key + " = " + valueText(node), reason);
    }

    // Stops at the first key that is not in `allowed` and names it in full, with its table as a
    // prefix. The message lists every key the table takes; an empty prefix stands for the top
    // level of the file.
    void requireKnownKeys(const toml::table& table, const std::string& prefix,
                          std::initializer_list<const char*> allowed) const {
        for (auto&& [key, node] : table) {
            bool known = false;
            for (const char* name : allowed) known = known || key.str() == name;
            if (known) continue;
            std::string list;
            for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
            const std::string full = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
            throw InputError(fileName_, lineOf(node), full,
                             "unknown key (" + (prefix.empty() ? std::string("the file") : "[" + prefix + "]") +
                                 " takes " + list + ")");
        }
    }

    // Gives nullptr when the table is absent, so the readers below simply keep their defaults; a
    // value under that name that is not a table is refused.
    const toml::table* table(const toml::table& root, const char* name) const {
        const toml::node* node = root.get(name);
        if (node == nullptr) return nullptr;
        if (!node->is_table()) refuse(*node, name, "must be a table ([" + std::string(name) + "])");
        return node->as_table();
    }

    // Accepts a TOML integer as well as a float, so `anode_angle_deg = 12` works. `into` is
    // written only after the type, finiteness and range checks have all passed.
    void number(const toml::table* table, const std::string& prefix, const char* key, double& into,
                const Check& check) const {
        if (table == nullptr) return;
        const toml::node* node = table->get(key);
        if (node == nullptr) return;
        const std::string full = prefix + "." + key;
        double value = 0;
        if (const auto* i = node->as_integer()) {
            value = static_cast<double>(i->get());
        } else if (const auto* f = node->as_floating_point()) {
            value = f->get();
        } else {
            refuse(*node, full, "must be a number");
        }
        // TOML floats may be inf or nan, and NaN would pass a between() check, so finiteness is
        // tested before the range.
        if (!std::isfinite(value)) refuse(*node, full, "must be a finite number");
        if (const std::string reason = check(value); !reason.empty()) refuse(*node, full, reason);
        into = value;
    }
    // Presence is tested here because number() returns without writing when the key is absent;
    // without this test, `into` would be set to 0 instead of staying empty.
    void optionalNumber(const toml::table* table, const std::string& prefix, const char* key,
                        std::optional<double>& into, const Check& check) const {
        if (table == nullptr || table->get(key) == nullptr) return;
        double value = 0;
        number(table, prefix, key, value, check);
        into = value;
    }
    // The value starts as the current setting, so an absent key keeps it. The check admits exactly
    // 1 or -1 (1.0 as well), so the cast to int is exact.
    void direction(const toml::table* table, const std::string& prefix, const char* key, int& into) const {
        double value = into;
        number(table, prefix, key, value, [](double v) { return v == 1 || v == -1 ? "" : "must be 1 or -1"; });
        into = static_cast<int>(value);
    }
    void text(const toml::table* table, const std::string& prefix, const char* key, std::string& into) const {
        if (table == nullptr) return;
        const toml::node* node = table->get(key);
        if (node == nullptr) return;
        const auto* s = node->as_string();
        // Root keys such as "name" have an empty prefix and are reported without a leading dot.
        if (s == nullptr) refuse(*node, prefix.empty() ? key : prefix + "." + key, "must be a text in quotes");
        into = s->get();
    }
    // Lets callers test whether a key is present even when its table is absent (null).
    const toml::node* node(const toml::table* table, const char* key) const {
        return table == nullptr ? nullptr : table->get(key);
    }

private:
    std::string fileName_;
};

}  // namespace

// The names are the values accepted for table.height_convention; the empty string after the switch
// covers a value outside the enumerators.
const char* conventionName(HeightConvention convention) {
    switch (convention) {
        case HeightConvention::automatic: return "auto";
        case HeightConvention::belowIsocenter: return "below-isocenter";
        case HeightConvention::aboveFloor: return "above-floor";
        case HeightConvention::fixed: return "fixed";
    }
    return "";
}

const char* orientationName(PatientOrientation orientation) {
    switch (orientation) {
        case PatientOrientation::headFirstSupine: return "head-first-supine";
        case PatientOrientation::feetFirstSupine: return "feet-first-supine";
        case PatientOrientation::headFirstProne: return "head-first-prone";
        case PatientOrientation::feetFirstProne: return "feet-first-prone";
    }
    return "";
}

// Inverts orientationName by scanning the four orientations; the match is exact and
// case-sensitive, and any other name gives nullopt.
std::optional<PatientOrientation> orientationFromName(std::string_view name) {
    for (PatientOrientation o : {PatientOrientation::headFirstSupine, PatientOrientation::feetFirstSupine,
                                 PatientOrientation::headFirstProne, PatientOrientation::feetFirstProne}) {
        if (name == orientationName(o)) return o;
    }
    return std::nullopt;
}

// Validates the keys of each table before reading its values, so a misspelt key is reported even
// when its table's other values are fine; a TOML syntax error becomes an InputError with the
// parser's line and an empty key.
DeviceSettings parseDeviceSettings(std::string_view text, const std::string& fileName) {
    const Reader reader(fileName);
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        throw InputError(fileName, static_cast<int>(error.source().begin.line), "",
                         std::string("not valid TOML: ") + std::string(error.description()));
    }
    reader.requireKnownKeys(root, "",
                            {"name", "tube", "table", "support", "patient", "geometry", "dose", "run", "map",
                             "sensitivity"});
    // Starts from the defaults in DeviceSettings; each reader call below overwrites a field only
    // when its key is present and valid.
    DeviceSettings s;
    reader.text(&root, "", "name", s.name);

    const toml::table* tube = reader.table(root, "tube");
    if (tube) reader.requireKnownKeys(*tube, "tube", {"inherent_filtration_mm_al", "anode_angle_deg"});
    reader.number(tube, "tube", "inherent_filtration_mm_al", s.inherentFiltrationMmAl, between(0, 20));
    reader.number(tube, "tube", "anode_angle_deg", s.anodeAngleDeg, between(6, 25));

    const toml::table* table = reader.table(root, "table");
    if (table) {
        reader.requireKnownKeys(*table, "table",
                                {"height_convention", "height_offset_cm", "isocenter_height_cm",
                                 "top_below_isocenter_cm", "longitudinal_direction", "lateral_direction"});
    }
    if (const toml::node* node = reader.node(table, "height_convention")) {
        std::string name;
        // text() refuses a value that is not a string before the name is compared.
        reader.text(table, "table", "height_convention", name);
        bool known = false;
        for (HeightConvention c : {HeightConvention::automatic, HeightConvention::belowIsocenter,
                                   HeightConvention::aboveFloor, HeightConvention::fixed}) {
            // The comma expression sets the convention and marks the name as known in one
            // statement.
            if (name == conventionName(c)) s.heightConvention = c, known = true;
        }
        if (!known) {
            reader.refuse(*node, "table.height_convention",
                          "must be \"auto\", \"below-isocenter\", \"above-floor\" or \"fixed\"");
        }
    }
    reader.number(table, "table", "height_offset_cm", s.heightOffsetCm, between(-100, 100));
    reader.number(table, "table", "isocenter_height_cm", s.isocenterHeightCm, between(30, 250));
    reader.number(table, "table", "top_below_isocenter_cm", s.topBelowIsocenterCm, between(0, 100));
    reader.direction(table, "table", "longitudinal_direction", s.longitudinalDirection);
    reader.direction(table, "table", "lateral_direction", s.lateralDirection);

    const toml::table* support = reader.table(root, "support");
    if (support) reader.requireKnownKeys(*support, "support", {"model", "water_equivalent_cm", "mattress_cm"});
    if (const toml::node* node = reader.node(support, "model")) {
        reader.text(support, "support", "model", s.supportModel);
        if (s.supportModel != "water") {
            reader.refuse(*node, "support.model",
                          "the only support model is \"water\" (a water-equivalent couch in contact with the skin)");
        }
    }
    reader.number(support, "support", "water_equivalent_cm", s.supportWaterEquivalentCm, between(0, 10));
    reader.number(support, "support", "mattress_cm", s.mattressCm, between(0, 20));

    const toml::table* patient = reader.table(root, "patient");
    if (patient) reader.requireKnownKeys(*patient, "patient", {"orientation"});
    if (const toml::node* node = reader.node(patient, "orientation")) {
        std::string name;
        reader.text(patient, "patient", "orientation", name);
        const auto orientation = orientationFromName(name);
        if (!orientation) {
            reader.refuse(*node, "patient.orientation",
                          "must be \"head-first-supine\", \"feet-first-supine\", \"head-first-prone\" or "
                          "\"feet-first-prone\"");
        }
        // refuse never returns, so this dereference is reached only when the name matched one of
        // the four orientations.
        s.orientation = *orientation;
    }

    const toml::table* geometry = reader.table(root, "geometry");
    if (geometry) {
        reader.requireKnownKeys(*geometry, "geometry",
                                {"source_isocenter_cm", "source_detector_cm", "field_at_detector_cm",
                                 "reference_point_from_isocenter_cm", "max_incidence_deg", "minimum_field_cm"});
    }
    // These three stay nullopt when absent; event planning then depends on the report for the
    // distances and the field.
    reader.optionalNumber(geometry, "geometry", "source_isocenter_cm", s.sourceIsocenterCm, between(20, 300));
    reader.optionalNumber(geometry, "geometry", "source_detector_cm", s.sourceDetectorCm, between(20, 300));
    reader.optionalNumber(geometry, "geometry", "field_at_detector_cm", s.fieldAtDetectorCm, between(1, 60));
    reader.number(geometry, "geometry", "reference_point_from_isocenter_cm", s.referencePointFromIsocenterCm,
                  between(0, 100));
    reader.number(geometry, "geometry", "max_incidence_deg", s.maxIncidenceDeg, between(0, 80));
    reader.number(geometry, "geometry", "minimum_field_cm", s.minimumFieldCm, between(0, 20));

    const toml::table* dose = reader.table(root, "dose");
    if (dose) reader.requireKnownKeys(*dose, "dose", {"reference_air_kerma_factor"});
    reader.number(dose, "dose", "reference_air_kerma_factor", s.referenceAirKermaFactor, between(0.1, 10));

    const toml::table* run = reader.table(root, "run");
    if (run) reader.requireKnownKeys(*run, "run", {"histories", "layer_cm", "threads"});
    // Goes through a double so the shared number reader applies. The check requires a whole number
    // from 1e4 to 1e12, well within the range where doubles hold integers exactly, so the cast
    // back loses nothing.
    double histories = static_cast<double>(s.histories);
    reader.number(run, "run", "histories", histories, [](double v) {
        return v == std::floor(v) && v >= 1e4 && v <= 1e12 ? "" : "must be a whole number from 1e4 to 1e12";
    });
    s.histories = static_cast<std::int64_t>(histories);
    reader.number(run, "run", "layer_cm", s.layerCm, between(0.001, 0.2));
    // 0 is allowed here alongside counts up to 4096; the check also requires a whole number.
    double threads = s.threads;
    reader.number(run, "run", "threads", threads,
                  [](double v) { return v == std::floor(v) && v >= 0 && v <= 4096 ? "" : "must be 0 ... 4096"; });
    s.threads = static_cast<int>(threads);

    const toml::table* map = reader.table(root, "map");
    if (map) {
        reader.requireKnownKeys(*map, "map", {"bin_cm", "length_cm", "width_cm", "centre_head_cm", "centre_left_cm"});
    }
    reader.number(map, "map", "bin_cm", s.binCm, between(0.05, 2));
    reader.number(map, "map", "length_cm", s.lengthCm, between(5, 200));
    reader.number(map, "map", "width_cm", s.widthCm, between(5, 200));
    reader.optionalNumber(map, "map", "centre_head_cm", s.centreHeadCm, between(-1000, 1000));
    reader.optionalNumber(map, "map", "centre_left_cm", s.centreLeftCm, between(-1000, 1000));
    // The bin count uses the values now in `s`, defaults included, but is checked only when [map]
    // is present. The defaults give ceil(60/0.2) * ceil(40/0.2) = 300 * 200 = 60000 bins, while
    // bin 0.05 over 200 x 200 cm gives 4000 * 4000 = 16 million and is refused.
    if (map) {
        const double cells = std::ceil(s.lengthCm / s.binCm) * std::ceil(s.widthCm / s.binCm);
        if (cells > 4e6) {
            const toml::node* at = map->get("bin_cm");
            // The error points at bin_cm when it is present and otherwise at the [map] table
            // itself.
            reader.refuse(at ? *at : static_cast<const toml::node&>(*map), "map.bin_cm",
                          "the map would have more than 4 million bins");
        }
    }

    const toml::table* sensitivity = reader.table(root, "sensitivity");
    if (sensitivity) {
        reader.requireKnownKeys(*sensitivity, "sensitivity",
                                {"table_height_cm", "inherent_filtration_mm_al", "support_water_equivalent_cm"});
    }
    // These are the amounts by which the sensitivity run moves each quantity, with their own
    // narrower ranges.
    reader.number(sensitivity, "sensitivity", "table_height_cm", s.sensitivityTableHeightCm, between(0, 20));
    reader.number(sensitivity, "sensitivity", "inherent_filtration_mm_al", s.sensitivityInherentFiltrationMmAl,
                  between(0, 10));
    reader.number(sensitivity, "sensitivity", "support_water_equivalent_cm", s.sensitivitySupportCm, between(0, 5));
    return s;
}

}  // namespace velmora::rdsr
