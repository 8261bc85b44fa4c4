/*
 * Turns loaded inputs into one study. loadStudyInputs reads the interaction data, the spectrum and
 * the run parameters, and checkRunParameters refuses parameters that have no defined result.
 * checkedAirKerma replays the bin loop without any transport, so a study whose normalisation would
 * be undefined is refused before the run starts. makeStudyGeometry folds a negative incidence
 * angle into a mirrored tally. runAllBins walks bins 2 to min(binLimit, kSpectrumBins) with either
 * transport form, and normaliseStudy and resultContents turn the tally into what the result file
 * holds. plannedTotals and runAllBins make the same historiesInBin and addBinToAirKerma calls in
 * the same bin order.
 */
#include "engine/driver/study.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "engine/io/input_files.h"
#include "engine/random/block_generator.h"
#include "engine/transport/tabulated_transport.h"
#include "engine/transport/transport.h"
#include "formats/input_error.h"
#include "formats/shift_jis.h"

namespace velmora {

namespace {
// Pi truncated to 3.141592; toRadians uses it in place of M_PI.
constexpr float kPiDegrees = 3.141592f;  // the engine's single-precision pi
// Added to the couch thickness to give the transport box's zMax in makeStudyGeometry.
constexpr float kPhantomDepthCm = 20.0f;

float toRadians(float degrees) {
    // The product is taken in double and rounded to float once, at the end; for example 30 degrees
    // gives 30 x 3.141592 / 180, about 0.5235987, before that rounding.
    return static_cast<float>(static_cast<double>(degrees) * kPiDegrees / 180.0);
}
}  // namespace

void checkRunParameters(const RunParameters& p, const std::string& fileName) {
    // Each refusal names the line of the parameter file that holds the field (1 for the angle up
    // to 7 for the result name) and throws, so the first failing check is the one reported.
    auto refuse = [&](int line, const char* field, const char* reason) {
        throw InputError(fileName, line, field, reason);
    };
    if (!std::isfinite(p.incidenceAngle)) refuse(1, "incidence angle", "out of range");
    // Written as !(x > 0) because every comparison with a NaN is false, so a NaN is refused here
    // as well; isfinite adds infinity.
    if (!(p.fid > 0) || !std::isfinite(p.fid)) refuse(2, "FID", "must be positive");
    if (!(p.fsd > 0) || !std::isfinite(p.fsd)) refuse(3, "FSD", "must be positive");
    if (!(p.fieldSize > 0) || !std::isfinite(p.fieldSize)) refuse(4, "field size", "must be positive");
    if (!(p.couchThickness >= 0) || !std::isfinite(p.couchThickness)) {
        refuse(5, "couch thickness", "must not be negative");
    }
    // The histories are counted in 64 bits: below 2^62 neither a bin nor the
    // sum over bins (whose weights add up to 1 within rounding) can overflow.
    if (!std::isfinite(p.photonCount) || p.photonCount >= 0x1p62f) refuse(6, "photon count", "out of range");
    // Every ray of the field must meet the entrance plane in front of the focus.
    const double edgeDegrees = std::fabs(static_cast<double>(p.incidenceAngle)) +
                               std::atan(static_cast<double>(p.fieldSize) / (2.0 * p.fid)) * 180.0 / M_PI;
    // Example: angle 30, field size 20 and FID 100 give 30 + atan(0.1) = 30 + 5.71 = 35.71
    // degrees, which passes; the negated form also refuses a NaN edge.
    if (!(edgeDegrees < 90.0)) {
        refuse(1, "incidence angle",
               "the beam edge (angle + atan(field size / (2 FID))) must stay below 90 degrees");
    }
    // The name is checked in its trimmed form, the same form that resultPath later turns into the
    // file name.
    const std::string name = trimmedResultFileName(p);
    if (name.empty()) refuse(7, "result file name", "is empty");
    // An embedded NUL would cut the name short once it is handed to the file system as a C string.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        refuse(7, "result file name", "must not contain a path separator");
    }
    for (const char c : name) {
        // The cast to unsigned char keeps bytes of 0x80 and above from reading as negative; those
        // bytes are left to the Shift_JIS check below.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            refuse(7, "result file name", "must not contain control characters (a CR, a tab, ...)");
        }
    }
    // resultPath later calls value() on this same conversion, and it relies on this check having
    // passed.
    if (!shiftJisToUtf8Exact(name)) refuse(7, "result file name", "holds bytes that are not valid Shift_JIS");
    // The result must not take the place of an input or of the folder itself.
    for (const char* taken : {kCrossSectionFileName, kScatteringFactorFileName, kAirCoefficientFileName,
                              kSpectrumFileName, kRunParameterFileName, ".", ".."}) {
        // An exact byte-for-byte comparison with each input name and with "." and "..".
        if (name == taken) refuse(7, "result file name", "names an input of the run (or the folder itself)");
    }
}

// The run's air-kerma sum and history count, computed without transport. A bin whose truncated
// histories come to 0 or less is skipped and adds to neither total.
RunTotals plannedTotals(const StudyInputs& inputs) {
    RunTotals totals;
    // binLimit comes from the spectrum file and is clamped so the loop never reads past
    // kSpectrumBins.
    const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
    // Bins 0 and 1 are never run, here or in runAllBins or planTasks.
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (histories <= 0) continue;
        totals.airKermaSum =
            addBinToAirKerma(totals.airKermaSum, airCoefficient(inputs.data.air, bin), histories, binEnergy(bin));
        totals.historiesRun += histories;
    }
    return totals;
}

// Checks in this order: no histories at all, then an air-kerma sum of 0, then the finished air
// kerma and the largest dose it would allow. The air kerma is returned only when all of these
// pass.
float checkedAirKerma(const StudyInputs& inputs) {
    const RunTotals totals = plannedTotals(inputs);
    if (totals.historiesRun == 0) {
        throw std::runtime_error(
            "no history would be run: every spectrum weight x photon count is below 1; the run is not started");
    }
    if (!(totals.airKermaSum > 0.0f)) {
        throw std::runtime_error(std::string("the air coefficients (\"") + kAirCoefficientFileName +
                                 "\") of every bin that would run are 0, so the air kerma would be 0; the run is "
                                 "not started");
    }
    const float airKerma = studyAirKerma(inputs, totals);
    // The largest dose any cell could reach: every history's whole energy in one cell.
    double allEnergyKeV = 0;
    const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (histories > 0) allEnergyKeV += static_cast<double>(histories) * binEnergy(bin);
    }
    // The constant is rounded to float first and then widened. The check below asks for twice this
    // dose to fit in a float, which leaves a factor of 2 as headroom; an infinite or NaN quotient
    // fails that test too.
    const double largestDose = allEnergyKeV * static_cast<double>(1.602e-10f) / 2.0 / airKerma;
    if (!(airKerma > 0.0f) || !std::isfinite(airKerma) || !(2.0 * largestDose <= FLT_MAX)) {
        char amount[32];
        // %g of a double always fits within 32 characters.
        std::snprintf(amount, sizeof amount, "%g", static_cast<double>(airKerma));
        throw std::runtime_error(std::string("the primary air kerma at the FSD comes out as ") + amount +
                                 " Gy for these distances, this field and these air coefficients, which leaves "
                                 "the dose per Gy undefined or beyond single precision; the run is not started");
    }
    return airKerma;
}

// Data, then spectrum, then parameters are loaded, and the parameter checks run only after all
// three have loaded, so a fault in an earlier file is the one reported.
StudyInputs loadStudyInputs(const std::string& directory) {
    StudyInputs inputs;
    inputs.data = loadInteractionData(directory);
    inputs.spectrum = loadSpectrum(directory);
    inputs.parameters = loadRunParameters(directory);
    checkRunParameters(inputs.parameters, kRunParameterFileName);
    return inputs;
}

// Example: angle -15 gives radians of about -0.2618, so mirrorTallyInX is true and the beam uses
// 0.2618. An angle of -0.0 is not below 0 and is not mirrored.
StudyGeometry makeStudyGeometry(const RunParameters& parameters) {
    StudyGeometry geometry;
    const float radians = toRadians(parameters.incidenceAngle);
    geometry.mirrorTallyInX = radians < 0.0f;
    geometry.beam.incidenceRadians = std::fabs(radians);
    geometry.beam.fid = parameters.fid;
    geometry.beam.fsd = parameters.fsd;
    geometry.beam.fieldSize = parameters.fieldSize;
    // For example, a couch of 1.5 cm gives zMax = 21.5; the sum is taken in double and rounded to
    // float once.
    geometry.box.zMax = static_cast<float>(static_cast<double>(parameters.couchThickness) + kPhantomDepthCm);
    return geometry;
}

// The tabulated form builds its tables, its TabulatedTransport and a BlockGenerator fed from
// `generator` once per run, before any bin. The straightforward form draws straight from
// `generator`, one history after another.
RunTotals runAllBins(const StudyInputs& inputs, const StudyGeometry& geometry, UniformGenerator& generator,
                     DoseTally& tally, BinObserver& observer, Arithmetic arithmetic) {
    const bool tabulated = arithmetic == Arithmetic::tabulated;
    std::optional<StudyTables> tables;
    std::optional<TabulatedTransport> fast;
    std::optional<BlockGenerator> block;
    if (tabulated) {
        // tables is emplaced first because fast is built from *tables; both live until the
        // function returns.
        tables.emplace(inputs.data, geometry.beam, geometry.box);
        fast.emplace(*tables);
        block.emplace(generator);
    }
    RunTotals totals;
    const int lastBin = std::min(inputs.spectrum.binLimit, kSpectrumBins);
    for (int bin = 2; bin <= lastBin; ++bin) {
        const std::int64_t histories = historiesInBin(inputs.spectrum.weight[bin], inputs.parameters.photonCount);
        if (histories <= 0) continue;
        const float energy = binEnergy(bin);
        // Called before the bin's histories, with binLimit as read and not clamped.
        observer.binStarted(bin, inputs.spectrum.binLimit, histories);
        // The same accumulation as in plannedTotals, in the same order, so the run's sum matches
        // the planned one.
        totals.airKermaSum =
            addBinToAirKerma(totals.airKermaSum, airCoefficient(inputs.data.air, bin), histories, energy);
        if (tabulated) {
            fast->runBin(energy, histories, *block, tally);
        } else {
            // Each history is started and then transported to its end before the next one begins,
            // so the order of draws from the generator is fixed by the order of the histories.
            for (std::int64_t history = 0; history < histories; ++history) {
                PhotonState photon = startPhoton(geometry.beam, energy, generator);
                transportPhoton(photon, inputs.data, geometry.box, generator, tally);
            }
        }
        totals.historiesRun += histories;
    }
    // Hands the block generator's state back, so the caller's generator continues after the draws
    // the tabulated run used.
    if (block) generator = block->state();
    return totals;
}

float studyAirKerma(const StudyInputs& inputs, const RunTotals& totals) {
    const RunParameters& p = inputs.parameters;
    // The field size, FID and FSD all come from the run parameters; the sum is the one accumulated
    // bin by bin.
    return finishAirKerma(totals.airKermaSum, p.fieldSize, p.fid, p.fsd);
}

void normaliseStudy(const StudyGeometry& geometry, float airKermaGy, DoseTally& tally) {
    // Normalised first and mirrored after, as normaliseStudy's contract in the header states.
    tally.normalise(airKermaGy);
    if (geometry.mirrorTallyInX) tally.mirrorInX();
}

ResultFileContents resultContents(const StudyInputs& inputs, const DoseTally& tally, float airKermaGy) {
    ResultFileContents contents;
    for (int i = 0; i < kSpectrumHeaderLines; ++i) contents.spectrumHeader[i] = inputs.spectrum.header[i];
    contents.parameters = inputs.parameters;
    // Component 1 of the tally is taken as the primary dose and component 2 as the scatter.
    contents.primary = tally.component(1);
    contents.scatter = tally.component(2);
    contents.airKerma = airKermaGy;
    return contents;
}

}  // namespace velmora
