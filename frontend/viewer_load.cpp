/*
 * Turns the bytes of a result file and its uncertainty file into the viewer's dose grid, band
 * limits, standard errors and header texts. readViewerResult reads the file, and parseViewerResult
 * fills components 1 (primary), 2 (scatter) and 0 (their sum) and takes the band limits from the
 * central row. The uncertainty file is then checked with belongsToResult and parsed by
 * parseStandardErrors. The header helpers work from the stored header lines: the lines after the
 * spectrum block give the geometry, and the last line gives the photon count.
 */
#include "frontend/viewer_load.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "formats/result_identity.h"
#include "formats/shift_jis.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

std::size_t gridIndex(int component, int ix, int iy) {
    return (static_cast<std::size_t>(component) * Module1::kXSize + ix) * Module1::kYSize + iy;
}

// Strips spaces only, not tabs; a line of nothing but spaces becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

double centralRowMaximum(const DoseGridView& grid) {
    // Because the search starts at 0, a row of only zero or negative totals yields 0.
    double maximum = 0;
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        if (grid.total(ix, 1) > maximum) maximum = grid.total(ix, 1);
    }
    return maximum;
}

double centralRowFieldMinimum(const DoseGridView& grid, const std::string& fileName) {
    // The field is bounded by the first and last bins that primary photons
    // reached; its two edge bins are only partly inside and are left out.
    int firstPrimary = 1;
    while (firstPrimary <= kResultXBins && grid.primary(firstPrimary, 1) == 0) ++firstPrimary;
    if (firstPrimary > kResultXBins) {
        throw InputError(fileName, 0, "central row (Y = 0)",
                         "no primary dose on the central row, so there is no field to scale "
                         "the colour bands to");
    }
    int lastPrimary = kResultXBins;
    while (grid.primary(lastPrimary, 1) == 0) --lastPrimary;

    // Primary dose in bins 10 to 20 gives the minimum over bins 11 to 19. With the primaries in
    // one bin or two adjacent bins, the loop never runs and 100 stays.
    double minimum = 100.0;
    for (int ix = firstPrimary + 1; ix <= lastPrimary - 1; ++ix) {
        if (grid.total(ix, 1) < minimum) minimum = grid.total(ix, 1);
    }
    return minimum;
}

ViewerResult parseViewerResult(std::string_view bytes, const std::string& fileName) {
    const auto header = parseResultHeader(bytes, fileName);
    const ResultDoses doses = parseResultDoses(bytes, fileName);

    ViewerResult result;
    for (int ix = 1; ix <= kResultXBins; ++ix) {
        for (int iy = 1; iy <= kResultYBins; ++iy) {
            // The file stores each component x-major from bin 1; the grid is indexed from 1, so
            // its ix = 0 and iy = 0 slots stay 0.
            const std::size_t fileIndex = static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1);
            const double primary = doses.primary[fileIndex];
            const double scatter = doses.scatter[fileIndex];
            result.doseGridValues[gridIndex(1, ix, iy)] = primary;
            result.doseGridValues[gridIndex(2, ix, iy)] = scatter;
            result.doseGridValues[gridIndex(0, ix, iy)] = scatter + primary;
        }
    }
    const DoseGridView grid(result.doseGridValues);
    result.bandMax = centralRowMaximum(grid);
    // Throws when the central row has no primary dose, so such a file fails to load as a whole.
    result.bandMin = centralRowFieldMinimum(grid, fileName);
    for (int line = 0; line < kResultHeaderLines; ++line) {
        result.headerUtf8[line] = shiftJisToUtf8(header[line]);
    }
    return result;
}

std::optional<std::vector<double>> parseStandardErrors(std::string_view bytes) {
    // Every slot starts at -1 so that the count below can tell a cell seen for the first time from
    // a repeat.
    std::vector<double> errors(3 * static_cast<std::size_t>(kResultCellsPerComponent), -1.0);
    std::vector<std::string_view> names;
    int found = 0;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::size_t end = bytes.find('\n', position);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(position, end - position);
        position = end + 1;
        // Accepts LF and CRLF line ends; blank lines and lines starting with '#' are skipped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const std::size_t comma = line.find(',', start);
            fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // The first remaining line names the columns. Later rows are matched to it by position, so
        // columns may come in any order and unknown ones are ignored.
        if (names.empty()) {
            names = fields;
            continue;
        }
        if (fields.size() != names.size()) return std::nullopt;
        int ix = 0, iy = 0;
        double values[3] = {-1, -1, -1};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string_view name = names[i], field = fields[i];
            const int which = name == "total_se" ? 0 : name == "primary_se" ? 1 : name == "scatter_se" ? 2 : -1;
            if (name == "ix" || name == "iy") {
                int value = 0;
                const auto parsed = std::from_chars(field.data(), field.data() + field.size(), value);
                // The whole field must be the number: "12" passes, while "12 " or an empty field
                // fails the file.
                if (parsed.ec != std::errc() || parsed.ptr != field.data() + field.size()) return std::nullopt;
                (name == "ix" ? ix : iy) = value;
            } else if (which >= 0) {
                const auto parsed = std::from_chars(field.data(), field.data() + field.size(), values[which]);
                if (parsed.ec != std::errc() || parsed.ptr != field.data() + field.size()) return std::nullopt;
            }
        }
        // A row without an ix or iy column leaves that index at 0 and fails here.
        if (ix < 1 || ix > kResultXBins || iy < 1 || iy > kResultYBins) return std::nullopt;
        const std::size_t cell = static_cast<std::size_t>(ix - 1) * kResultYBins + (iy - 1);
        for (int component = 0; component < 3; ++component) {
            // A missing column keeps -1, and the comparison also rejects NaN. Every row must
            // therefore give all three errors, non-negative and finite.
            if (!(values[component] >= 0) || !std::isfinite(values[component])) return std::nullopt;
            double& slot = errors[component * static_cast<std::size_t>(kResultCellsPerComponent) + cell];
            // Counts each cell once: a repeated row overwrites its values without raising the
            // count.
            if (component == 0 && slot < 0) ++found;
            slot = values[component];
        }
    }
    // Every cell of the grid must have appeared; otherwise the file is taken as incomplete.
    if (found != kResultCellsPerComponent) return std::nullopt;
    return errors;
}

ViewerResult readViewerResult(const std::string& path) {
    const std::string bytes = readWholeFile(path, kResultFileLimitBytes);
    ViewerResult result = parseViewerResult(bytes, path);
    // The uncertainty file is an extra: one that belongs to another run (an
    // older run of the same name, or one killed between its two renames) or
    // that cannot be read is left aside without a word.
    try {
        const std::string uncertainty = readWholeFile(path + kUncertaintyFileSuffix, kResultFileLimitBytes);
        if (belongsToResult(uncertainty, bytes)) {
            if (auto errors = parseStandardErrors(uncertainty)) {
                result.standardErrors = std::move(*errors);
                // The identity line is the first line; with no newline the whole file is taken.
                const std::string_view firstLine(uncertainty.data(), std::min(uncertainty.find('\n'), uncertainty.size()));
                if (const auto identity = parseIdentityLine(firstLine)) {
                    result.estimator = identityValue(*identity, "estimator").value_or("");
                }
            }
        }
    } catch (const InputError&) {
    }
    return result;
}

std::optional<HeaderGeometry> headerGeometry(const std::array<std::string, kResultHeaderLines>& headerUtf8) {
    double values[5] = {};
    for (int i = 0; i < 5; ++i) {
        // The five lines after the spectrum block, in the order angle, FID, FSD, field size, couch
        // thickness; the number is read from just after the first '='.
        const std::string& line = headerUtf8[kSpectrumHeaderLines + i];
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::optional<double> value = parseFreeFormatReal(std::string_view(line).substr(equals + 1));
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    return HeaderGeometry{values[0], values[1], values[2], values[3], values[4]};
}

std::string photonCountLine(const std::string& line15) {
    return " 入射光子数 = " + formatScientificPattern(leadingNumber(line15), 2) + "個";
}

std::vector<std::string> headerDisplayLines(
    const std::array<std::string, kResultHeaderLines>& headerShiftJis) {
    const std::string separator = "  ---------------------";
    std::vector<std::string> lines;
    // The header lines plus the leading empty line and the two separators, with the last header
    // line replaced by the photon count.
    lines.reserve(kResultHeaderLines + 3);
    lines.emplace_back();
    for (int line = 0; line < kSpectrumHeaderLines; ++line) {
        lines.push_back(shiftJisToUtf8(headerShiftJis[line]));
    }
    lines.push_back(separator);
    for (int line = kSpectrumHeaderLines; line < kResultHeaderLines - 1; ++line) {
        lines.push_back(shiftJisToUtf8(headerShiftJis[line]));
    }
    lines.push_back(separator);
    lines.push_back(photonCountLine(headerShiftJis[kResultHeaderLines - 1]));
    return lines;
}

std::string geometrySummary(const std::array<std::string, kResultHeaderLines>& headerUtf8) {
    std::string summary;
    for (int line = kSpectrumHeaderLines; line < kResultHeaderLines - 1; ++line) {
        if (!summary.empty()) summary += ", ";
        summary += trimmed(headerUtf8[line]);
    }
    return summary;
}

std::string runSummary(const std::array<std::string, kResultHeaderLines>& headerUtf8) {
    // trimmed drops the leading space that photonCountLine puts before its text.
    return geometrySummary(headerUtf8) + ", " +
           trimmed(photonCountLine(headerUtf8[kResultHeaderLines - 1]));
}

}  // namespace velmora
