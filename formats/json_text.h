// A small writer of JSON objects, for the descriptions that travel inside
// exported files: keys keep the order in which they are added.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// `text` as a JSON string literal (quotes included). The text is UTF-8; a byte
// sequence that is not valid UTF-8 becomes U+FFFD, so the result always is.
std::string jsonString(std::string_view text);

// The shortest decimal that reads back as the same double (or float); values
// that are not finite have no JSON form and are written as null.
std::string jsonNumber(double value);
std::string jsonNumber(float value);

class JsonObject {
public:
    // Each adds `key` at the end, or replaces its value where it stands.
    JsonObject& addString(const std::string& key, std::string_view value);
    JsonObject& addNumber(const std::string& key, double value);
    JsonObject& addNumber(const std::string& key, float value);
    JsonObject& addInteger(const std::string& key, std::int64_t value);
    JsonObject& addBool(const std::string& key, bool value);
    JsonObject& addNull(const std::string& key);
    JsonObject& addObject(const std::string& key, const JsonObject& value);
    JsonObject& addStrings(const std::string& key, std::span<const std::string> values);
    JsonObject& addNumbers(const std::string& key, std::span<const double> values);

    bool has(const std::string& key) const;
    bool empty() const { return fields_.empty(); }

    // Pretty-printed with `indent` blanks per level, or on one line with 0.
    std::string text(int indent = 2) const;

private:
    JsonObject& set(const std::string& key, std::string encodedValue, const JsonObject* nested = nullptr);
    void write(std::string& out, int indent, int depth) const;

    struct Field {
        std::string key;
        std::string value;               // encoded JSON, when not an object
        std::vector<JsonObject> object;  // one element for a nested object
    };
    std::vector<Field> fields_;
};

// Unicode code points of UTF-8 text; an invalid sequence gives U+FFFD.
std::vector<char32_t> utf8CodePoints(std::string_view text);

}  // namespace velmora
