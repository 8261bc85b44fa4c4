// Reading the sweep file with toml++ and checking every value on its own.
#include "tools/sweep/sweep_file.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <set>

#include <toml++/toml.h>

#include "formats/input_error.h"
#include "tools/xtubex/beam_input.h"

namespace velmora::sweep {

std::string numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

namespace {

int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The value as the file wrote it, for messages.
std::string valueText(const toml::node& node) {
    if (const auto* s = node.as_string()) return "\"" + s->get() + "\"";
    if (const auto* i = node.as_integer()) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point()) return numberText(f->get());
    if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
    if (const auto* a = node.as_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < a->size(); ++i) text += (i ? ", " : "") + valueText(*a->get(i));
        return text + "]";
    }
    if (node.is_table()) return "{...}";
    return "?";
}

class Reader {
public:
    explicit Reader(std::string fileName) : fileName_(std::move(fileName)) {}

    [[noreturn]] void refuse(int line, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, line, key, reason);
    }
    [[noreturn]] void refuse(const toml::node& node, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, lineOf(node), key + " = " + valueText(node), reason);
    }

    // Every key of `table` must be one of `allowed`.
    void requireKnownKeys(const toml::table& table, const std::string& prefix,
                          std::initializer_list<const char*> allowed) const {
        for (auto&& [key, node] : table) {
            bool known = false;
            for (const char* name : allowed) known = known || key.str() == name;
            if (!known) {
                std::string list;
                for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
                const std::string what = prefix.empty() ? "the sweep file" : "the [" + prefix + "] table";
                refuse(lineOf(node), prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str()),
                       "unknown key (" + what + " takes " + list + ")");
            }
        }
    }

    const toml::table& requireTable(const toml::table& root, const char* name) const {
        const toml::node* node = root.get(name);
        if (!node) refuse(0, std::string("[") + name + "]", "missing table");
        if (!node->is_table()) refuse(*node, name, "must be a table ([" + std::string(name) + "])");
        return *node->as_table();
    }

    static std::optional<double> numberOf(const toml::node& node) {
        if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
        if (const auto* f = node.as_floating_point()) return f->get();
        return std::nullopt;
    }

    // An axis: a number or a non-empty list of distinct numbers, each passing `check`
    // (which returns the reason for refusing it, or nothing).
    Axis axis(const toml::table& table, const std::string& prefix, const char* name, std::optional<double> fallback,
              const std::function<std::string(double)>& check) const {
        Axis axis;
        axis.key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (!node) {
            if (!fallback) refuse(table.source().begin.line, axis.key, "missing key");
            axis.values = {*fallback};
            axis.lines = {0};
            return axis;
        }
        axis.line = lineOf(*node);
        auto take = [&](const toml::node& item) {
            const std::optional<double> value = numberOf(item);
            if (!value) refuse(item, axis.key, "must be a number or a list of numbers");
            if (!std::isfinite(*value)) refuse(item, axis.key, "must be a finite number");
            if (const std::string reason = check(*value); !reason.empty()) refuse(item, axis.key, reason);
            for (double seen : axis.values) {
                if (seen == *value) refuse(item, axis.key, "repeated in its axis");
            }
            axis.values.push_back(*value);
            axis.lines.push_back(lineOf(item));
        };
        if (const auto* array = node->as_array()) {
            if (array->empty()) refuse(*node, axis.key, "an axis needs at least one value");
            for (const toml::node& item : *array) take(item);
        } else {
            take(*node);
        }
        return axis;
    }

    // A whole, positive count; TOML floats such as 2e7 are accepted when whole.
    std::int64_t count(const toml::node& node, const std::string& key, std::int64_t minimum) const {
        const std::optional<double> value = numberOf(node);
        if (!value || !std::isfinite(*value) || *value != std::floor(*value)) {
            refuse(node, key, "must be a whole number");
        }
        if (*value < static_cast<double>(minimum)) refuse(node, key, "must be at least " + std::to_string(minimum));
        if (*value > 1e15) refuse(node, key, "must be at most 1e15");
        return static_cast<std::int64_t>(*value);
    }

private:
    std::string fileName_;
};

std::string xtubexCheck(xtubex::BeamField field, double value) { return xtubex::rangeMessage(field, value); }

std::string positive(double value) { return value > 0 ? "" : "must be positive"; }
std::string notNegative(double value) { return value >= 0 ? "" : "must not be negative"; }

}  // namespace

SweepFile parseSweepFile(std::string_view text, const std::string& fileName) {
    const Reader reader(fileName);
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        throw InputError(fileName, static_cast<int>(error.source().begin.line), "",
                         "not a valid TOML file: " + std::string(error.description()));
    }
    reader.requireKnownKeys(root, "", {"name", "beam", "geometry", "run"});

    SweepFile file;
    const toml::node* name = root.get("name");
    if (!name) reader.refuse(0, "name", "missing key (the sweep's name, used as device_model)");
    if (!name->is_string() || name->as_string()->get().empty()) {
        reader.refuse(*name, "name", "must be a non-empty text");
    }
    file.name = name->as_string()->get();
    for (const char c : file.name) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            reader.refuse(*name, "name", "must not contain commas, quotes or line breaks (it is a CSV field)");
        }
    }

    using xtubex::BeamField;
    const toml::table& beam = reader.requireTable(root, "beam");
    reader.requireKnownKeys(beam, "beam", {"kv", "added_al_mm", "added_cu_mm", "anode_angle_deg", "ripple_percent"});
    file.kv = reader.axis(beam, "beam", "kv", std::nullopt,
                          [](double v) { return xtubexCheck(BeamField::TubeVoltage, v); });
    file.addedAlMm = reader.axis(beam, "beam", "added_al_mm", std::nullopt,
                                 [](double v) { return xtubexCheck(BeamField::Aluminium, v); });
    file.addedCuMm = reader.axis(beam, "beam", "added_cu_mm", 0.0,
                                 [](double v) { return xtubexCheck(BeamField::Copper, v); });
    file.anodeAngleDeg = reader.axis(beam, "beam", "anode_angle_deg", 12.0,
                                     [](double v) { return xtubexCheck(BeamField::AnodeAngle, v); });
    file.ripplePercent = reader.axis(beam, "beam", "ripple_percent", 0.0,
                                     [](double v) { return xtubexCheck(BeamField::Ripple, v); });

    const toml::table& geometry = reader.requireTable(root, "geometry");
    reader.requireKnownKeys(geometry, "geometry",
                            {"fid_cm", "fsd_cm", "field_side_cm", "field_side_at_surface_cm", "incidence_deg",
                             "couch_cm"});
    file.fidCm = reader.axis(geometry, "geometry", "fid_cm", std::nullopt, positive);
    file.fsdCm = reader.axis(geometry, "geometry", "fsd_cm", std::nullopt, positive);
    const bool atFid = geometry.contains("field_side_cm");
    const bool atSurface = geometry.contains("field_side_at_surface_cm");
    if (atFid && atSurface) {
        reader.refuse(lineOf(*geometry.get("field_side_at_surface_cm")), "geometry.field_side_at_surface_cm",
                      "give the field side either at the FID (field_side_cm) or at the surface, not both");
    }
    if (!atFid && !atSurface) {
        reader.refuse(geometry.source().begin.line, "geometry.field_side_cm",
                      "missing key (or field_side_at_surface_cm)");
    }
    file.fieldAtSurface = atSurface;
    file.fieldSideCm = reader.axis(geometry, "geometry", atSurface ? "field_side_at_surface_cm" : "field_side_cm",
                                   std::nullopt, positive);
    file.incidenceDeg = reader.axis(geometry, "geometry", "incidence_deg", 0.0, [](double v) {
        return std::fabs(v) < 90 ? std::string() : std::string("must lie between -90 and 90 degrees");
    });
    file.couchCm = reader.axis(geometry, "geometry", "couch_cm", 0.0, notNegative);

    const toml::table& run = reader.requireTable(root, "run");
    reader.requireKnownKeys(run, "run",
                            {"estimator", "histories", "target_relative_se", "max_histories", "round_histories",
                             "threads", "surface_layer_cm"});
    RunSettings& settings = file.run;
    if (const toml::node* node = run.get("estimator")) {
        const auto* text = node->as_string();
        const std::optional<Estimator> estimator = text ? estimatorFromName(text->get()) : std::nullopt;
        if (!estimator) reader.refuse(*node, "run.estimator", "must be \"track-length\" or \"analog\"");
        settings.estimator = *estimator;
    }
    const toml::node* histories = run.get("histories");
    const toml::node* target = run.get("target_relative_se");
    const toml::node* maximum = run.get("max_histories");
    const toml::node* round = run.get("round_histories");
    if (histories && target) {
        reader.refuse(*target, "run.target_relative_se", "give either histories or target_relative_se, not both");
    }
    if (!histories && !target) {
        reader.refuse(run.source().begin.line, "run.histories", "missing key (or target_relative_se)");
    }
    if (histories) {
        if (maximum) reader.refuse(*maximum, "run.max_histories", "only with target_relative_se");
        if (round) reader.refuse(*round, "run.round_histories", "only with target_relative_se");
        settings.histories = reader.count(*histories, "run.histories", kMinimumRoundHistories);
        settings.roundHistories = *settings.histories;
    } else {
        const std::optional<double> value = Reader::numberOf(*target);
        if (!value || !(*value > 0 && *value < 1)) {
            reader.refuse(*target, "run.target_relative_se", "must be a number between 0 and 1 (e.g. 0.005)");
        }
        settings.targetRelativeSe = *value;
        if (!maximum) reader.refuse(target->source().begin.line, "run.max_histories", "missing key (the cap of the target)");
        settings.roundHistories = round ? reader.count(*round, "run.round_histories", kMinimumRoundHistories)
                                        : kDefaultRoundHistories;
        settings.maxHistories = reader.count(*maximum, "run.max_histories", kMinimumRoundHistories);
        if (*settings.maxHistories < settings.roundHistories) {
            reader.refuse(*maximum, "run.max_histories",
                          "must be at least round_histories (" + std::to_string(settings.roundHistories) + ")");
        }
        // Rounds are numbered below 2^24 in the engine's stream seeds.
        if (*settings.maxHistories / settings.roundHistories >= (std::int64_t{1} << 24)) {
            reader.refuse(*maximum, "run.max_histories", "allows more than 2^24 rounds; raise round_histories");
        }
    }
    if (const toml::node* node = run.get("threads")) {
        const std::optional<double> value = Reader::numberOf(*node);
        if (!value || *value != std::floor(*value) || *value < 0 || *value > 4096) {
            reader.refuse(*node, "run.threads", "must be a whole number from 0 (all cores) to 4096");
        }
        settings.threads = static_cast<int>(*value);
    }
    if (const toml::node* node = run.get("surface_layer_cm")) {
        const std::optional<double> value = Reader::numberOf(*node);
        if (!value || !(*value > 0 && *value <= kEngineLayerCm + 1e-9)) {
            reader.refuse(*node, "run.surface_layer_cm", "must be above 0 and at most 0.2 cm");
        }
        settings.surfaceLayerCm = *value;
    }
    return file;
}

}  // namespace velmora::sweep
