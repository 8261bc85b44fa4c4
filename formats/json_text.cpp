/*
 * Turns text and numbers into JSON tokens and assembles them into objects whose keys keep their
 * insertion order. Strings are decoded by utf8CodePoints, which turns invalid sequences into
 * U+FFFD, and are then re-encoded with the needed escapes. Numbers take their shortest round-trip
 * form. JsonObject stores each field as already-encoded text, or as a copy of a nested object, and
 * renders the tree recursively only when text is called.
 */
#include "formats/json_text.h"

#include <charconv>
#include <cmath>

namespace velmora {

std::vector<char32_t> utf8CodePoints(std::string_view text) {
    std::vector<char32_t> points;
    // One slot per byte is enough, since each byte yields at most one code point.
    points.reserve(text.size());
    constexpr char32_t kReplacement = 0xFFFD;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t point = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            points.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, smallest = 0x10000;
        } else {
            points.push_back(kReplacement);
            ++i;
            continue;
        }
        // taken counts the bytes consumed. A sequence cut short stops at the first byte that is
        // not a continuation and leaves it to be read as a new lead, so a C3 byte followed by "("
        // gives U+FFFD and then "(".
        int taken = 1;
        while (taken < length && i + taken < text.size() &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
            ++taken;
        }
        // Cut-off sequences, overlong forms, surrogates and values past U+10FFFF are no characters.
        const bool valid = taken == length && point >= smallest && point <= 0x10FFFF &&
                           !(point >= 0xD800 && point <= 0xDFFF);
        // C0 80 decodes to 0, which is below the smallest two-byte value, so both bytes together
        // become one U+FFFD.
        points.push_back(valid ? point : kReplacement);
        i += static_cast<std::size_t>(taken);
    }
    return points;
}

namespace {

// Only jsonString calls this, with points from utf8CodePoints, which are all at most U+10FFFF, so
// four bytes always suffice.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// std::to_chars without a format gives the shortest text that reads back to the same value of that
// type, so 0.1f prints as "0.1" rather than its double expansion. 64 characters hold any double.
template <class Real>
std::string shortestNumber(Real value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char32_t point : utf8CodePoints(text)) {
        switch (point) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (point < 0x20) {
                    out += "\\u00";
                    out += kHex[point >> 4];
                    out += kHex[point & 15];
                } else {
                    appendUtf8(out, point);
                }
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(double value) { return shortestNumber(value); }
std::string jsonNumber(float value) { return shortestNumber(value); }

// A repeated key overwrites the old field where it stands, so the order is that of first
// insertion. A nested object is copied in, so later changes to the caller's object are not seen.
// An empty `object` vector marks a plain encoded value.
JsonObject& JsonObject::set(const std::string& key, std::string encodedValue, const JsonObject* nested) {
    Field field{key, std::move(encodedValue), {}};
    if (nested) field.object.push_back(*nested);
    for (Field& existing : fields_) {
        if (existing.key == key) {
            existing = std::move(field);
            return *this;
        }
    }
    fields_.push_back(std::move(field));
    return *this;
}

JsonObject& JsonObject::addString(const std::string& key, std::string_view value) {
    return set(key, jsonString(value));
}
JsonObject& JsonObject::addNumber(const std::string& key, double value) { return set(key, jsonNumber(value)); }
JsonObject& JsonObject::addNumber(const std::string& key, float value) { return set(key, jsonNumber(value)); }
JsonObject& JsonObject::addInteger(const std::string& key, std::int64_t value) {
    return set(key, std::to_string(value));
}
JsonObject& JsonObject::addBool(const std::string& key, bool value) { return set(key, value ? "true" : "false"); }
JsonObject& JsonObject::addNull(const std::string& key) { return set(key, "null"); }
JsonObject& JsonObject::addObject(const std::string& key, const JsonObject& value) { return set(key, {}, &value); }

JsonObject& JsonObject::addStrings(const std::string& key, std::span<const std::string> values) {
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i) list += (i ? ", " : "") + jsonString(values[i]);
    return set(key, list + "]");
}

JsonObject& JsonObject::addNumbers(const std::string& key, std::span<const double> values) {
    std::string list = "[";
    for (std::size_t i = 0; i < values.size(); ++i) list += (i ? ", " : "") + jsonNumber(values[i]);
    return set(key, list + "]");
}

bool JsonObject::has(const std::string& key) const {
    for (const Field& field : fields_)
        if (field.key == key) return true;
    return false;
}

// With indent 0, fields are separated by ", " on one line. Otherwise each field starts a new line
// indented by indent × (depth + 1) blanks, and the closing brace returns to depth. An empty object
// is "{}" whether nested or not.
void JsonObject::write(std::string& out, int indent, int depth) const {
    if (fields_.empty()) {
        out += "{}";
        return;
    }
    const auto newLine = [&](int level) {
        if (indent > 0) {
            out += '\n';
            out.append(static_cast<std::size_t>(indent * level), ' ');
        }
    };
    out += '{';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i > 0) out += indent > 0 ? "," : ", ";
        newLine(depth + 1);
        out += jsonString(fields_[i].key) + ": ";
        if (fields_[i].object.empty()) {
            out += fields_[i].value;
        } else {
            // A nested object recurses one level deeper, so its fields indent further and its
            // closing brace lines up with its key's line.
            fields_[i].object.front().write(out, indent, depth + 1);
        }
    }
    newLine(depth);
    out += '}';
}

std::string JsonObject::text(int indent) const {
    std::string out;
    write(out, indent, 0);
    return out;
}

}  // namespace velmora
