/*
 * Formats and reads the fixed-width number fields of the engine's text records. Output builds a
 * rounded digit string and pads it on the left, or fills the whole field with asterisks when it
 * cannot fit. Input either strips blanks from a column slice or takes the first token of a
 * free-format line; both scan into decimal form first and convert to double or float only at the
 * end.
 */
#include "formats/fixed_width.h"

#include "formats/input_error.h"

#include <cmath>

#include "formats/decimal_text.h"

namespace velmora {

namespace {

// Text longer than the field becomes all asterisks, so 1234.5 in F5.1 gives "1234.5", six
// characters, and so "*****".
std::string rightAligned(std::string text, int width) {
    if (static_cast<int>(text.size()) > width) return std::string(width, '*');
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

bool isBlank(char c) { return c == ' '; }

}  // namespace

std::string formatFixedField(double value, int width, int decimals) {
    if (width <= 0) return {};
    // The field needs room for the point and every decimal, so F3.3 is refused before rounding.
    // NaN and infinities have no digits to write.
    if (decimals < 0 || decimals + 1 > width || !std::isfinite(value))
        return std::string(width, '*');
    const detail::FixedDigits rounded = detail::roundToDecimals(value, decimals);
    std::string text;
    // A value that rounds to zero is written without a minus sign.
    if (std::signbit(value) && !rounded.isZero()) text += '-';
    text += rounded.integerDigits;
    // When rounding leaves no integer digits and there are no decimals, a 0 is written so the
    // field reads "0." rather than a bare point.
    if (rounded.integerDigits.empty() && decimals == 0) text += '0';
    text += '.';
    text += rounded.fractionDigits;
    return rightAligned(std::move(text), width);
}

std::string formatExponentField(double value, int width, int digits) {
    std::string text;
    appendExponentField(text, value, width, digits);
    return text;
}

void appendExponentField(std::string& out, double value, int width, int digits) {
    if (width <= 0) return;
    // digits + 5 is the unsigned form: point, digits, E, sign and two exponent digits. A negative
    // value needs one more place, which the length test below catches.
    if (digits < 1 || digits + 5 > width || !std::isfinite(value)) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    const detail::SignificantDigits rounded = detail::roundToSignificantDigits(value, digits);
    const bool negative = std::signbit(value) && value != 0;
    const int exponent = rounded.exponent;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // ".ddddE+xx"; a three-digit exponent takes the place of the letter E.
    const int length = (negative ? 1 : 0) + 1 + digits + 4;
    if (length > width || magnitude > 999) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    out.append(static_cast<std::size_t>(width - length), ' ');
    if (negative) out += '-';
    out += '.';
    out += rounded.digits;
    if (magnitude <= 99) out += 'E';
    out += exponent < 0 ? '-' : '+';
    if (magnitude > 99) out += static_cast<char>('0' + magnitude / 100);
    out += static_cast<char>('0' + magnitude / 10 % 10);
    out += static_cast<char>('0' + magnitude % 10);
}

namespace {

// Blanks anywhere are dropped first, so "1 2 3" reads as 123. Without a point, the decimal
// exponent is lowered by impliedDecimals: "1234" with 2 implied reads 12.34, while "12.5" keeps
// its value.
std::optional<detail::ScannedDecimal> scanColumnField(std::string_view field, int impliedDecimals) {
    std::string compact;
    for (char c : field)
        if (!isBlank(c)) compact.push_back(c);
    if (compact.empty()) return detail::ScannedDecimal{false, "0", 1, false, 0};

    std::optional<detail::ScannedDecimal> number = detail::scanRealToken(compact, true);
    if (number && !number->hasPoint) number->exponent -= impliedDecimals;
    return number;
}

// Everything up to a blank, tab, comma, slash or line end is the token, so "  2.5, 7" reads 2.5. A
// blank line, or one starting with a comma, has no token and gives nothing.
std::optional<detail::ScannedDecimal> scanFreeFormatReal(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != ',' &&
           line[end] != '/' && line[end] != '\r' && line[end] != '\n')
        ++end;
    const std::string_view token = line.substr(i, end - i);
    if (token.empty()) return std::nullopt;
    return detail::scanRealToken(token, true);
}

}  // namespace

std::optional<double> parseColumnField(std::string_view field, int impliedDecimals) {
    const std::optional<detail::ScannedDecimal> number = scanColumnField(field, impliedDecimals);
    if (!number) return std::nullopt;
    return detail::toDouble(*number);
}

std::optional<float> parseColumnFieldAsFloat(std::string_view field, int impliedDecimals) {
    const std::optional<detail::ScannedDecimal> number = scanColumnField(field, impliedDecimals);
    if (!number) return std::nullopt;
    return detail::toFloat(*number);
}

// substr clamps to the line, so columns 11–20 of a 15-character line give columns 11–15. A range
// starting past the end gives an empty view, which reads as 0.
std::string_view columnSlice(std::string_view line, int firstColumn, int lastColumn) {
    if (firstColumn < 1) firstColumn = 1;
    if (lastColumn < firstColumn) return {};
    const std::size_t begin = static_cast<std::size_t>(firstColumn - 1);
    if (begin >= line.size()) return {};
    return line.substr(begin, static_cast<std::size_t>(lastColumn - firstColumn + 1));
}

std::optional<double> parseFreeFormatReal(std::string_view line) {
    const std::optional<detail::ScannedDecimal> number = scanFreeFormatReal(line);
    if (!number) return std::nullopt;
    return detail::toDouble(*number);
}

bool beginsWithFreeFormatNumber(std::string_view line) { return scanFreeFormatReal(line).has_value(); }

std::optional<float> parseFreeFormatFloat(std::string_view line) {
    const std::optional<detail::ScannedDecimal> number = scanFreeFormatReal(line);
    if (!number) return std::nullopt;
    return detail::toFloat(*number);
}

// Two errors are kept apart: text that does not scan, and a number that scans but has no float
// value, such as 1E39.
float readColumnFloat(std::string_view line, int firstColumn, int lastColumn, int impliedDecimals,
                      const std::string& fileName, int lineNumber, const std::string& fieldName) {
    const std::string_view field = columnSlice(line, firstColumn, lastColumn);
    const std::optional<detail::ScannedDecimal> number = scanColumnField(field, impliedDecimals);
    if (!number) throw InputError(fileName, lineNumber, fieldName, "not a number");
    if (const auto value = detail::toFloat(*number)) return *value;
    throw InputError(fileName, lineNumber, fieldName, "out of range: too large for a single-precision real");
}

}  // namespace velmora
