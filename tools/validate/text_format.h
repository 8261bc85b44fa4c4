// Number texts shared by the console and the report: printf-style formatting,
// history counts, durations and signed percentages.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace velmora::validate {

template <class... Values>
std::string format(const char* pattern, Values... values) {
    const int length = std::snprintf(nullptr, 0, pattern, values...);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, values...);
    return text;
}

// A number of histories: "250000", "4.0e6", "1.25e8".
inline std::string countText(double count) {
    if (!std::isfinite(count)) return "?";
    if (count < 1e5) return format("%.0f", count);
    std::string text = format("%.2e", count);  // "4.00e+06", "9.99e+05"
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    if (mantissa.back() == '0') mantissa.pop_back();
    const int exponent = std::stoi(text.substr(e + 1));
    return mantissa + "e" + std::to_string(exponent);
}

inline std::string durationText(double seconds) {
    if (seconds < 60) return format("%.0f s", seconds);
    if (seconds < 3600) return format("%.0f min %02.0f s", std::floor(seconds / 60), std::floor(std::fmod(seconds, 60.0)));
    return format("%.0f h %02.0f min", std::floor(seconds / 3600), std::floor(std::fmod(seconds, 3600.0) / 60));
}

// "+1.23 %" for a fraction of 0.0123; "–" where there is no number (a ratio to 0).
inline std::string percent(double fraction, int decimals = 2) {
    return std::isfinite(fraction) ? format("%+.*f %%", decimals, 100 * fraction) : std::string("–");
}

// A deviation in standard errors, "+1.4", or "–" where the batches gave no
// spread (too few histories to know the standard error).
inline std::string standardErrorCount(double deviationInSe) {
    return std::isfinite(deviationInSe) ? format("%+.1f", deviationInSe) : std::string("–");
}
// The same in a sentence: "+1.4 SE", or "no SE".
inline std::string standardErrorText(double deviationInSe) {
    return std::isfinite(deviationInSe) ? standardErrorCount(deviationInSe) + " SE" : std::string("no SE");
}

}  // namespace velmora::validate
