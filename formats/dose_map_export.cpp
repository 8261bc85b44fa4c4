/*
 * Turns a dose result file into dose map arrays with a JSON metadata block, together with its
 * uncertainty side file when one belongs to it. It writes them as an npz archive, as MetaImage
 * pairs, or both. readDoseMap reads the result and any side file, and doseMapFromResult parses the
 * header into facts. It then takes six columns from the side file, or primary and scatter doses
 * from the result itself, and builds the metadata with doseMapMeta. Arrays are x-major, indexed
 * ix*kResultYBins+iy, and doseMapImage transposes them for MetaImage. Format parsing and path
 * listing are separate, so a caller can know the files before writing them.
 */
#include "formats/dose_map_export.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <sys/stat.h>

#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/shift_jis.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

constexpr std::size_t kCells = kResultCellsPerComponent;
constexpr const char* kUncertaintyColumns = "ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se";

// Spaces and tabs go from both ends; a carriage return goes only from the end.
std::string_view trimmedView(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// A whole token as a number; nothing for anything else (asterisks of a field
// too narrow for its value, an empty field).
std::optional<double> numberOf(std::string_view token) {
    // For example, " +1.5E-03 " gives 0.0015, while "1.5x" fails because the parse stops before
    // the end, and an infinite or NaN result is refused. The leading '+' is removed here because
    // from_chars does not accept it.
    token = trimmedView(token);
    if (token.empty()) return std::nullopt;
    if (token.front() == '+') token.remove_prefix(1);
    double value = 0;
    const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != token.data() + token.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<float> asFloat(std::optional<double> value) {
    if (!value) return std::nullopt;
    return static_cast<float>(*value);
}

// The number between " = " and the unit of a labelled header line.
std::optional<float> labelledValue(std::string_view line) {
    // For example, "Incidence angle = 30.0 [deg]" trims to "30.0 [deg]", and the token before the
    // first space gives 30. Without a space the whole rest is parsed; without '=' there is no
    // value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view rest = trimmedView(line.substr(equals + 1));
    return asFloat(numberOf(rest.substr(0, rest.find(' '))));
}

// The air kerma of the last line, " Air kerma = .250E-09 [Gy] at FSD".
std::optional<float> airKermaOf(std::string_view bytes) {
    // rfind picks the last label. The slice stops at '[', so " = .250E-09 " yields 2.5e-10; with
    // no '[', the slice runs to the end.
    const std::size_t label = bytes.rfind("Air kerma =");
    if (label == std::string_view::npos) return std::nullopt;
    return labelledValue(bytes.substr(label, bytes.find('[', label) - label));
}

std::string withoutPath(const std::string& path) {
    // Only '/' is taken as a separator.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const std::string& path) {
    // lstat makes a symbolic link count as present even when its target is missing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The columns of the uncertainty file, by name, into the six arrays.
void readUncertaintyColumns(std::string_view bytes, const std::string& fileName, DoseMapArrays& maps) {
    // Leading lines starting with '#' are skipped, and an empty line stops the skip. The next line
    // must equal the column names exactly; otherwise the error reports its 1-based line number.
    const std::vector<std::string> lines = splitLines(bytes);
    std::size_t columnLine = 0;
    while (columnLine < lines.size() && !lines[columnLine].empty() && lines[columnLine][0] == '#') ++columnLine;
    if (columnLine >= lines.size() || lines[columnLine] != kUncertaintyColumns)
        throw InputError(fileName, static_cast<int>(columnLine + 1), "column names",
                         std::string("the column line is not \"") + kUncertaintyColumns + "\"");
    std::vector<float>* columns[6] = {&maps.total,   &maps.totalSe,   &maps.primary,
                                      &maps.primarySe, &maps.scatter, &maps.scatterSe};
    static constexpr const char* kNames[6] = {"total", "total_se", "primary", "primary_se", "scatter", "scatter_se"};
    // All six arrays are zero-filled to full size before any row is read.
    for (std::vector<float>* column : columns) column->assign(kCells, 0.0f);
    std::size_t row = 0;
    for (std::size_t i = columnLine + 1; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i + 1);
        // An empty line is accepted only as the last line; anywhere else it fails the field count.
        if (lines[i].empty() && i + 1 == lines.size()) break;
        if (row >= kCells) throw InputError(fileName, lineNumber, "", "more rows than the 80,000 bins of a map");
        std::vector<std::string_view> fields;
        std::string_view rest = lines[i];
        // Splitting at every comma keeps empty fields, so "a,,b" gives three fields.
        for (;;) {
            const std::size_t comma = rest.find(',');
            fields.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (fields.size() != 10)
            throw InputError(fileName, lineNumber, "", "the row has " + std::to_string(fields.size()) +
                                                           " fields; 10 are expected");
        // Rows must run ix-major: row 0 is (1, 1), and row kResultYBins is (2, 1). Fields 2 and 3,
        // the centres, are not read.
        const int ix = static_cast<int>(row / kResultYBins) + 1, iy = static_cast<int>(row % kResultYBins) + 1;
        // An unparseable index is nullopt, which compares unequal, so it also fails.
        if (numberOf(fields[0]) != ix || numberOf(fields[1]) != iy)
            throw InputError(fileName, lineNumber, "ix,iy",
                             "bin (" + std::to_string(ix) + ", " + std::to_string(iy) + ") is expected here");
        // Fields 4 to 9 fill the arrays in column-name order. A missing or negative value stops
        // the read with that column's name.
        for (int c = 0; c < 6; ++c) {
            const std::optional<double> value = numberOf(fields[4 + c]);
            if (!value || *value < 0)
                throw InputError(fileName, lineNumber, kNames[c],
                                 "\"" + std::string(fields[4 + c]) + "\" is not a dose of zero or more");
            (*columns[c])[row] = static_cast<float>(*value);
        }
        ++row;
    }
    // A short file is reported at its last line number.
    if (row != kCells)
        throw InputError(fileName, static_cast<int>(lines.size()), "",
                         "the file ends after " + std::to_string(row) + " of the 80,000 bins");
}

}  // namespace

// Names match the uncertainty columns; any other name throws.
const std::vector<float>& DoseMapArrays::quantity(std::string_view name) const {
    if (name == "total") return total;
    if (name == "total_se") return totalSe;
    if (name == "primary") return primary;
    if (name == "primary_se") return primarySe;
    if (name == "scatter") return scatter;
    if (name == "scatter_se") return scatterSe;
    throw std::invalid_argument("no dose map quantity \"" + std::string(name) + "\"");
}

std::vector<double> doseMapXCentresCm() {
    // (ix - 200.5) / 10 rounds once, so the centres are the decimals -19.95 ... 19.95.
    std::vector<double> centres(kResultXBins);
    // For example, ix = 1 gives -399/20 = -19.95, and ix = 200 gives -1/20 = -0.05.
    for (int ix = 1; ix <= kResultXBins; ++ix) centres[ix - 1] = (2.0 * ix - 401.0) / 20.0;
    return centres;
}

std::vector<double> doseMapYCentresCm() {
    std::vector<double> centres(kResultYBins);
    // The y centres start at 0.05 because y is folded into |y|: iy = 1 gives 1/20.
    for (int iy = 1; iy <= kResultYBins; ++iy) centres[iy - 1] = (2.0 * iy - 1.0) / 20.0;
    return centres;
}

// Absent numbers and empty texts become JSON null, not missing keys, so every map carries the same
// set of keys.
JsonObject doseMapMeta(const DoseMapFacts& facts) {
    const auto optional = [](JsonObject& object, const std::string& key, const std::optional<float>& value) {
        if (value) {
            object.addNumber(key, *value);
        } else {
            object.addNull(key);
        }
    };
    const auto textOrNull = [](JsonObject& object, const std::string& key, const std::string& value) {
        if (value.empty()) {
            object.addNull(key);
        } else {
            object.addString(key, value);
        }
    };
    JsonObject meta;
    meta.addString("description",
                   "Absorbed dose to water in the scoring layer below the phantom's entrance surface, per 1 Gy of "
                   "primary air kerma free in air at the focus-to-surface distance (FSD)");
    meta.addString("program", facts.program);
    meta.addString("result_file", facts.resultFileName);
    meta.addString("result_sha256", facts.resultSha256);
    meta.addInteger("result_bytes", static_cast<std::int64_t>(facts.resultBytes));

    meta.addString("dose_unit", "Gy per Gy of primary air kerma at the FSD (total, primary, scatter and their _se)");
    meta.addString("length_unit", "cm (x_cm, y_cm and every _cm value)");
    meta.addString("normalisation",
                   "energy deposited per mass of water in each 0.1 cm bin of the scoring layer, divided by the "
                   "primary air kerma free in air at the FSD of all the run's photons (air_kerma_gy, in Gy)");
    optional(meta, "air_kerma_gy", facts.airKermaGy);

    JsonObject run;
    optional(run, "incidence_angle_deg", facts.incidenceAngleDeg);
    optional(run, "fid_cm", facts.fidCm);
    optional(run, "fsd_cm", facts.fsdCm);
    optional(run, "field_size_at_fid_cm", facts.fieldSizeCm);
    optional(run, "couch_water_equivalent_cm", facts.couchCm);
    optional(run, "photon_count", facts.photonCount);
    meta.addObject("run_parameters", run);
    meta.addStrings("spectrum_header", facts.spectrumHeader);
    textOrNull(meta, "estimator", facts.estimator);
    textOrNull(meta, "mode", facts.mode);

    JsonObject layer;
    layer.addString("medium", "water");
    // The layer starts at the couch thickness, because depth is measured from the couch's outer
    // face.
    optional(layer, "depth_from_cm", facts.couchCm);
    layer.addNumber("thickness_cm", facts.layerCm);
    layer.addString("depth", "z from the couch's outer face; the phantom's entrance surface is at the couch thickness");
    meta.addObject("layer", layer);

    JsonObject geometry;
    JsonObject phantom;
    phantom.addString("material", "water");
    const double size[3] = {40, 40, 20};
    phantom.addNumbers("size_cm", size);
    geometry.addObject("phantom", phantom);
    JsonObject couch;
    couch.addString("material", "water");
    optional(couch, "thickness_cm", facts.couchCm);
    couch.addString("position", "a slab in contact with the phantom's entrance surface");
    geometry.addObject("couch", couch);
    meta.addObject("geometry", geometry);

    JsonObject grid;
    grid.addInteger("x_bins", kResultXBins);
    grid.addInteger("y_bins", kResultYBins);
    grid.addNumber("bin_cm", kDoseMapBinCm);
    grid.addString("index", "[ix - 1, iy - 1] for x bin ix and |y| bin iy, as in the result file");
    grid.addString("x_cm", "bin centre along the entrance face in the plane of incidence, relative to the central "
                           "ray's entry point");
    grid.addString("y_cm", "bin centre in |y| across the plane of incidence (both halves folded into one bin)");
    meta.addObject("grid", grid);
    // batches is set only when the uncertainty file is used, so maps read from the result alone
    // get a null here.
    if (facts.batches > 0) {
        meta.addString("standard_errors", "from the spread of " + std::to_string(facts.batches) +
                                              " independent batches of the run (one standard error)");
    } else {
        meta.addNull("standard_errors");
    }
    meta.addString("dose_values", facts.doseValues);
    return meta;
}

// For example, "npz,mhd" sets both formats. "npz," fails on the empty second name, "mhd,mhd" fails
// as named twice, and an empty list fails at once.
ExportFormats parseExportFormats(std::string_view list) {
    ExportFormats formats;
    if (list.empty()) throw std::invalid_argument("no export format given (npz, mhd or npz,mhd)");
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool* flag = name == "npz" ? &formats.npz : name == "mhd" ? &formats.mhd : nullptr;
        if (!flag) throw std::invalid_argument("unknown export format \"" + std::string(name) + "\" (npz, mhd)");
        if (*flag) throw std::invalid_argument("export format \"" + std::string(name) + "\" named twice");
        *flag = true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return formats;
}

// ".ddat" is stripped only when a character other than '/' precedes it. "run.ddat" becomes "run",
// while ".ddat" and "dir/.ddat" stay whole so the stem is never empty or a bare directory.
std::string exportStem(const std::string& resultPath) {
    const std::string extension = ".ddat";
    if (resultPath.size() > extension.size() &&
        resultPath.compare(resultPath.size() - extension.size(), extension.size(), extension) == 0 &&
        resultPath[resultPath.size() - extension.size() - 1] != '/')
        return resultPath.substr(0, resultPath.size() - extension.size());
    return resultPath;
}

// Each MetaImage quantity yields a .raw and an .mhd path, and the _se quantities are left out when
// withStandardErrors is false.
std::vector<std::string> exportPaths(const std::string& stem, ExportFormats formats, bool withStandardErrors) {
    std::vector<std::string> paths;
    if (formats.npz) paths.push_back(stem + ".npz");
    if (formats.mhd) {
        for (const char* quantity : kDoseMapQuantities) {
            if (!withStandardErrors && std::string_view(quantity).ends_with("_se")) continue;
            paths.push_back(stem + "." + quantity + ".raw");
            paths.push_back(stem + "." + quantity + ".mhd");
        }
    }
    return paths;
}

std::vector<NpyArray> doseMapNpyArrays(const DoseMapArrays& maps) {
    const std::vector<std::size_t> shape = {kResultXBins, kResultYBins};
    std::vector<NpyArray> arrays;
    for (const char* quantity : kDoseMapQuantities) {
        const std::vector<float>& values = maps.quantity(quantity);
        // Empty arrays are skipped. A map read from the result file alone never sizes its _se
        // arrays, so those are left out.
        if (values.empty()) continue;
        arrays.push_back(npyFloat32(quantity, shape, values));
    }
    const std::vector<double> x = doseMapXCentresCm(), y = doseMapYCentresCm();
    arrays.push_back(npyFloat64("x_cm", {x.size()}, x));
    arrays.push_back(npyFloat64("y_cm", {y.size()}, y));
    arrays.push_back(npyString("meta", maps.meta.text()));
    return arrays;
}

// The transpose writes buffer[iy*kResultXBins+ix], so x varies fastest, which is the order
// MetaImage uses for its first dimension. writeDoseMapExports fills and reuses one buffer across
// quantities.
MetaImage doseMapImage(const std::vector<float>& xMajor, std::vector<float>& buffer) {
    if (xMajor.size() != kCells) throw std::invalid_argument("a dose map holds 80,000 values");
    buffer.resize(kCells);
    for (std::size_t ix = 0; ix < kResultXBins; ++ix)
        for (std::size_t iy = 0; iy < kResultYBins; ++iy) buffer[iy * kResultXBins + ix] = xMajor[ix * kResultYBins + iy];
    // The factor of 10 turns cm into mm. The origin is the first bin centre, for example -19.95 cm
    // as -199.5 mm.
    const double mmPerBin = 10.0 * kDoseMapBinCm;
    return MetaImage{{kResultXBins, kResultYBins},
                     {mmPerBin, mmPerBin},
                     {10.0 * doseMapXCentresCm().front(), 10.0 * doseMapYCentresCm().front()},
                     buffer};
}

void writeDoseMapExports(const std::string& stem, const DoseMapArrays& maps, ExportFormats formats) {
    if (formats.npz) writeNpzFile(stem + ".npz", doseMapNpyArrays(maps));
    if (formats.mhd) {
        std::vector<float> buffer;
        for (const char* quantity : kDoseMapQuantities) {
            const std::vector<float>& values = maps.quantity(quantity);
            if (values.empty()) continue;
            writeMetaImage(stem + "." + quantity + ".mhd", doseMapImage(values, buffer));
        }
    }
}

DoseMapArrays doseMapFromResult(std::string_view resultBytes, const std::string& resultName,
                                const std::optional<std::string>& uncertaintyBytes, const std::string& program) {
    const std::array<std::string, kResultHeaderLines> header = parseResultHeader(resultBytes, resultName);
    DoseMapFacts facts;
    facts.program = program;
    facts.resultFileName = withoutPath(resultName);
    facts.resultSha256 = sha256Hex(resultBytes);
    facts.resultBytes = resultBytes.size();
    for (int i = 0; i < kSpectrumHeaderLines; ++i) facts.spectrumHeader[i] = shiftJisToUtf8(header[i]);
    facts.incidenceAngleDeg = labelledValue(header[9]);
    facts.fidCm = labelledValue(header[10]);
    facts.fsdCm = labelledValue(header[11]);
    facts.fieldSizeCm = labelledValue(header[12]);
    facts.couchCm = labelledValue(header[13]);
    facts.photonCount = asFloat(numberOf(header[14]));
    // Only the last 200 bytes, or the whole file if it is shorter, are searched for the air kerma
    // line.
    facts.airKermaGy = airKermaOf(resultBytes.substr(resultBytes.size() > 200 ? resultBytes.size() - 200 : 0));

    DoseMapArrays maps;
    // A side file is used only if belongsToResult matches it to this result; otherwise the doses
    // come from the result file.
    const bool withSideFile = uncertaintyBytes && belongsToResult(*uncertaintyBytes, resultBytes);
    if (withSideFile) {
        readUncertaintyColumns(*uncertaintyBytes, resultName + kUncertaintyFileSuffix, maps);
        const std::optional<IdentityFields> identity =
            parseIdentityLine(std::string_view(*uncertaintyBytes).substr(0, uncertaintyBytes->find('\n')));
        // The estimator falls back to "analog" when the identity line does not parse or lacks that
        // field.
        facts.estimator = identity ? identityValue(*identity, "estimator").value_or("analog") : "analog";
        facts.mode = "multi-core";
        facts.batches = 64;
        facts.doseValues = "from the uncertainty file " + withoutPath(resultName) + kUncertaintyFileSuffix +
                           ": doses to six significant digits, standard errors to three";
    } else {
        const ResultDoses doses = parseResultDoses(resultBytes, resultName);
        maps.total.resize(kCells);
        maps.primary.resize(kCells);
        maps.scatter.resize(kCells);
        for (std::size_t i = 0; i < kCells; ++i) {
            maps.primary[i] = static_cast<float>(doses.primary[i]);
            maps.scatter[i] = static_cast<float>(doses.scatter[i]);
            // Primary and scatter are summed before the single rounding to float, so the total is
            // not the sum of the two rounded values.
            maps.total[i] = static_cast<float>(doses.primary[i] + doses.scatter[i]);
        }
        facts.doseValues = "from the result file: four significant digits (E11.4)";
    }
    maps.meta = doseMapMeta(facts);
    return maps;
}

DoseMapArrays readDoseMap(const std::string& resultPath, const std::string& program) {
    const std::string resultBytes = readWholeFile(resultPath, kResultFileLimitBytes);
    std::optional<std::string> side;
    const std::string sidePath = resultPath + kUncertaintyFileSuffix;
    // The side file is looked for at the result path plus its suffix, and it is read under the
    // same size limit as the result.
    if (exists(sidePath)) side = readWholeFile(sidePath, kResultFileLimitBytes);
    return doseMapFromResult(resultBytes, resultPath, side, program);
}

}  // namespace velmora
