// Small helpers for reading TOML tables with messages that name the file, the
// line, the key with its value, and the reason.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include <toml++/toml.h>

#include "formats/input_error.h"

namespace velmora::toml_reading {

inline int lineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The value as the file wrote it, for messages.
std::string valueText(const toml::node& node);

class TableReader {
public:
    explicit TableReader(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& fileName() const { return fileName_; }

    [[noreturn]] void refuse(int line, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, line, key, reason);
    }
    [[noreturn]] void refuse(const toml::node& node, const std::string& key, const std::string& reason) const {
        throw InputError(fileName_, lineOf(node), key + " = " + valueText(node), reason);
    }

    // Every key of `table` must be one of `allowed`; `what` names the table ("the [phantom] table").
    void requireKnownKeys(const toml::table& table, const std::string& prefix, const std::string& what,
                          std::initializer_list<const char*> allowed) const;

    // A number (integer or float) that passes `check` (the reason to refuse it, or empty).
    template <class Check>
    double number(const toml::node& node, const std::string& key, Check check) const {
        std::optional<double> value;
        if (const auto* i = node.as_integer()) value = static_cast<double>(i->get());
        if (const auto* f = node.as_floating_point()) value = f->get();
        if (!value) refuse(node, key, "must be a number");
        if (!std::isfinite(*value)) refuse(node, key, "must be a finite number");
        if (const std::string reason = check(*value); !reason.empty()) refuse(node, key, reason);
        return *value;
    }

    const std::string& text(const toml::node& node, const std::string& key) const {
        const auto* value = node.as_string();
        if (!value) refuse(node, key, "must be a text in quotes");
        return value->get();
    }

private:
    std::string fileName_;
};

// Parses TOML text; a syntax error becomes an InputError with its line.
toml::table parseToml(std::string_view text, const std::string& fileName);

}  // namespace velmora::toml_reading
