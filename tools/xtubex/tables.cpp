// Parsers of the spectrum, coefficient and reference tables (comma-separated text
// with a header, or the engine's fixed-width air table), each checked for the
// shape the model needs.
#include "tools/xtubex/tables.h"

#include <charconv>
#include <cmath>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/xtubex/embedded_tables.h"

namespace velmora::xtubex {
namespace {

// Strips spaces, tabs and carriage returns, so lines with CRLF endings read the same; an all-blank
// text gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Comma-separated fields, each trimmed of blanks.
std::vector<std::string_view> splitFields(std::string_view line) {
    // With no further comma, substr takes the rest of the line. An empty line gives one empty
    // field, and "a,,b" gives three fields with an empty middle one.
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto comma = line.find(',', start);
        fields.push_back(trimmed(line.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

bool isBlankOrComment(std::string_view line) {
    const auto text = trimmed(line);
    // A '#' after leading blanks also marks a comment.
    return text.empty() || text.front() == '#';
}

// A finite number filling the whole field, else InputError.
double numberField(std::string_view field, const std::string& fileName, int lineNumber,
                   const std::string& fieldName) {
    double value = 0;
    const auto* first = field.data();
    const auto* last = field.data() + field.size();
    // std::from_chars skips no whitespace and rejects a leading '+'. It does accept "inf" and
    // "nan", which the isfinite test then refuses, and the end check refuses trailing text such as
    // "1.5mm".
    const auto [end, error] = std::from_chars(first, last, value);
    if (field.empty() || error != std::errc() || end != last || !std::isfinite(value)) {
        throw InputError(fileName, lineNumber, fieldName,
                         "\"" + std::string(field) + "\" is not a number");
    }
    return value;
}

// Data lines with their 1-based line numbers; blank lines and '#' comments dropped.
struct NumberedLine {
    int number;
    std::string_view text;
};
std::vector<NumberedLine> contentLines(const std::vector<std::string>& lines) {
    std::vector<NumberedLine> content;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!isBlankOrComment(lines[index])) {
            // Numbers are taken from the position among all lines, so messages point at the real
            // line in the file even after comments are dropped.
            content.push_back({static_cast<int>(index) + 1, lines[index]});
        }
    }
    return content;
}

void requireFieldCount(const std::vector<std::string_view>& fields, std::size_t expected,
                       const std::string& fileName, int lineNumber) {
    // Extra and missing fields are refused alike, and the message reports both counts.
    if (fields.size() != expected) {
        throw InputError(fileName, lineNumber, "line",
                         "expected " + std::to_string(expected) + " fields, found " +
                             std::to_string(fields.size()));
    }
}

}  // namespace

TasmicsTable parseTasmicsCsv(std::string_view text, const std::string& fileName) {
    const auto lines = splitLines(text);
    const auto content = contentLines(lines);
    // At least a header and one data row are needed; 0 stands for errors about the table as a
    // whole.
    if (content.size() < 2) throw InputError(fileName, 0, "table", "no data rows");

    // Header: E_keV, kV20, kV21, ... in steps of 1 kV.
    const auto header = splitFields(content[0].text);
    // Needs the E column plus at least two voltage columns, so that interpolation always has a
    // pair of columns.
    if (header.size() < 3) throw InputError(fileName, content[0].number, "header", "fewer than two voltage columns");
    std::vector<double> voltages;
    for (std::size_t column = 1; column < header.size(); ++column) {
        const auto name = header[column];
        // Each column name must start with "kV", and the rest is read as the voltage, so "kV20"
        // gives 20.
        if (name.substr(0, 2) != "kV") {
            throw InputError(fileName, content[0].number, std::string(name), "column name is not kV<voltage>");
        }
        voltages.push_back(numberField(name.substr(2), fileName, content[0].number, std::string(name)));
        // Steps must be exactly 1 kV; kV20, kV21, kV23 fails at kV23.
        if (column > 1 && voltages.back() != voltages[voltages.size() - 2] + 1.0) {
            throw InputError(fileName, content[0].number, std::string(name), "voltages are not in 1 kV steps");
        }
    }

    TasmicsTable table;
    table.firstVoltageKV = voltages.front();
    // One vector per voltage, filled row by row, so fluence[column][energy row] holds the values.
    table.fluence.assign(voltages.size(), {});
    for (std::size_t row = 1; row < content.size(); ++row) {
        const auto fields = splitFields(content[row].text);
        // Every row must have as many fields as the header, which keeps all voltage columns the
        // same length.
        requireFieldCount(fields, header.size(), fileName, content[row].number);
        const double energyKeV = numberField(fields[0], fileName, content[row].number, "E_keV");
        if (row == 1) {
            table.firstEnergyKeV = energyKeV;
        } else if (energyKeV != table.firstEnergyKeV + static_cast<double>(row - 1)) {
            throw InputError(fileName, content[row].number, "E_keV", "energies are not in 1 keV steps");
        }
        for (std::size_t column = 1; column < fields.size(); ++column) {
            const double value = numberField(fields[column], fileName, content[row].number, std::string(header[column]));
            // Negative fluences are refused, so later sums and the kerma check never meet negative
            // table values.
            if (value < 0) throw InputError(fileName, content[row].number, std::string(header[column]), "negative fluence");
            table.fluence[column - 1].push_back(value);
        }
    }
    // The number of data rows, that is, the energies per column.
    table.energyCount = static_cast<int>(content.size() - 1);
    return table;
}

TasmipTable parseTasmipCsv(std::string_view text, const std::string& fileName) {
    const auto lines = splitLines(text);
    const auto content = contentLines(lines);
    if (content.size() < 2) throw InputError(fileName, 0, "table", "no data rows");
    static constexpr const char* kColumns[] = {"E_keV", "nterms", "a0", "a1", "a2", "a3"};
    const auto header = splitFields(content[0].text);
    // Only the header's field count is checked, not the column names.
    requireFieldCount(header, 6, fileName, content[0].number);

    TasmipTable table;
    for (std::size_t row = 1; row < content.size(); ++row) {
        const auto fields = splitFields(content[row].text);
        requireFieldCount(fields, 6, fileName, content[row].number);
        double values[6];
        for (int column = 0; column < 6; ++column) {
            values[column] = numberField(fields[column], fileName, content[row].number, kColumns[column]);
        }
        // The first row may start at any energy; each later row must be exactly 1 keV above the
        // one before it.
        if (!table.rows.empty() && values[0] != table.rows.back().energyKeV + 1.0) {
            throw InputError(fileName, content[row].number, "E_keV", "energies are not in 1 keV steps");
        }
        table.rows.push_back({values[0], values[2], values[3], values[4], values[5]});
    }
    return table;
}

AirEnergyAbsorptionTable parseMusXpAirColumn(std::string_view text, const std::string& fileName) {
    static constexpr const char* kEnergyField = "energy (columns 1-9)";
    static constexpr const char* kAirField = "mu_en/rho of air (columns 49-61)";
    const auto lines = splitLines(text);
    AirEnergyAbsorptionTable table;
    // Record k must sit on line k; this fixed-width table has no header or comment lines to skip.
    for (int bin = 1; bin <= kAirTableBinCount; ++bin) {
        // A trailing empty line is not accepted as a record.
        if (static_cast<std::size_t>(bin) > lines.size() ||
            (static_cast<std::size_t>(bin) == lines.size() && lines.back().empty())) {
            throw InputError(fileName, bin, kEnergyField, "missing record: the table has 300");
        }
        const std::string& line = lines[static_cast<std::size_t>(bin) - 1];
        const auto energyKeV = parseColumnField(columnSlice(line, 1, 9), 0);
        const double binEnergyKeV = 0.5 * bin;
        // E9.3 holds three significant digits: 100.5 keV reads .101E+03.
        if (!energyKeV || std::abs(*energyKeV / binEnergyKeV - 1.0) > 0.005) {
            // Builds the bin's energy from integers, so bin 201 prints "100.5".
            const std::string binEnergyText = std::to_string(bin / 2) + (bin % 2 == 1 ? ".5" : ".0");
            throw InputError(fileName, bin, kEnergyField,
                             "record " + std::to_string(bin) + " must belong to " + binEnergyText + " keV");
        }
        const auto coefficient = parseColumnField(columnSlice(line, 49, 61), 0);
        if (!coefficient || !std::isfinite(*coefficient)) throw InputError(fileName, bin, kAirField, "not a number");
        // The negated comparison refuses zero, negative values and NaN alike.
        if (!(*coefficient > 0)) throw InputError(fileName, bin, kAirField, "must be positive");
        table.muEnOverRhoCm2PerG[static_cast<std::size_t>(bin)] = *coefficient;
    }
    return table;
}

std::vector<ReferenceBeam> parseReferenceBeams(std::string_view text, const std::string& fileName) {
    const auto lines = splitLines(text);
    const auto content = contentLines(lines);
    static constexpr const char* kColumns[] = {"set",    "quality", "kV",        "anode_angle_deg",
                                               "Be_mm",  "Al_mm",   "Cu_mm",     "air_mm",
                                               "kapton_mm", "hvl1", "hvl2",      "hvl_unit"};
    if (content.empty()) throw InputError(fileName, 0, "table", "empty");
    const auto header = splitFields(content[0].text);
    requireFieldCount(header, 12, fileName, content[0].number);
    for (int column = 0; column < 12; ++column) {
        // The names must match exactly and in this order.
        if (header[column] != kColumns[column]) {
            throw InputError(fileName, content[0].number, std::string(header[column]),
                             std::string("expected column ") + kColumns[column]);
        }
    }
    std::vector<ReferenceBeam> beams;
    for (std::size_t row = 1; row < content.size(); ++row) {
        const auto fields = splitFields(content[row].text);
        const int lineNumber = content[row].number;
        requireFieldCount(fields, 12, fileName, lineNumber);
        // Only HVLs given in mm Al are accepted.
        if (fields[11] != "mmAl") throw InputError(fileName, lineNumber, "hvl_unit", "only mmAl is supported");
        double values[9];
        // Columns 2 to 10 go to values[0..8] in order: kV, anode angle, Be, Al, Cu, air, kapton,
        // HVL1, HVL2.
        for (int column = 2; column < 11; ++column) {
            values[column - 2] = numberField(fields[column], fileName, lineNumber, kColumns[column]);
        }
        beams.push_back({std::string(fields[0]), std::string(fields[1]), values[0], values[1], values[2],
                         values[3], values[4], values[5], values[6], values[7], values[8]});
    }
    return beams;
}

ModelTables loadEmbeddedTables() {
    // The file names are used only in error messages. A braced list is evaluated left to right, so
    // a fault in the TASMICS table is reported before faults in the others.
    return {parseTasmicsCsv(embeddedTasmicsCsv(), "tasmics_w_unfiltered_20-150kV.csv"),
            parseTasmipCsv(embeddedTasmipCsv(), "tasmip_w_coefficients_30-140kV.csv"),
            parseMusXpAirColumn(embeddedMusXpDat(), "Mus-XP.dat")};
}

std::vector<ReferenceBeam> loadEmbeddedReferenceBeams() {
    return parseReferenceBeams(embeddedReferenceHvlCsv(), "reference_hvl.csv");
}

}  // namespace velmora::xtubex
