#include "formats/run_parameters.h"

#include <optional>
#include <string_view>
#include <vector>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/number_patterns.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kNumberLines = 6;
// The seventh entry names the line that holds the result file name.
constexpr const char* kFieldNames[kNumberLines + 1] = {
    "incidence angle", "FID", "FSD", "field size", "couch thickness", "photon count",
    "result file name"};

// Picks the singular only for a count of exactly one: "1 line", but "0 lines" and "4 lines".
std::string countText(std::size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// One real of lines 1 to 6, held in single precision as the engine keeps it.
float readNumberLine(const std::vector<std::string>& lines, int lineNumber,
                     const std::string& fileName) {
    const char* field = kFieldNames[lineNumber - 1];
    const std::string& line = lines[lineNumber - 1];
    if (line.find_first_not_of(" \t") == std::string::npos)
        throw InputError(fileName, lineNumber, field, "the line is blank; a number is expected");
    // Rounded once, straight from the text to single precision, as a read
    // into a single-precision real does.
    const std::optional<float> value = parseFreeFormatFloat(line);
    // A line that does begin with a number but gives no value is taken to overflow single
    // precision. Any other line is reported as not beginning with a number.
    if (!value) {
        if (beginsWithFreeFormatNumber(line))
            throw InputError(fileName, lineNumber, field,
                             "the number is too large for a single-precision real");
        throw InputError(fileName, lineNumber, field, "the line does not begin with a number");
    }
    return *value;
}

}  // namespace

std::string formatRunParameterFile(const RunParameterInput& input) {
    const std::string& name = input.resultNameShiftJis;
    // A line break inside the name would shift every later line of the file.
    if (name.find_first_of("\r\n") != std::string::npos)
        throw InputError(kRunParameterFileName, kNumberLines + 1, kFieldNames[kNumberLines],
                         "the name contains a line break");
    std::string text;
    text += formatFixedPattern(input.incidenceAngle, 2, 1) + kLineEnd;
    text += formatFixedPattern(input.fid, 2, 1) + kLineEnd;
    text += formatFixedPattern(input.fsd, 2, 1) + kLineEnd;
    text += formatFixedPattern(input.fieldSize, 2, 1) + kLineEnd;
    text += formatFixedPattern(input.couchThickness, 1, 1) + kLineEnd;
    text += formatScientificPattern(input.photonCount, 2) + kLineEnd;
    // The extension is appended here, so the input name carries none. The reader keeps 30 bytes,
    // so a name of more than 25 bytes loses part of ".ddat" when read back.
    text += name + ".ddat" + kLineEnd;
    return text;
}

void writeRunParameterFile(const std::string& path, const RunParameterInput& input) {
    writeFileAtomically(path, formatRunParameterFile(input));
}

RunParameters parseRunParameterFile(std::string_view bytes, const std::string& fileName) {
    const int expectedLines = kNumberLines + 1;
    const std::vector<std::string> lines = splitLines(bytes, expectedLines);
    if (static_cast<int>(lines.size()) < expectedLines) {
        const int missing = static_cast<int>(lines.size()) + 1;
        throw InputError(fileName, missing, kFieldNames[missing - 1],
                         "the line is missing: the file has " +
                             countText(lines.size(), "line", "lines") + ", " +
                             std::to_string(expectedLines) + " are expected");
    }
    RunParameters parameters;
    // The lines are read top to bottom, so the first bad line is the one reported.
    parameters.incidenceAngle = readNumberLine(lines, 1, fileName);
    parameters.fid = readNumberLine(lines, 2, fileName);
    parameters.fsd = readNumberLine(lines, 3, fileName);
    parameters.fieldSize = readNumberLine(lines, 4, fileName);
    parameters.couchThickness = readNumberLine(lines, 5, fileName);
    parameters.photonCount = readNumberLine(lines, 6, fileName);

    // The name is cut or padded to exactly 30 bytes: "scan01.ddat" (11 bytes) gets 19 blanks.
    std::string name = lines[kNumberLines].substr(0, kResultFileNameBytes);
    name.resize(kResultFileNameBytes, ' ');
    parameters.resultFileName = std::move(name);
    // The blank check uses the trimmed name, so a line of only blanks, tabs or CRs is rejected.
    if (trimmedResultFileName(parameters).empty())
        throw InputError(fileName, expectedLines, kFieldNames[kNumberLines],
                         "the result file name is blank");
    return parameters;
}

RunParameters readRunParameterFile(const std::string& path) {
    return parseRunParameterFile(readWholeFile(path), path);
}

std::string trimmedResultFileName(const RunParameters& parameters) {
    // A line that ended in CR CR LF, or in a bare CR, leaves CRs behind the
    // name; they are no more part of it than the blanks.
    const std::string& name = parameters.resultFileName;
    const std::size_t last = name.find_last_not_of(" \t\r");
    // For a name made only of blanks, tabs and CRs, find_last_not_of returns npos, which gives an
    // empty string.
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

}  // namespace velmora
