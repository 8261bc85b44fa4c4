/*
 * Turns parsed TOML values back into text for error messages, and turns a parse failure or an
 * unexpected key into an InputError that names the file and the line. valueText recurses through
 * arrays and inline tables, so a nested value is shown in TOML form. requireKnownKeys checks every
 * key of a table against an allowed list and refuses the first one that is not on it, through
 * TableReader::refuse.
 */
#include "engine/materials/toml_reading.h"

#include <charconv>
#include <cmath>

namespace velmora::toml_reading {

namespace {
// Gives the shortest text that reads back as the same double (std::to_chars without a precision),
// so 0.1 prints as "0.1", not "0.100000"; if the buffer is too small it yields "?".
std::string shortest(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}
}  // namespace

std::string valueText(const toml::node& node) {
    if (const auto* s = node.as_string()) return "\"" + s->get() + "\"";
    if (const auto* i = node.as_integer()) return std::to_string(i->get());
    if (const auto* f = node.as_floating_point()) return shortest(f->get());
    if (const auto* b = node.as_boolean()) return b->get() ? "true" : "false";
    if (const auto* a = node.as_array()) {
        std::string text = "[";
        for (std::size_t i = 0; i < a->size(); ++i) text += (i ? ", " : "") + valueText(*a->get(i));
        return text + "]";
    }
    if (const auto* t = node.as_table()) {
        std::string text = "{";
        bool first = true;
        for (auto&& [key, value] : *t) {
            text += (first ? " " : ", ") + std::string(key.str()) + " = " + valueText(value);
            first = false;
        }
        // An empty table prints as "{}" and a filled one as "{ a = 1, b = 2 }", with spaces inside
        // the braces only when there is content.
        return text + (first ? "}" : " }");
    }
    return "?";
}

void TableReader::requireKnownKeys(const toml::table& table, const std::string& prefix, const std::string& what,
                                   std::initializer_list<const char*> allowed) const {
    for (auto&& [key, node] : table) {
        bool known = false;
        // key.str() is a string_view, so == against a const char* compares characters, not
        // pointers.
        for (const char* name : allowed) known = known || key.str() == name;
        if (known) continue;
        std::string list;
        for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
        // Nested keys are reported by dotted path: prefix "phantom" with key "size" gives
        // "phantom.size".
        const std::string name = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
        refuse(node, name, "unknown key (" + what + " takes " + list + ")");
    }
}

toml::table parseToml(std::string_view text, const std::string& fileName) {
    try {
        return toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        // toml++ reports where the parse failed; its line goes into the message with an empty key,
        // since no key is known at that point.
        throw InputError(fileName, static_cast<int>(error.source().begin.line), "",
                         "not a valid TOML file: " + std::string(error.description()));
    }
}

}  // namespace velmora::toml_reading
