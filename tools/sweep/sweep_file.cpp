// Reading the sweep file with toml++ and checking every value on its own.
#include "tools/sweep/sweep_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>

#include <toml++/toml.h>

#include "engine/geometry/geometry_file.h"
#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"
#include "tools/xtubex/beam_input.h"

namespace velmora::sweep {

std::string numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string printableText(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    char escape[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Past the end, next is 0, so a lone 0xC2 as the last byte fails the range test and is
        // copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            printable += escape;
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0080 ... U+009F, among them the one-character escape U+009B.
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            printable += escape;
            // The continuation byte has already been written as part of the escape, so it is
            // skipped here.
            ++i;
        } else {
            printable += static_cast<char>(c);
        }
    }
    return printable;
}

namespace {

// toml++ bounds the nesting of arrays and inline tables (TOML_MAX_NESTED_VALUES)
// but not the parts of a dotted key or of a table header: "a.a.a ... = 1" with
// 40,000 parts makes 40,000 nested tables, which the parser and the tables'
// destructors walk by recursion until the stack overflows. So the text is
// scanned before it is parsed: outside strings and comments, the brackets and
// braces still open plus the dots since the last separator (a dotted key's
// parts, a number's decimal point) must stay within kMaxNesting.
void checkNesting(std::string_view text, const std::string& fileName) {
    // Lookahead through at() yields '\0' past the end, so the triple-quote and escape tests near
    // the end of the text never index outside it.
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    // line is used only for the error message. open counts brackets and braces not yet closed, and
    // dots counts dots since the last newline, bracket, '=' or ','.
    int line = 1, open = 0, dots = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Both basic (") and literal (') strings are skipped, so dots, brackets or '#' inside them
        // are never counted.
        if (c == '"' || c == '\'') {
            // A string: skipped whole. One on one line ends at the line's end at
            // the latest (the parser then tells what is wrong).
            const bool triple = at(i + 1) == c && at(i + 2) == c;
            // For """ or ''' the three opening quotes are consumed, and the string then ends only
            // at three matching quotes.
            i += triple ? 3 : 1;
            while (i < text.size()) {
                const char d = text[i];
                // The single-line string stops before the newline without consuming it, so the
                // outer loop still counts the line and resets dots.
                if (d == '\n' && !triple) break;
                // Only basic strings have escapes. Stepping over two characters keeps an escaped
                // \" from ending the string.
                if (d == '\\' && c == '"') {
                    // A backslash before a newline is not allowed in a single-line string. The
                    // scan stops there and leaves the newline to the outer loop, and the parser
                    // reports the error.
                    if (at(i + 1) == '\n' && !triple) break;
                    // In a multi-line basic string, a line-ending backslash still ends a line, so
                    // the line count stays right.
                    if (at(i + 1) == '\n') ++line;
                    i += 2;
                    continue;
                }
                if (d == '\n') ++line;
                // A single-quoted string closes on one matching quote, a triple-quoted one only on
                // three in a row.
                if (d == c && (!triple || (at(i + 1) == c && at(i + 2) == c))) {
                    i += triple ? 3 : 1;
                    // A multi-line string may end in one or two quotes of its own.
                    for (int extra = 0; triple && extra < 2 && at(i) == c; ++extra) ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        switch (c) {
            // This stops on the character before the newline, so the increment at the loop's end
            // lands on the '\n', which then counts the line and resets dots.
            case '#':
                while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
                break;
            case '\n':
                ++line;
                // Each line starts a new key, so dots from the previous line's key or number must
                // not carry over.
                dots = 0;
                break;
            case '[':
            case '{':
                ++open;
                dots = 0;
                break;
            case ']':
            case '}':
                // The count is clamped at zero, so a stray closer cannot make later nesting look
                // shallower. Unbalanced text is left for the parser to report.
                open = std::max(0, open - 1);
                dots = 0;
                break;
            // '=' ends a key and ',' ends an element, so neither the key's parts nor an earlier
            // number's decimal point add to what follows. In "a.b.c = 1.5", dots reaches 2, drops
            // to 0 at '=', then reaches 1.
            case '=':
            case ',':
                dots = 0;
                break;
            case '.':
                ++dots;
                break;
            default:
                break;
        }
        // The check runs after every character, so an over-deep file is refused at the first line
        // where the depth exceeds the limit, before toml++ ever sees it.
        if (open + dots > kMaxNesting) {
            throw InputError(fileName, line, "",
                             "keys, tables and lists nest deeper than " + std::to_string(kMaxNesting) +
                                 " levels here (a sweep file needs 2); the file is not read further");
        }
        ++i;
    }
}

// toml++ counts source lines from 1. Messages in this file use 0 where there is no node to point
// at.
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

// Every refuse() throws InputError and never returns. So code after a failed test, such as the
// dereference after a null check, runs only when the test passed.
class Reader {
public:
    explicit Reader(std::string fileName) : fileName_(std::move(fileName)) {}

    // Keys and texts come from the file: they are shown with their control characters escaped.
    [[noreturn]] void refuse(int line, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, line, printableText(key), printableText(reason));
    }
    [[noreturn]] void refuse(const toml::node& node, const std::string& key, const std::string& reason) const {
        // The key is shown together with the value as written, e.g. "beam.kv = 200", at the line
        // of that value.
        refuse(lineOf(node), key + " = " + valueText(node), reason);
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

    // Integers are widened to double, so integer and float spellings of the same number (1 and
    // 1.0) compare equal later. Integers beyond 2^53 are rounded.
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
            // There is no node for a missing key, so the enclosing table's line is reported
            // instead.
            if (!fallback) refuse(table.source().begin.line, axis.key, "missing key");
            axis.values = {*fallback};
            axis.lines = {0};
            return axis;
        }
        axis.line = lineOf(*node);
        std::set<double> seen;
        auto take = [&](const toml::node& item) {
            const std::optional<double> value = numberOf(item);
            if (!value) refuse(item, axis.key, "must be a number or a list of numbers");
            if (!std::isfinite(*value)) refuse(item, axis.key, "must be a finite number");
            if (const std::string reason = check(*value); !reason.empty()) refuse(item, axis.key, reason);
            // Values are compared as doubles, so writing 1 and 1.0 in one axis is refused as a
            // repeat.
            if (!seen.insert(*value == 0 ? 0.0 : *value).second) refuse(item, axis.key, "repeated in its axis");
            axis.values.push_back(*value);
            axis.lines.push_back(lineOf(item));
        };
        if (const auto* array = node->as_array()) {
            if (array->empty()) refuse(*node, axis.key, "an axis needs at least one value");
            // The length is capped before any item is read, so an oversized list is refused at
            // once, not after checking each element.
            if (array->size() > static_cast<std::size_t>(kMaxPoints)) {
                refuse(lineOf(*node), axis.key,
                       "holds " + std::to_string(array->size()) + " values, more than the " +
                           std::to_string(kMaxPoints) + " points a sweep may have");
            }
            for (const toml::node& item : *array) take(item);
        } else {
            take(*node);
        }
        return axis;
    }

    // A text axis: a text or a non-empty list of distinct texts, each passing
    // `check` (the reason for refusing it, or nothing).
    Axis textAxis(const toml::table& table, const std::string& prefix, const char* name, const std::string& fallback,
                  const std::function<std::string(const std::string&)>& check) const {
        Axis axis;
        axis.key = prefix + "." + name;
        const toml::node* node = table.get(name);
        if (!node) {
            axis.values = {0};
            axis.labels = {fallback};
            axis.lines = {0};
            return axis;
        }
        axis.line = lineOf(*node);
        auto take = [&](const toml::node& item) {
            const auto* text = item.as_string();
            if (!text) refuse(item, axis.key, "must be a text in quotes or a list of them");
            if (const std::string reason = check(text->get()); !reason.empty()) refuse(item, axis.key, reason);
            // Labels are compared exactly, byte for byte, so "Water" and "water" count as two
            // different labels.
            if (std::find(axis.labels.begin(), axis.labels.end(), text->get()) != axis.labels.end()) {
                refuse(item, axis.key, "repeated in its axis");
            }
            axis.values.push_back(static_cast<double>(axis.labels.size()));
            axis.labels.push_back(text->get());
            axis.lines.push_back(lineOf(item));
        };
        if (const auto* array = node->as_array()) {
            if (array->empty()) refuse(*node, axis.key, "an axis needs at least one value");
            if (array->size() > static_cast<std::size_t>(kMaxPoints)) {
                refuse(lineOf(*node), axis.key, "holds more values than the points a sweep may have");
            }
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

// An empty message from xtubex::rangeMessage means the value is accepted, which matches what the
// check parameter of axis() expects.
std::string xtubexCheck(xtubex::BeamField field, double value) { return xtubex::rangeMessage(field, value); }

// The engine holds its geometry in single precision: a value beyond it would
// reach the engine as an infinity or a zero.
std::string singlePrecision(double value) {
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        return "is beyond single precision, in which the engine holds its geometry";
    }
    if (value != 0 && std::fabs(value) < static_cast<double>(std::numeric_limits<float>::min())) {
        return "is too small for single precision, in which the engine holds its geometry";
    }
    return "";
}
// The sign test comes first, so 0 and negatives get "must be positive" rather than a precision
// message.
std::string positive(double value) { return value > 0 ? singlePrecision(value) : "must be positive"; }
std::string notNegative(double value) { return value >= 0 ? singlePrecision(value) : "must not be negative"; }

// This matches the same set of characters that printableText escapes, including the two-byte C1
// range.
bool isControlCharacter(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    return c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f);
}

// Refuses a grid of more than kMaxPoints points or kMaxBeams beams, naming the
// axes and their product. The product is formed in double, whose 53 bits hold
// it exactly up to far beyond the caps, so no count can wrap.
void checkGridSize(const SweepFile& file, const std::string& fileName) {
    const auto refuseAbove = [&](const std::vector<const Axis*>& axes, const char* what, std::int64_t cap) {
        double product = 1;
        std::string terms;
        const Axis* largest = axes.front();
        for (const Axis* axis : axes) {
            product *= static_cast<double>(axis->size());
            if (axis->size() > 1) {
                terms += (terms.empty() ? "" : " x ") + axis->key + " (" + std::to_string(axis->size()) + ")";
            }
            if (axis->size() > largest->size()) largest = axis;
        }
        // A grid whose axes all have one value has product 1 and returns here. So any axis
        // reported as largest was written in the file and has a real line.
        if (product <= static_cast<double>(cap)) return;
        char number[40];
        // Below 1e15 the product is printed as a whole count. Above that, three significant digits
        // keep the message short.
        std::snprintf(number, sizeof number, product < 1e15 ? "%.0f" : "%.3g", product);
        throw InputError(fileName, largest->line, "the grid",
                         terms + " = " + number + " " + what + ", more than the " + std::to_string(cap) +
                             " a sweep may have; split it into several sweeps");
    };
    std::vector<const Axis*> axes = {&file.kv, &file.addedAlMm, &file.addedCuMm, &file.anodeAngleDeg,
                                     &file.ripplePercent};
    refuseAbove(axes, "beams", kMaxBeams);
    axes.insert(axes.end(), {&file.fidCm, &file.fsdCm, &file.fieldSideCm, &file.incidenceDeg, &file.couchCm,
                             &file.support, &file.phantomMaterial, &file.phantomWidthCm, &file.phantomThicknessCm,
                             &file.doseTo});
    refuseAbove(axes, "points", kMaxPoints);
}

// The folder of the sweep file, for the geometry files it names.
std::string folderOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// [materials.NAME] tables: the user's own materials beside the library's.
void readMaterials(const Reader& reader, const toml::table& root, SweepFile& file, const std::string& fileName) {
    const toml::node* materials = root.get("materials");
    if (!materials) return;
    const auto* table = materials->as_table();
    if (!table) reader.refuse(*materials, "materials", "must be a table of materials ([materials.NAME])");
    for (auto&& [key, node] : *table) {
        const std::string name(key.str());
        const auto* definition = node.as_table();
        if (!definition) reader.refuse(node, "materials." + name, "a material is a table ([materials." + name + "])");
        Material material = materialFromTable(*definition, name, "materials." + name, fileName);
        if (file.materials.find(name)) {
            reader.refuse(lineOf(node), "materials." + name, "the library has a material of this name; choose another");
        }
        file.materials.add(std::move(material));
    }
}

// [supports]: each a list of layers, or the path of a geometry file whose
// [[support]] list it takes (with the materials that file defines).
void readSupportStacks(const Reader& reader, const toml::table& root, SweepFile& file, const std::string& fileName) {
    const toml::node* supports = root.get("supports");
    if (!supports) return;
    const auto* table = supports->as_table();
    if (!table) reader.refuse(*supports, "supports", "must be a table of named support stacks ([supports])");
    for (auto&& [key, node] : *table) {
        SupportStack stack;
        stack.name = std::string(key.str());
        stack.line = lineOf(node);
        const std::string prefix = "supports." + stack.name;
        // "none" is the support axis's fallback and its no-support value, so no stack may take
        // that name.
        if (stack.name == "none") reader.refuse(node, prefix, "\"none\" stands for no support; choose another name");
        if (!isMaterialName(stack.name)) {
            reader.refuse(node, prefix, "a stack's name takes letters, digits, '-' and '_' only");
        }
        if (const auto* path = node.as_string()) {
            const std::string relative = path->get();
            // Paths starting with '/' are used as they stand. Any other path is taken relative to
            // the sweep file's folder.
            const std::string full = !relative.empty() && relative.front() == '/' ? relative : folderOf(fileName) + relative;
            GeometryFile geometry;
            try {
                geometry = readGeometryFile(full);
            } catch (const InputError& error) {
                // The geometry file's own InputError message is kept inside this refusal, which
                // points at the [supports] entry.
                reader.refuse(node, prefix, std::string("the geometry file cannot be used: ") + error.what());
            }
            // New names are added. A name already known must agree in density and in the number of
            // composition entries, the only two properties compared here.
            for (const Material& material : geometry.materials.materials()) {
                const Material* known = file.materials.find(material.name);
                if (!known) {
                    file.materials.add(material);
                } else if (known->densityGPerCm3 != material.densityGPerCm3 ||
                           known->composition.size() != material.composition.size()) {
                    reader.refuse(node, prefix,
                                  "the geometry file defines the material \"" + material.name +
                                      "\" otherwise than this sweep or its other files");
                }
            }
            stack.layers = geometry.description.supports;
            // The path is kept as written, not resolved. The whole file's bytes are stored so that
            // sweepInputSha256 covers them.
            stack.geometryFile = relative;
            file.geometryFiles.emplace_back(relative, readWholeFile(full));
        } else if (const auto* layers = node.as_array()) {
            // Layers are numbered from 1 in keys, e.g. "supports.table[1]".
            int index = 1;
            for (const toml::node& layer : *layers) {
                // Layers may name library materials, [materials.NAME] ones, or materials merged
                // from geometry files of stacks read earlier.
                stack.layers.push_back(
                    supportLayerFromToml(layer, prefix + "[" + std::to_string(index++) + "]", file.materials, fileName));
            }
        } else {
            reader.refuse(node, prefix,
                          "a support stack is a list of layers, [{ material = \"...\", thickness_cm = ... }, ...], "
                          "or the path of a geometry file");
        }
        file.supportStacks.push_back(std::move(stack));
    }
}

// [phantom]: its keys as axes (a value or a list of values).
void readPhantom(const Reader& reader, const toml::table& root, SweepFile& file) {
    const toml::node* node = root.get("phantom");
    const toml::table empty;
    const toml::table* phantom = &empty;
    if (node) {
        phantom = node->as_table();
        if (!phantom) reader.refuse(*node, "phantom", "must be a table ([phantom])");
        reader.requireKnownKeys(*phantom, "phantom", {"material", "width_cm", "thickness_cm", "dose_to"});
    }
    file.phantomMaterial = reader.textAxis(*phantom, "phantom", "material", "water", [&](const std::string& name) {
        return file.materials.find(name) ? std::string()
                                         : "no such material (the library holds " + file.materials.nameList() +
                                               "; define others under [materials.NAME])";
    });
    file.phantomWidthCm = reader.axis(*phantom, "phantom", "width_cm", kDefaultPhantomWidthCm, [](double v) {
        return v > 0 && v <= 1000 ? std::string() : std::string("must lie above 0 and at most 1000 cm");
    });
    file.phantomThicknessCm = reader.axis(*phantom, "phantom", "thickness_cm", kDefaultPhantomThicknessCm, [](double v) {
        // The lower bound is kEngineLayerCm, given in the message as 0.2 cm, the thickness of the
        // scored layer.
        return v >= kEngineLayerCm && v <= 1000 ? std::string()
                                                : std::string("must lie from 0.2 cm (the scored layer) to 1000 cm");
    });
    file.doseTo = reader.textAxis(*phantom, "phantom", "dose_to", "medium", [](const std::string& name) {
        return doseToFromName(name) ? std::string() : std::string("must be \"medium\" or \"water\"");
    });
}

}  // namespace

// The steps run in a fixed order. The nesting scan comes before parsing. The material library is
// loaded before [materials], and [materials] and [supports] are read before the support and
// phantom axes, whose checks look names up in them. The grid check comes before [run], so an
// oversized grid is reported even when [run] is faulty.
SweepFile parseSweepFile(std::string_view text, const std::string& fileName) {
    const Reader reader(fileName);
    checkNesting(text, fileName);
    toml::table root;
    try {
        root = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        throw InputError(fileName, static_cast<int>(error.source().begin.line), "",
                         "not a valid TOML file: " + printableText(error.description()));
    }
    reader.requireKnownKeys(root, "", {"name", "beam", "geometry", "run", "supports", "phantom", "materials"});

    SweepFile file;
    const toml::node* name = root.get("name");
    if (!name) reader.refuse(0, "name", "missing key (the sweep's name, used as device_model)");
    if (!name->is_string() || name->as_string()->get().empty()) {
        reader.refuse(*name, "name", "must be a non-empty text");
    }
    file.name = name->as_string()->get();
    for (std::size_t i = 0; i < file.name.size(); ++i) {
        // Each byte is checked, including the C1 controls, because the name becomes a CSV field
        // and is printed on the console.
        if (file.name[i] == ',' || file.name[i] == '"' || isControlCharacter(file.name, i)) {
            reader.refuse(*name, "name",
                          "must not contain commas, quotes or control characters (it is a CSV field and is shown "
                          "on the console)");
        }
    }

    using xtubex::BeamField;
    const toml::table& beam = reader.requireTable(root, "beam");
    reader.requireKnownKeys(beam, "beam", {"kv", "added_al_mm", "added_cu_mm", "anode_angle_deg", "ripple_percent"});
    // kv and added_al_mm have no fallback and must be given. Copper, anode angle and ripple
    // default to 0, 12 and 0.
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
                             "couch_cm", "support"});
    file.fidCm = reader.axis(geometry, "geometry", "fid_cm", std::nullopt, positive);
    file.fsdCm = reader.axis(geometry, "geometry", "fsd_cm", std::nullopt, positive);
    // Exactly one of the two field-side keys must be present. fieldAtSurface records which one was
    // given, so the values can be interpreted the right way.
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
    // Strict inequality refuses ±90 degrees as well as anything beyond.
    file.incidenceDeg = reader.axis(geometry, "geometry", "incidence_deg", 0.0, [](double v) {
        return std::fabs(v) < 90 ? singlePrecision(v) : std::string("must lie between -90 and 90 degrees");
    });
    file.couchCm = reader.axis(geometry, "geometry", "couch_cm", 0.0, notNegative);

    file.materials = standardMaterialLibrary();
    readMaterials(reader, root, file, fileName);
    readSupportStacks(reader, root, file, fileName);
    file.supportAxisGiven = geometry.contains("support");
    file.support = reader.textAxis(geometry, "geometry", "support", "none", [&](const std::string& name) {
        if (name == "none") return std::string();
        for (const SupportStack& stack : file.supportStacks)
            if (stack.name == name) return std::string();
        std::string names = "none";
        for (const SupportStack& stack : file.supportStacks) names += ", " + stack.name;
        return "no such support stack ([supports] defines " + names + ")";
    });
    readPhantom(reader, root, file);
    // An empty [phantom] table also makes the sweep layered. Any non-zero couch value is then
    // refused at the line of that value.
    file.layered = file.supportAxisGiven || root.contains("phantom");
    if (file.layered) {
        for (std::size_t i = 0; i < file.couchCm.size(); ++i) {
            if (file.couchCm.values[i] != 0) {
                reader.refuse(file.couchCm.lines[i], "geometry.couch_cm = " + numberText(file.couchCm.values[i]),
                              "a sweep with support stacks or a [phantom] takes its patient support from "
                              "geometry.support; couch_cm (a water slab) must be 0 or left out");
            }
        }
    }
    checkGridSize(file, fileName);

    const toml::table& run = reader.requireTable(root, "run");
    reader.requireKnownKeys(run, "run",
                            {"estimator", "histories", "target_relative_se", "max_histories", "round_histories",
                             "threads", "surface_layer_cm"});
    RunSettings& settings = file.run;
    if (const toml::node* node = run.get("estimator")) {
        const auto* text = node->as_string();
        // A non-text estimator is refused with the same message as an unknown name.
        const std::optional<Estimator> estimator = text ? estimatorFromName(text->get()) : std::nullopt;
        if (!estimator) {
            reader.refuse(*node, "run.estimator", "must be \"next-event\", \"track-length\" or \"analog\"");
        }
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
        // With a fixed count, one round holds every history.
        settings.roundHistories = *settings.histories;
    } else {
        const std::optional<double> value = Reader::numberOf(*target);
        // The negated test also refuses NaN, which fails both comparisons.
        if (!value || !(*value > 0 && *value < 1)) {
            reader.refuse(*target, "run.target_relative_se", "must be a number between 0 and 1 (e.g. 0.005)");
        }
        settings.targetRelativeSe = *value;
        // There is no node for the missing cap, so the target's line is reported instead.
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
        // NaN fails the whole-number test and infinities fail the bounds, so only 0 to 4096 get
        // through to the cast.
        if (!value || *value != std::floor(*value) || *value < 0 || *value > 4096) {
            reader.refuse(*node, "run.threads", "must be a whole number from 0 (all cores) to 4096");
        }
        settings.threads = static_cast<int>(*value);
    }
    if (const toml::node* node = run.get("surface_layer_cm")) {
        const std::optional<double> value = Reader::numberOf(*node);
        // The 1e-9 margin lets 0.2 written in the file pass even if the stored value of
        // kEngineLayerCm is rounded slightly differently.
        if (!value || !(*value > 0 && *value <= kEngineLayerCm + 1e-9)) {
            reader.refuse(*node, "run.surface_layer_cm", "must be above 0 and at most 0.2 cm");
        }
        settings.surfaceLayerCm = *value;
    }
    // This runs after the estimator is known. Any "water" entry in dose_to is refused, even when
    // "medium" is also listed.
    if (settings.estimator == Estimator::analog) {
        for (std::size_t i = 0; i < file.doseTo.size(); ++i) {
            if (file.doseTo.labels[i] == "water") {
                reader.refuse(file.doseTo.lines[i], "phantom.dose_to = \"water\"",
                              "the analog tally scores the dose to the phantom's medium only; the dose to water needs "
                              "run.estimator = \"track-length\"");
            }
        }
    }
    return file;
}

// For numeric axes the value is formatted as a number; for text axes the label is returned. at
// indexes values or labels without a range check.
std::string Axis::text(int at) const {
    return labels.empty() ? numberText(values[static_cast<std::size_t>(at)]) : labels[static_cast<std::size_t>(at)];
}

// "none" can never name a stack, so it falls through to the shared empty list, meaning no layers.
const std::vector<SupportLayerDescription>& SweepFile::stack(int at) const {
    static const std::vector<SupportLayerDescription> none;
    const std::string& name = support.labels[static_cast<std::size_t>(at)];
    for (const SupportStack& s : supportStacks)
        if (s.name == name) return s.layers;
    return none;
}

// Without geometry files the hash is that of the sweep text alone. Otherwise each file is appended
// after a header line naming its path, in the order read, so editing a referenced geometry file
// changes the hash.
std::string sweepInputSha256(std::string_view text, const SweepFile& file) {
    if (file.geometryFiles.empty()) return sha256Hex(text);
    std::string all(text);
    for (const auto& [path, bytes] : file.geometryFiles) all += "\n# geometry file " + path + "\n" + bytes;
    return sha256Hex(all);
}

}  // namespace velmora::sweep
