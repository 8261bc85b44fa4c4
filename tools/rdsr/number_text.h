// Numbers in texts and messages with "." whatever the locale: the program's
// Qt application takes the user's locale, in which printf would write "0,5".
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace velmora::rdsr {

// Shortest form to `digits` significant digits, as printf's %.<digits>g.
inline std::string generalText(double value, int digits = 6) {
    if (!std::isfinite(value)) return value != value ? "nan" : value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// Fixed point with `decimals` decimals, as printf's %.<decimals>f.
inline std::string fixedText(double value, int decimals) {
    if (!std::isfinite(value)) return generalText(value);
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace velmora::rdsr
