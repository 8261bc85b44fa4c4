// Unit spellings of the dose reports and their factors.
#include "tools/rdsr/report_units.h"

#include <string>

namespace velmora::rdsr {

namespace {

// The unit without the separators files put between its parts: "Gy.m2",
// "Gy*m^2" and "Gym2" all become "gym2"; "uA.s" becomes "uas". Case is kept
// for the prefixes that differ only in case (m, M) by lower-casing only letters
// after the first; "MGy" does not occur in dose reports.
std::string compact(std::string_view unit) {
    std::string out;
    for (char c : unit) {
        if (c == '.' || c == '*' || c == '^' || c == ' ' || c == '\xb7') continue;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// SI prefix of a dose: "Gy" 1, "mGy" 1e-3, "uGy" 1e-6, "dGy" 0.1, "cGy" 0.01.
std::optional<double> dosePrefix(std::string_view prefix) {
    if (prefix.empty()) return 1.0;
    if (prefix == "d") return 0.1;
    if (prefix == "c") return 0.01;
    if (prefix == "m") return 1e-3;
    if (prefix == "u" || prefix == "\xc2\xb5" || prefix == "\xb5") return 1e-6;
    return std::nullopt;
}

// Square of a length unit in cm2: "m2" 1e4, "dm2" 100, "cm2" 1, "mm2" 0.01.
std::optional<double> squareLength(std::string_view text) {
    if (text == "m2") return 1e4;
    if (text == "dm2") return 100.0;
    if (text == "cm2") return 1.0;
    if (text == "mm2") return 0.01;
    return std::nullopt;
}

}  // namespace

std::optional<double> unitFactor(Quantity quantity, std::string_view unitCode) {
    const std::string u = compact(unitCode);
    switch (quantity) {
        case Quantity::airKerma: {
            if (u.size() < 2 || u.compare(u.size() - 2, 2, "gy") != 0) return std::nullopt;
            return dosePrefix(std::string_view(u).substr(0, u.size() - 2));
        }
        case Quantity::doseArea: {
            const std::size_t gy = u.find("gy");
            if (gy == std::string::npos) return std::nullopt;
            const auto dose = dosePrefix(std::string_view(u).substr(0, gy));
            const auto area = squareLength(std::string_view(u).substr(gy + 2));
            if (!dose || !area) return std::nullopt;
            return *dose * *area;
        }
        case Quantity::length:
            if (u == "mm") return 0.1;
            if (u == "cm") return 1.0;
            if (u == "m") return 100.0;
            if (u == "um") return 1e-4;
            return std::nullopt;
        case Quantity::area: return squareLength(u);
        case Quantity::angle:
            if (u == "deg" || u == "\xc2\xb0" || u == "\xb0" || u == "degree" || u == "degrees") return 1.0;
            return std::nullopt;
        case Quantity::time:
            if (u == "s") return 1.0;
            if (u == "ms") return 1e-3;
            if (u == "us") return 1e-6;
            if (u == "min") return 60.0;
            return std::nullopt;
        case Quantity::voltage:
            if (u == "kv") return 1.0;
            if (u == "v") return 1e-3;
            return std::nullopt;
        case Quantity::current:
            if (u == "ma") return 1.0;
            if (u == "ua") return 1e-3;
            if (u == "a") return 1e3;
            return std::nullopt;
        case Quantity::chargeMas:
            if (u == "mas") return 1.0;
            if (u == "uas") return 1e-3;
            if (u == "as") return 1e3;
            return std::nullopt;
        case Quantity::rate:
            if (u == "{pulse}/s" || u == "pulse/s" || u == "{pulses}/s" || u == "pulses/s" || u == "/s" ||
                u == "1/s" || u == "hz" || u == "{frame}/s" || u == "frame/s") {
                return 1.0;
            }
            return std::nullopt;
        case Quantity::count:
            if (u.empty() || u == "1" || u == "{pulse}" || u == "{pulses}" || u == "pulse" || u == "pulses" ||
                u == "{frames}" || u == "{frame}" || u == "nounits") {
                return 1.0;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

const char* recordUnit(Quantity quantity) {
    switch (quantity) {
        case Quantity::airKerma: return "Gy";
        case Quantity::doseArea: return "Gy cm2";
        case Quantity::length: return "cm";
        case Quantity::area: return "cm2";
        case Quantity::angle: return "deg";
        case Quantity::time: return "s";
        case Quantity::voltage: return "kV";
        case Quantity::current: return "mA";
        case Quantity::chargeMas: return "mAs";
        case Quantity::rate: return "1/s";
        case Quantity::count: return "1";
    }
    return "";
}

}  // namespace velmora::rdsr
