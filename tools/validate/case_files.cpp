// Reading the case files: a header that names the kind, then one case a line,
// every field checked for its shape and its range.
#include "tools/validate/case_files.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>

#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/validate/embedded_validation_sets.h"
#include "tools/xtubex/beam_input.h"

namespace velmora::validate {

namespace {

// Each header is matched field by field after trimming, so blanks around the commas are allowed.
constexpr std::string_view kMonoHeader = "ssd_cm,energy_kev,beam_diameter_cm,backscatter_factor_water";
constexpr std::string_view kSpectralHeader =
    "kvp_kv,filtration_inherent_mmal,filtration_added_mmcu,hvl_mmal,field_side_length_cm,backscatter,"
    "mu_en_quotient";
constexpr std::string_view kMeasuredHvlHeader =
    "set,quality,kV,anode_angle_deg,Be_mm,Al_mm,Cu_mm,air_mm,kapton_mm,hvl1,hvl2,hvl_unit";

// One field of a line: its text without surrounding blanks and the 1-based
// character column where the field begins.
struct Field {
    std::string_view text;
    int column = 1;
};

// Splits on every comma, with no quoting. For example, "a, b" gives "a" at column 1 and "b" at
// column 4. An empty line gives one empty field, and a trailing comma gives an empty last field.
// The views point into `line`, which must outlive them.
std::vector<Field> splitFields(std::string_view line) {
    std::vector<Field> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        // With no comma left, substr with npos takes the rest of the line.
        std::string_view text = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        std::size_t lead = 0;
        while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
        text.remove_prefix(lead);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        fields.push_back({text, static_cast<int>(start + lead) + 1});
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

std::vector<std::string_view> columnNames(std::string_view header) {
    std::vector<std::string_view> names;
    for (const Field& field : splitFields(header)) names.push_back(field.text);
    return names;
}

// For example, "column 4 (hvl_mmal)".
std::string fieldLabel(int column, std::string_view name) {
    return "column " + std::to_string(column) + " (" + std::string(name) + ")";
}

// %g keeps bounds short: 0.8 prints as "0.8" and 1e9 as "1e+09".
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Reads the fields of one data line against the header's column names.
class LineReader {
public:
    // The field count must equal the header's. For a mono line "1,2", two of four fields are
    // present, so the error points at column 4, just past the line's end, and names
    // beam_diameter_cm as the first field missing.
    LineReader(const std::string& fileName, int lineNumber, std::string_view line,
               const std::vector<std::string_view>& names)
        : fileName_(fileName), lineNumber_(lineNumber), names_(names), fields_(splitFields(line)) {
        if (fields_.size() < names.size()) {
            const int endColumn = static_cast<int>(line.size()) + 1;
            throw InputError(fileName, lineNumber, fieldLabel(endColumn, names[fields_.size()]),
                             "the line ends after " + std::to_string(fields_.size()) + " of " +
                                 std::to_string(names.size()) + " fields");
        }
        // An extra field has no header name, so only its column is given.
        if (fields_.size() > names.size()) {
            throw InputError(fileName, lineNumber, "column " + std::to_string(fields_[names.size()].column),
                             "more than the " + std::to_string(names.size()) + " fields of the header");
        }
    }

    std::string text(std::size_t index) const {
        const Field& field = fields_[index];
        if (field.text.empty()) throw error(index, "empty");
        return std::string(field.text);
    }

    // A finite number filling the whole field, within [minimum, maximum]; with
    // `positive` it must also be above 0.
    double number(std::size_t index, double minimum, double maximum, const char* unit, bool positive = false) const {
        const Field& field = fields_[index];
        double value = 0;
        const char* first = field.text.data();
        const char* last = first + field.text.size();
        // A field of just "+" is left empty by the skip, and from_chars then fails, so it is
        // reported as not a number.
        if (!field.text.empty() && *first == '+') ++first;  // from_chars takes no plus sign
        const auto [end, status] = std::from_chars(first, last, value);
        // The empty check follows the parse so that an empty field gets its own message instead of
        // "not a number".
        if (field.text.empty()) throw error(index, "empty, a number is needed");
        // The whole field must be consumed; from_chars accepts "inf" and "nan", which isfinite
        // turns away.
        if (status != std::errc() || end != last || !std::isfinite(value)) {
            throw error(index, "\"" + std::string(field.text) + "\" is not a number");
        }
        const std::string unitText = *unit ? std::string(" ") + unit : std::string();
        // This is checked before the range, so 0 in a field whose minimum is 0 gets the "above 0"
        // message.
        if (positive && value <= 0) throw error(index, "must be above 0" + unitText);
        if (value < minimum || value > maximum) {
            throw error(index, "must lie between " + numberText(minimum) + " and " + numberText(maximum) + unitText);
        }
        return value;
    }

    InputError error(std::size_t index, const std::string& reason) const {
        return InputError(fileName_, lineNumber_, fieldLabel(fields_[index].column, names_[index]), reason);
    }

private:
    // The reader keeps references to the caller's file name and column names, so both must outlive
    // it, as they do in parseCaseFile.
    const std::string& fileName_;
    int lineNumber_;
    const std::vector<std::string_view>& names_;
    std::vector<Field> fields_;
};

// Stands for "no upper bound" in fields where only positivity matters.
constexpr double kNoLimit = 1e9;
// Backscatter factors and coefficient quotients lie near 1; these bounds only
// keep a published value B x quotient a normal number that a dose can be
// divided by (a factor of 1e-320 made every deviation infinite).
constexpr double kLowestFactor = 1e-3;
constexpr double kHighestFactor = 1e3;

MonoCase readMono(const LineReader& line, int lineNumber) {
    MonoCase c;
    c.line = lineNumber;
    c.ssdCm = line.number(0, 0, 1000, "cm", true);
    c.energyKeV = line.number(1, kLowestMonoEnergyKeV, kHighestMonoEnergyKeV, "keV");
    c.beamDiameterCm = line.number(2, 0, kNoLimit, "cm", true);
    // The factor has no unit, so its range message carries none.
    c.backscatterFactor = line.number(3, kLowestFactor, kHighestFactor, "", true);
    // The square of equal area (side d sqrt(pi) / 2) must fit on the phantom.
    if (c.beamDiameterCm * std::sqrt(std::acos(-1.0)) / 2.0 > kPhantomSideCm) {
        throw line.error(2, "the square of equal area is wider than the " + numberText(kPhantomSideCm) +
                                " cm phantom");
    }
    return c;
}

SpectralCase readSpectral(const LineReader& line, int lineNumber) {
    using xtubex::BeamField;
    using xtubex::limitsOf;
    SpectralCase c;
    c.line = lineNumber;
    // The kV range and the filter maxima come from X-TUBEX's input limits, so every case stays
    // inside what the spectrum model accepts.
    const auto voltage = limitsOf(BeamField::TubeVoltage);
    c.tubeVoltageKV = line.number(0, voltage.minimum, voltage.maximum, "kV");
    c.inherentAluminiumMm = line.number(1, 0, limitsOf(BeamField::Aluminium).maximum, "mm");
    c.addedCopperMm = line.number(2, 0, limitsOf(BeamField::Copper).maximum, "mm");
    // HVL1 only has to be positive here; whether the model can reach it is found out by
    // matchFirstHvl.
    c.hvl1MmAl = line.number(3, 0, kNoLimit, "mm", true);
    c.fieldSideCm = line.number(4, 0, kPhantomSideCm, "cm", true);
    c.backscatterFactor = line.number(5, kLowestFactor, kHighestFactor, "", true);
    c.muEnQuotient = line.number(6, kLowestFactor, kHighestFactor, "", true);
    return c;
}

MeasuredBeam readMeasured(const LineReader& line, int lineNumber) {
    using xtubex::BeamField;
    using xtubex::limitsOf;
    MeasuredBeam b;
    b.line = lineNumber;
    b.set = line.text(0);
    b.quality = line.text(1);
    const auto voltage = limitsOf(BeamField::TubeVoltage);
    const auto angle = limitsOf(BeamField::AnodeAngle);
    b.tubeVoltageKV = line.number(2, voltage.minimum, voltage.maximum, "kV");
    b.anodeAngleDeg = line.number(3, angle.minimum, angle.maximum, "deg");
    // The tube spectra already hold the 0.8 mm Be window.
    b.berylliumMm = line.number(4, 0.8, 100, "mm");
    b.aluminiumMm = line.number(5, 0, limitsOf(BeamField::Aluminium).maximum, "mm");
    b.copperMm = line.number(6, 0, limitsOf(BeamField::Copper).maximum, "mm");
    b.airMm = line.number(7, 0, 10000, "mm");
    b.kaptonMm = line.number(8, 0, 100, "mm");
    b.hvl1MmAl = line.number(9, 0, kNoLimit, "mm", true);
    b.hvl2MmAl = line.number(10, 0, kNoLimit, "mm", true);
    // The unit column is checked last, after every number on the line has been read.
    if (line.text(11) != "mmAl") throw line.error(11, "only mmAl is supported");
    return b;
}

// An empty line counts as blank too, because find_first_not_of then returns npos.
bool isBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// The returns after the switches cover a value outside the enumeration.
std::string_view headerOf(CaseKind kind) {
    switch (kind) {
        case CaseKind::mono: return kMonoHeader;
        case CaseKind::spectral: return kSpectralHeader;
        case CaseKind::measuredHvl: return kMeasuredHvlHeader;
    }
    return {};
}

const char* kindName(CaseKind kind) {
    switch (kind) {
        case CaseKind::mono: return "mono-energetic";
        case CaseKind::spectral: return "spectral";
        case CaseKind::measuredHvl: return "measured HVL";
    }
    return "";
}

CaseFile parseCaseFile(std::string_view bytes, const std::string& fileName) {
    // A UTF-8 byte-order mark, as spreadsheet programs write it, is not part of the header.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const std::vector<std::string> lines = splitLines(bytes);
    if (lines.empty() || isBlank(lines[0])) {
        throw InputError(fileName, 1, "", "the first line must be the header of a case table");
    }

    CaseFile file;
    file.name = fileName;
    const auto header = columnNames(lines[0]);
    // The kind whose first column the header shares; a header of no kind is
    // described against all three.
    const CaseKind kinds[] = {CaseKind::mono, CaseKind::spectral, CaseKind::measuredHvl};
    const CaseKind* match = nullptr;
    // The kind is picked by the first column alone, which differs between the three headers
    // (ssd_cm, kvp_kv, set), so at most one can match. The remaining columns are checked next,
    // with messages that name the column.
    for (const CaseKind& kind : kinds) {
        if (!header.empty() && columnNames(headerOf(kind))[0] == header[0]) match = &kind;
    }
    if (match == nullptr) {
        throw InputError(fileName, 1, fieldLabel(1, header.empty() ? "" : header[0]),
                         "not the header of a case table; one of \"" + std::string(kMonoHeader) + "\", \"" +
                             std::string(kSpectralHeader) + "\" or \"" + std::string(kMeasuredHvlHeader) +
                             "\" is expected");
    }
    file.kind = *match;
    const auto expected = columnNames(headerOf(file.kind));
    const auto headerFields = splitFields(lines[0]);
    // A header that is too short is reported one column past its end, with the first column
    // missing.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i >= headerFields.size()) {
            throw InputError(fileName, 1, "column " + std::to_string(lines[0].size() + 1),
                             "the header ends before column \"" + std::string(expected[i]) + "\"");
        }
        if (headerFields[i].text != expected[i]) {
            throw InputError(fileName, 1, "column " + std::to_string(headerFields[i].column),
                             "\"" + std::string(expected[i]) + "\" expected, found \"" +
                                 std::string(headerFields[i].text) + "\"");
        }
    }
    // Extra header columns are refused, just as extra data fields are.
    if (headerFields.size() > expected.size()) {
        throw InputError(fileName, 1, "column " + std::to_string(headerFields[expected.size()].column),
                         "the header of a " + std::string(kindName(file.kind)) + " table ends after \"" +
                             std::string(expected.back()) + "\"");
    }

    // Blank lines are skipped but still counted, so the line number i + 1 matches the line in the
    // file.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (isBlank(lines[i])) continue;
        const int lineNumber = static_cast<int>(i) + 1;
        const LineReader line(fileName, lineNumber, lines[i], expected);
        switch (file.kind) {
            case CaseKind::mono: file.mono.push_back(readMono(line, lineNumber)); break;
            case CaseKind::spectral: file.spectral.push_back(readSpectral(line, lineNumber)); break;
            case CaseKind::measuredHvl: file.measuredHvl.push_back(readMeasured(line, lineNumber)); break;
        }
    }
    if (file.caseCount() == 0) {
        throw InputError(fileName, 2, "", "the table holds no cases after its header");
    }
    return file;
}

CaseFile readCaseFile(const std::string& path) { return parseCaseFile(readWholeFile(path), path); }

// The embedded tables go through the same checks as files on disk, under their repository names,
// so a bad embedded table throws here with its name.
std::vector<CaseFile> builtInCaseFiles() {
    return {parseCaseFile(embedded::monoBackscatterWater(), "validation/mono_backscatter_water.csv"),
            parseCaseFile(embedded::spectralBackscatterWater(), "validation/spectral_backscatter_water.csv"),
            parseCaseFile(embedded::measuredHvlPtb(), "validation/measured_hvl_ptb.csv")};
}

}  // namespace velmora::validate
