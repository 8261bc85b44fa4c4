/*
 * Reads and checks the engine's inputs: the cross-section table, the scattering factors with their
 * coherent CDF, the air coefficients, the spectrum and the run parameters. RecordReader splits
 * only the lines a format can hold. It turns a missing line or a bad field into an InputError
 * naming the file, line and field. Each table parser first checks the fields as read, then checks
 * what the transport derives from them, such as interpolated coefficients, the coherent CDF and
 * the smallest coherent x. The scattering factors must be parsed before checkedCoherentCdf builds
 * the CDF from them.
 */
#include "engine/io/input_files.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/physics/scattering.h"
#include "engine/random/uniform_generator.h"
#include "engine/transport/transport.h"
#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

// An empty or "." directory yields the bare name rather than "/Water.mix" or "./Water.mix".
std::string pathOf(const std::string& directory, const char* fileName) {
    if (directory.empty() || directory == ".") return fileName;
    return directory + "/" + fileName;
}

// Inclusive 1-based character positions of a fixed-width field, plus the label used in error
// messages.
struct Column {
    int first;
    int last;
    const char* name;
};

// The energies at which the transport looks coefficients up: from the cut-off
// (a photon below it is not followed) to the top spectrum bin.
constexpr float kLowestLookupKeV = kEnergyCutOffKeV;
constexpr float kHighestLookupKeV = 150.0f;

// %g gives six significant digits; this text only feeds messages, never stored values.
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

class RecordReader {
public:
    // Only the `maxLines` lines the format has are split; the rest is never read.
    RecordReader(std::string_view bytes, const std::string& fileName, std::size_t maxLines)
        : lines_(splitLines(bytes, maxLines)), fileName_(fileName) {}

    // Line numbers are 1-based; a line past the split ones throws instead of reading out of range.
    const std::string& line(int lineNumber, const char* what) const {
        if (lineNumber > static_cast<int>(lines_.size())) {
            throw InputError(fileName_, lineNumber, what, "the file ends before this line");
        }
        return lines_[lineNumber - 1];
    }

    // A fixed-width real, with `impliedDecimals` for a field without a point.
    float field(int lineNumber, const Column& column, int impliedDecimals) const {
        return readColumnFloat(line(lineNumber, column.name), column.first, column.last, impliedDecimals, fileName_,
                               lineNumber, column.name);
    }

    // A line that starts like a number but does not parse is reported as too large; any other
    // failure is reported as not beginning with a number.
    double freeFormat(int lineNumber, const char* what) const {
        const std::string& text = line(lineNumber, what);
        const auto value = parseFreeFormatReal(text);
        if (!value) {
            throw InputError(fileName_, lineNumber, what,
                             beginsWithFreeFormatNumber(text) ? "the number is too large" : "does not begin with a number");
        }
        return *value;
    }

    // [[noreturn]] lets callers use fail in a branch exactly like a throw.
    [[noreturn]] void fail(int lineNumber, const char* what, const std::string& reason) const {
        throw InputError(fileName_, lineNumber, what, reason);
    }

private:
    std::vector<std::string> lines_;
    std::string fileName_;
};

// What the transport derives from the coefficients at every energy it can
// meet: three finite positive coefficients, a finite total whose longest flight
// is finite, and a photoelectric share above 0 (so that every history ends,
// however rarely the photon leaves its place). Log-log interpolation is
// monotone on each interval, so the interval ends and the rows in between
// stand for every energy.
void checkLookupCoefficients(const CrossSectionTable& table, const std::string& fileName) {
    // The check points are the cut-off, every table energy strictly between the cut-off and 150
    // keV, and 150 keV itself. Because interpolation is monotone between rows, these points bound
    // every energy in between.
    std::vector<float> energies{kLowestLookupKeV};
    for (int row = 1; row <= table.count; ++row) {
        if (table.energy[row] > kLowestLookupKeV && table.energy[row] < kHighestLookupKeV) {
            energies.push_back(table.energy[row]);
        }
    }
    energies.push_back(kHighestLookupKeV);
    // The flight length in mean free paths for generator output 1; dividing it by each total tests
    // that this flight stays finite in float.
    const double longestFlightPaths = -std::log(static_cast<double>(UniformGenerator::toDeviate(1)));
    for (const float energy : energies) {
        // Finds the upper row of the interval: the first row from 2 whose energy exceeds `energy`,
        // capped at count. E.g. with rows 10, 20 and 30 keV and energy 20, it stops at upper = 3,
        // so the interval is rows 2 and 3.
        int upper = 2;
        while (upper < table.count && table.energy[upper] <= energy) ++upper;
        const int lineNumber = upper - 1 + 3;  // the lower row of the interval
        const std::string where = "at " + numberText(energy) + " keV (interpolated between the rows of lines " +
                                  std::to_string(lineNumber) + " and " + std::to_string(lineNumber + 1) + ")";
        auto fail = [&](const std::string& reason) {
            throw InputError(fileName, lineNumber, "coefficients (columns 10-39)", where + " " + reason);
        };
        const Coefficients mu = coefficientsAt(table, energy);
        for (const float c : {mu.coherent, mu.incoherent, mu.photoelectric}) {
            if (!(c > 0.0f) || !std::isfinite(c)) {
                fail("the coefficients come out as coherent " + numberText(mu.coherent) + ", incoherent " +
                     numberText(mu.incoherent) + ", photoelectric " + numberText(mu.photoelectric) +
                     " 1/cm; every one must be finite and positive");
            }
        }
        // The three coefficients are added in double and rounded to float once.
        const float total = static_cast<float>(static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent);
        // A tiny but finite total can still make the longest flight overflow float, so both values
        // are tested.
        if (!std::isfinite(total) || !std::isfinite(static_cast<float>(longestFlightPaths / total))) {
            fail("the total coefficient " + numberText(total) + " 1/cm gives no finite flight length");
        }
        // Two conditions share one message: a photoelectric share that rounds to 0, or a
        // photoelectric-plus-coherent share that rounds above 1.
        const float photoelectricShare = static_cast<float>(static_cast<double>(mu.photoelectric) / total);
        const float coherentLimit = static_cast<float>((static_cast<double>(mu.photoelectric) + mu.coherent) / total);
        if (!(photoelectricShare > 0.0f) || !(coherentLimit <= 1.0f)) {
            fail("the photoelectric share of the total rounds to 0 in single precision; a photon could scatter "
                 "without end");
        }
    }
}

}  // namespace

CrossSectionTable parseCrossSectionTable(std::string_view bytes, const std::string& fileName, EnergyOrder order) {
    // At most three header lines plus kMaxEnergyRows data lines are split.
    const RecordReader reader(bytes, fileName, 3 + kMaxEnergyRows);
    // The title only has to exist and the second line only has to begin with a number; neither
    // value is kept.
    reader.line(1, "title");
    reader.freeFormat(2, "second line");
    const double count = reader.freeFormat(3, "number of energies");
    // The count is read as a real, so fractions such as 3.5 and counts outside 2 to kMaxEnergyRows
    // are rejected.
    if (count != std::floor(count) || count < 2 || count > kMaxEnergyRows) {
        reader.fail(3, "number of energies", "must be a whole number from 2 to 80");
    }

    // "(E9.3,5E10.3)": energy in MeV, coherent, incoherent, photoelectric, two unused.
    static constexpr Column kEnergy{1, 9, "energy (columns 1-9)"};
    static constexpr Column kCoherent{10, 19, "coherent coefficient (columns 10-19)"};
    static constexpr Column kIncoherent{20, 29, "incoherent coefficient (columns 20-29)"};
    static constexpr Column kPhotoelectric{30, 39, "photoelectric coefficient (columns 30-39)"};
    static constexpr Column kUnused5{40, 49, "fifth column (columns 40-49)"};
    static constexpr Column kUnused6{50, 59, "sixth column (columns 50-59)"};

    // This parser fills indices 1 to count, matching the 1-based rows used by the lookup checks.
    CrossSectionTable table;
    table.count = static_cast<int>(count);
    for (int row = 1; row <= table.count; ++row) {
        const int lineNumber = row + 3;
        // Energies are given in MeV; the value is multiplied by 1000 in double and rounded once,
        // e.g. 0.150 becomes 150 keV.
        table.energy[row] = static_cast<float>(static_cast<double>(reader.field(lineNumber, kEnergy, 3)) * 1000.0);
        table.coherent[row] = reader.field(lineNumber, kCoherent, 3);
        table.incoherent[row] = reader.field(lineNumber, kIncoherent, 3);
        table.photoelectric[row] = reader.field(lineNumber, kPhotoelectric, 3);
        // The two unused fields are still parsed so that a malformed one fails the read.
        reader.field(lineNumber, kUnused5, 3);
        reader.field(lineNumber, kUnused6, 3);

        // Logarithms are taken of all three, and the energy search needs ascending rows.
        if (!(table.coherent[row] > 0) || !(table.incoherent[row] > 0) || !(table.photoelectric[row] > 0)) {
            reader.fail(lineNumber, "coefficients (columns 10-39)", "every coefficient must be positive");
        }
        if (!(table.energy[row] > 0) || !std::isfinite(table.energy[row])) {
            reader.fail(lineNumber, kEnergy.name, "must be positive and finite in keV");
        }
        // An edge pair: two rows of one energy, never the first row nor three in a row.
        const bool edgePair = order == EnergyOrder::edgePairs && row > 2 &&
                              table.energy[row] == table.energy[row - 1] &&
                              table.energy[row - 1] > table.energy[row - 2];
        // With edgePairs, a row may repeat the previous energy only if that one rose above the row
        // before it. E.g. 10, 20, 20, 30 passes, but 10, 20, 20, 20 fails on the fourth row, and a
        // repeat at row 2 always fails.
        if (row > 1 && !(table.energy[row] > table.energy[row - 1]) && !edgePair) {
            reader.fail(lineNumber, kEnergy.name, "energies must ascend");
        }
    }
    // The energy search has no upper bound: every photon energy (at most
    // 150 keV) must lie below the last row.
    if (!(table.energy[table.count] > 150.0f)) {
        reader.fail(table.count + 3, kEnergy.name, "the last energy must lie above 150 keV (0.150 MeV)");
    }
    // Runs only once all rows are read and ordered, since it interpolates across the whole table.
    checkLookupCoefficients(table, fileName);
    return table;
}

ScatteringFactorTable parseScatteringFactorTable(std::string_view bytes, const std::string& fileName) {
    // The file has no header, so row numbers equal line numbers.
    const RecordReader reader(bytes, fileName, kScatteringPoints);
    // "(E10.3,2E12.5)": x in 1/Angstrom, F(x), S(x).
    static constexpr Column kX{1, 10, "x (columns 1-10)"};
    static constexpr Column kFormFactor{11, 22, "form factor (columns 11-22)"};
    static constexpr Column kIncoherent{23, 34, "incoherent scattering function (columns 23-34)"};

    ScatteringFactorTable table;
    for (int row = 1; row <= kScatteringPoints; ++row) {
        table.x[row] = reader.field(row, kX, 3);
        // Fields without a point get five implied decimals for F and S, and three for x.
        table.formFactor[row] = reader.field(row, kFormFactor, 5);
        table.incoherentFunction[row] = reader.field(row, kIncoherent, 5);
        if (row > 1 && !(table.x[row] > table.x[row - 1])) reader.fail(row, kX.name, "x must ascend");
        if (table.formFactor[row] < 0 || table.incoherentFunction[row] < 0) {
            reader.fail(row, "F(x), S(x) (columns 11-34)", "must not be negative");
        }
    }
    // With x ascending row by row, a non-negative first x keeps every x non-negative.
    if (table.x[1] < 0) reader.fail(1, kX.name, "must not be negative");
    if (!(table.x[kScatteringPoints] >= 10.0f)) {
        reader.fail(kScatteringPoints, kX.name, "the last x must be at least 10 1/Angstrom");
    }
    if (!(table.incoherentFunction[kScatteringPoints] > 0)) {
        reader.fail(kScatteringPoints, kIncoherent.name, "S(x) of the last row must be positive");
    }
    bool anyFormFactor = false;
    for (int row = 3; row <= kScatteringPoints; ++row) anyFormFactor |= table.formFactor[row] > 0;
    if (!anyFormFactor) reader.fail(3, kFormFactor.name, "the form factor is zero everywhere above x(2)");
    return table;
}

CoherentCdf checkedCoherentCdf(ScatteringFactorTable& factors, const std::string& fileName) {
    static constexpr const char* kFormFactorField = "form factor (columns 11-22)";
    CoherentCdf cdf;
    // The CDF is built first; the loop below only repeats its running sum to find the row where it
    // fails.
    buildCoherentCdf(factors, cdf);

    // The running sum of buildCoherentCdf, to name the row where it leaves
    // single precision or where it stops growing.
    const auto& x = factors.x;
    float sum = factors.formFactor[1];
    float sumAtSecondRow = sum;
    for (int i = 2; i <= kScatteringPoints; ++i) {
        const double f = factors.formFactor[i];
        // Each step adds (x(i) - x(i-1)) F(x(i))^2 x(i) in double and rounds to float. E.g. x
        // rising from 1 to 2 with F = 3 adds 1 * 9 * 2 = 18.
        sum = static_cast<float>(sum + (static_cast<double>(x[i]) - x[i - 1]) * f * f * x[i]);
        if (!std::isfinite(sum)) {
            throw InputError(fileName, i, kFormFactorField,
                             "the coherent distribution (the running sum of (x(i) - x(i-1)) F(x(i))^2 x(i)) "
                             "exceeds single precision at this row; is F(x) or x far too large?");
        }
        if (i == 2) sumAtSecondRow = sum;
    }
    // The sum must end strictly above its row-2 value, meaning rows 3 on must add something that
    // survives single precision.
    if (!(sum > sumAtSecondRow)) {
        throw InputError(fileName, 3, kFormFactorField,
                         "F(x)^2 x above x(2) adds nothing to the coherent distribution in single precision; "
                         "the form factor is too small against F(x(1))");
    }
    const auto& c = cdf.value;
    for (int i = 1; i <= kScatteringPoints; ++i) {
        // Each entry must lie in [0, 1] and must not fall from the previous one; the negated tests
        // also catch NaN.
        if (!(c[i] >= 0.0f && c[i] <= 1.0f) || (i > 1 && !(c[i] >= c[i - 1]))) {
            throw InputError(fileName, i, kFormFactorField,
                             "the coherent distribution is " + numberText(c[i]) +
                                 " at this row; it must rise from 0 to 1");
        }
    }
    // Compared exactly: a top that is merely close to 1 is rejected.
    if (!(cdf.top == 1.0f)) {
        throw InputError(fileName, kScatteringPoints, kFormFactorField,
                         "the coherent distribution ends at " + numberText(cdf.top) + ", not at 1");
    }

    // The sampler rejects an x beyond E / 12.4 and draws again: at the cut-off
    // energy at least its smallest x must be possible, or it never ends.
    const float smallest = sampleCoherentX(factors, cdf, 0.0f);
    // x times hc over the cut-off energy gives sin(theta/2) for the smallest x the sampler
    // returns, at deviate 0; that value must not exceed 1.
    const float halfAngleSine = static_cast<float>(static_cast<double>(smallest) * kHcKeVAngstrom / kLowestLookupKeV);
    if (!(halfAngleSine <= 1.0f)) {
        // For the message, the row chosen is the last one, from row 2 on, before the first
        // positive CDF entry.
        int row = 2;
        while (row < kScatteringPoints && !(c[row + 1] > 0.0f)) ++row;
        throw InputError(fileName, row, "x (columns 1-10)",
                         "the smallest x that coherent scattering draws, " + numberText(smallest) +
                             " 1/Angstrom, lies beyond sin(theta/2) = 1 at the " + numberText(kLowestLookupKeV) +
                             " keV cut-off (x <= E / 12.4); coherent scattering could never end");
    }
    return cdf;
}

AirCoefficients parseAirCoefficients(std::string_view bytes, const std::string& fileName) {
    // The file has no header; only the fifth field is kept, and the first four are parsed so that
    // malformed text fails.
    const RecordReader reader(bytes, fileName, kAirCoefficientRows);
    // "(E9.3,4E13.5)": the row's energy, three unused columns, air mu_en/rho.
    static constexpr Column kColumns[] = {
        {1, 9, "energy (columns 1-9)"},          {10, 22, "second column (columns 10-22)"},
        {23, 35, "third column (columns 23-35)"}, {36, 48, "fourth column (columns 36-48)"},
    };
    static constexpr Column kAir{49, 61, "air coefficient (columns 49-61)"};

    AirCoefficients air;
    for (int row = 1; row <= kAirCoefficientRows; ++row) {
        reader.field(row, kColumns[0], 3);
        for (int c = 1; c < 4; ++c) reader.field(row, kColumns[c], 5);
        air.value[row] = reader.field(row, kAir, 5);
        // Zero is accepted; only negative air values fail.
        if (air.value[row] < 0) reader.fail(row, kAir.name, "must not be negative");
    }
    return air;
}

InteractionData loadInteractionData(const std::string& directory) {
    InteractionData data;
    data.crossSections = parseCrossSectionTable(readWholeFile(pathOf(directory, kCrossSectionFileName)),
                                                kCrossSectionFileName);
    data.scatteringFactors = parseScatteringFactorTable(
        readWholeFile(pathOf(directory, kScatteringFactorFileName)), kScatteringFactorFileName);
    // Must follow the scattering-factor parse, since the CDF is built from those factors; any
    // throw ends the load with nothing returned.
    data.coherentCdf = checkedCoherentCdf(data.scatteringFactors, kScatteringFactorFileName);
    data.air = parseAirCoefficients(readWholeFile(pathOf(directory, kAirCoefficientFileName)),
                                    kAirCoefficientFileName);
    return data;
}

InteractionData interactionDataFromBytes(std::string_view crossSections, std::string_view scatteringFactors,
                                         std::string_view airCoefficients) {
    InteractionData data;
    // Byte sources get the standard file names, so error messages read the same as for files on
    // disk.
    data.crossSections = parseCrossSectionTable(crossSections, kCrossSectionFileName);
    data.scatteringFactors = parseScatteringFactorTable(scatteringFactors, kScatteringFactorFileName);
    data.coherentCdf = checkedCoherentCdf(data.scatteringFactors, kScatteringFactorFileName);
    data.air = parseAirCoefficients(airCoefficients, kAirCoefficientFileName);
    return data;
}

Spectrum loadSpectrum(const std::string& directory) {
    return parseSpectrumFile(readWholeFile(pathOf(directory, kSpectrumFileName)), kSpectrumFileName);
}

RunParameters loadRunParameters(const std::string& directory) {
    return parseRunParameterFile(readWholeFile(pathOf(directory, kRunParameterFileName)), kRunParameterFileName);
}

std::vector<std::pair<std::string, std::string>> inputFileDigests(const std::string& directory) {
    std::vector<std::pair<std::string, std::string>> digests;
    for (const char* name : {kCrossSectionFileName, kScatteringFactorFileName, kAirCoefficientFileName,
                             kSpectrumFileName, kRunParameterFileName}) {
        // Each name is wrapped in double quotes as its key. The order comes from this list, not
        // from the directory.
        digests.emplace_back("\"" + std::string(name) + "\"", sha256Hex(readWholeFile(pathOf(directory, name))));
    }
    return digests;
}

}  // namespace velmora
