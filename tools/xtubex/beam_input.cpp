// Parsing and range checks of the operator's inputs.
#include "tools/xtubex/beam_input.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "tools/xtubex/attenuation.h"

namespace velmora::xtubex {
namespace {

// Turns the operator's typed beam inputs into checked numbers. checkField parses text with
// parseNumber, then applies the inclusive bounds of limitsOf through rangeMessage, returning
// either the value or a message and a problem kind. requireValidSettings applies the same bounds
// to a whole BeamSettings, throwing on the first bad field, and also checks that any extra filter
// is a known label. nameOf supplies the field names used in the messages.
bool isThickness(BeamField field) {
    return field == BeamField::Aluminium || field == BeamField::Copper || field == BeamField::ExtraFilterThickness;
}

// Writes the shortest round-trip form, so 150 gives "150" rather than "150.000000"; "?" only if
// the buffer is too small.
std::string formatLimit(double value) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace

FieldLimits limitsOf(BeamField field) {
    switch (field) {
        case BeamField::TubeVoltage: return {20, 150, "kV"};
        case BeamField::AnodeAngle: return {6, 25, "deg"};
        case BeamField::Ripple: return {0, 100, "%"};
        case BeamField::Aluminium: return {0, 100, "mm"};
        case BeamField::Copper: return {0, 10, "mm"};
        case BeamField::ExtraFilterThickness: return {0, 10, "mm"};
    }
    // Reached only when the field holds a value outside the listed enumerators.
    throw std::logic_error("unknown beam field");
}

const char* nameOf(BeamField field) {
    switch (field) {
        case BeamField::TubeVoltage: return "Tube voltage";
        case BeamField::AnodeAngle: return "Anode angle";
        case BeamField::Ripple: return "Ripple";
        case BeamField::Aluminium: return "Al filter";
        case BeamField::Copper: return "Cu filter";
        case BeamField::ExtraFilterThickness: return "Extra filter";
    }
    throw std::logic_error("unknown beam field");
}

std::optional<double> parseNumber(std::string_view text) {
    // Only spaces and tabs are trimmed; whitespace-only text yields no value.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    std::string_view number = text.substr(first, last - first + 1);
    if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
    // Requiring a leading digit, '-' or '.' rejects words such as "inf" or "nan" that from_chars
    // would otherwise accept.
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '-' ||
                            number.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::general);
    // The whole trimmed text must be consumed, so "80kV" is rejected rather than read as 80.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string rangeMessage(BeamField field, double value) {
    const FieldLimits limits = limitsOf(field);
    // Negative thicknesses get this message ahead of the range message, although their minimum of
    // 0 would also catch them.
    if (isThickness(field) && value < 0) return "Thickness must not be negative.";
    // Bounds are inclusive: 150 kV passes, while 150.5 gives "Tube voltage must be between 20 and
    // 150 kV."
    if (value < limits.minimum || value > limits.maximum) {
        return std::string(nameOf(field)) + " must be between " + formatLimit(limits.minimum) + " and " +
               formatLimit(limits.maximum) + " " + limits.unit + ".";
    }
    // An empty message means the value is in range.
    return {};
}

FieldCheck checkField(BeamField field, std::string_view text) {
    const auto value = parseNumber(text);
    if (!value) {
        // Separates blank input from text that is not a number, so each gets its own problem kind.
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) return {std::nullopt, "Enter a number.", FieldCheck::Problem::Empty};
        return {std::nullopt, "\"" + std::string(text) + "\" is not a number.", FieldCheck::Problem::NotANumber};
    }
    auto message = rangeMessage(field, *value);
    if (!message.empty()) {
        const bool negative = isThickness(field) && *value < 0;
        return {std::nullopt, std::move(message),
                negative ? FieldCheck::Problem::Negative : FieldCheck::Problem::OutOfRange};
    }
    return {value, {}, FieldCheck::Problem::None};
}

void requireValidSettings(const BeamSettings& settings) {
    const std::pair<BeamField, double> values[] = {
        {BeamField::TubeVoltage, settings.tubeVoltageKV}, {BeamField::AnodeAngle, settings.anodeAngleDeg},
        {BeamField::Ripple, settings.ripplePercent},      {BeamField::Aluminium, settings.aluminiumMm},
        {BeamField::Copper, settings.copperMm},           {BeamField::ExtraFilterThickness, settings.extraFilterMm},
    };
    for (const auto& [field, value] : values) {
        // Checked before the range because comparisons with NaN are false, so rangeMessage would
        // let NaN through.
        if (!std::isfinite(value)) throw std::invalid_argument(std::string(nameOf(field)) + " is not a number.");
        const auto message = rangeMessage(field, value);
        if (!message.empty()) throw std::invalid_argument(message);
    }
    // An empty label means no extra filter; any other label must exactly match one of
    // extraFilterLabels().
    if (!settings.extraFilter.empty()) {
        bool known = false;
        for (const auto& label : extraFilterLabels()) known = known || label == settings.extraFilter;
        if (!known) throw std::invalid_argument("Unknown extra filter \"" + settings.extraFilter + "\".");
    }
}

}  // namespace velmora::xtubex
