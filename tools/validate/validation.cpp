// Setting up, running and comparing every case, with progress on the console.
#include "tools/validate/validation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/geometry/geometry_file.h"
#include "engine/physics/energy_transfer.h"
#include "formats/input_error.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/validate/beam_matching.h"
#include "tools/validate/published_values.h"
#include "tools/validate/text_format.h"
#include "tools/xtubex/tables.h"

namespace velmora::validate {

namespace {

// The tables every case shares, loaded once.
struct SharedTables {
    // Each prepared case copies this whole value and then replaces its spectrum and parameters, so
    // the interaction data stays the same for every case while nothing one case sets leaks into
    // another.
    StudyInputs base;  // interaction data; spectrum and parameters per case
    // Tabulated water coefficients, read by spectrum bin in beamQuotients and runValidation and by
    // energy through waterToAirRatio for the mono-energetic published quotients.
    EnergyAbsorptionCoefficients coefficients;
    // The tube model that matchFirstHvl and measuredSetUpBeam compute beams and their HVLs with.
    xtubex::SpectrumModel model;

    SharedTables()
        : coefficients(parseEnergyAbsorptionCoefficients(embeddedEngineTables()[2].bytes,
                                                         embeddedEngineTables()[2].name)),
          model(xtubex::loadEmbeddedTables()) {
        // The interaction data is filled in the body, after the members are built, and every case
        // later copies it through `base`.
        base.data = engineInteractionData();
    }
};

// Air-kerma weighted water/air quotients of a spectrum as the engine runs it.
void beamQuotients(const SharedTables& tables, const Spectrum& spectrum, CaseOutcome& outcome) {
    // Three spectrum-weighted sums over the bins: the engine's own deposit per cm in water, the
    // tabulated water coefficient times energy, and the air coefficient times energy. Both
    // quotients share the same air sum as denominator. If no bin has a positive weight, all three
    // sums stay 0 and the quotients are not finite. compare only uses engineQuotient when it is
    // positive.
    double engineWater = 0, nistWater = 0, air = 0;
    // Sums from bin 2 up to the spectrum's binLimit. The limit is capped at kSpectrumBins so that
    // a larger binLimit cannot index past the bins.
    for (int k = 2; k <= std::min(spectrum.binLimit, kSpectrumBins); ++k) {
        const double weight = spectrum.weight[k];
        if (weight <= 0) continue;
        const float energy = binEnergy(k);
        const Coefficients mu = coefficientsAt(tables.base.data.crossSections, energy);
        const double transfer = meanIncoherentEnergyTransfer(tables.base.data.scatteringFactors, energy);
        // The engine's side is built from its cross sections and mean incoherent energy transfer
        // at the bin energy, not from a table. So engineQuotient against nistQuotient shows how
        // far the engine's water physics departs from the tabulated coefficients for this
        // spectrum.
        engineWater += weight * expectedDepositPerCm(energy, mu, transfer);
        nistWater += weight * energy * tables.coefficients.water[k];
        air += weight * energy * static_cast<double>(airCoefficient(tables.base.data.air, k));
    }
    outcome.engineQuotient = engineWater / air;
    outcome.nistQuotient = nistWater / air;
}

// A case ready to run; a case that names its phantom runs in it.
struct PreparedCase {
    // Filled while the case is prepared and then copied into the set's cases. The copy in the set
    // is the one that later receives the run and comparison.
    CaseOutcome outcome;
    StudyInputs inputs;
    // Null when the case names no phantom. Cases naming the same phantom share one built geometry.
    std::shared_ptr<const LayeredGeometry> layers;
    // Equal-area square field in cm², e.g. a 10 cm side gives 100 cm². Progress scales foreseen
    // histories by this area.
    double fieldArea() const { return outcome.fieldSideCm * outcome.fieldSideCm; }
};

// The phantom a case names, built once per material and size.
class CasePhantoms {
public:
    // Registers the shared water interaction tables under "water" before any geometry is built
    // from the material library.
    explicit CasePhantoms(const InteractionData& water) { tables_.provide("water", tablesOf(water)); }

    // Returns null and leaves the outcome unchanged when no phantom is named. Otherwise it records
    // the key and appends it to the label whether the geometry is new or reused. The key is built
    // with %g, so width 30 and thickness 15 give "water 30 x 30 x 15 cm".
    std::shared_ptr<const LayeredGeometry> geometry(const std::optional<CasePhantom>& phantom, CaseOutcome& outcome) {
        if (!phantom) return nullptr;
        const std::string key =
            phantom->material + " " + format("%g x %g x %g cm", phantom->widthCm, phantom->widthCm, phantom->thicknessCm);
        outcome.phantom = key;
        outcome.label += ", phantom " + key;
        // Linear search by key text, so a second case with the same material and sizes gets the
        // same shared geometry instead of a new build.
        for (const auto& [name, built] : built_)
            if (name == key) return built;
        GeometryDescription description;
        description.phantom.material = phantom->material;
        description.phantom.widthCm = phantom->widthCm;
        description.phantom.thicknessCm = phantom->thicknessCm;
        // The geometry is built from a description holding only the phantom's material and sizes,
        // using this object's library and tables. It is stored as a const shared pointer so every
        // run naming it reads the same instance.
        built_.emplace_back(key, std::make_shared<const LayeredGeometry>(buildGeometry(description, library_, tables_)));
        return built_.back().second;
    }

private:
    MaterialLibrary library_ = standardMaterialLibrary();
    MaterialTableSet tables_;
    std::vector<std::pair<std::string, std::shared_ptr<const LayeredGeometry>>> built_;
};

// Sets up a mono-energetic case. The energy is snapped to the nearest spectrum bin, so the engine
// runs at energyRunKeV while the published value stays at the stated energy.
// interpolateToRunEnergies later supplies the published value at the run energy.
PreparedCase prepareMono(const SharedTables& tables, CasePhantoms& phantoms, const MonoCase& c) {
    PreparedCase prepared;
    CaseOutcome& o = prepared.outcome;
    o.kind = CaseKind::mono;
    o.line = c.line;
    o.ssdCm = c.ssdCm;
    o.beamDiameterCm = c.beamDiameterCm;
    // The circular beam becomes a square field of the same area, because benchmarkParameters takes
    // a square side.
    o.fieldSideCm = equalAreaSquareSide(c.beamDiameterCm);
    o.energyKeV = c.energyKeV;
    const int bin = nearestSpectrumBin(c.energyKeV);
    o.energyRunKeV = binEnergy(bin);
    o.publishedBackscatter = c.backscatterFactor;
    // The published quotient comes from the tabulated coefficients at the stated energy. The case
    // file gives only the backscatter factor.
    o.publishedQuotient = waterToAirRatio(tables.coefficients, c.energyKeV);
    o.published = publishedDosePerAirKerma(o.publishedBackscatter, o.publishedQuotient);
    o.label = format("%g keV (run at %.1f), %g cm circle (%.2f cm square), SSD %g cm", c.energyKeV,
                     o.energyRunKeV, c.beamDiameterCm, o.fieldSideCm, c.ssdCm);
    prepared.inputs = tables.base;
    // A spectrum with all weight in the one bin the energy was snapped to.
    prepared.inputs.spectrum = lineSpectrum(bin);
    prepared.inputs.parameters = benchmarkParameters(o.ssdCm, o.fieldSideCm);
    beamQuotients(tables, prepared.inputs.spectrum, o);
    // Called after the label is formatted, because geometry appends ", phantom ..." to it and an
    // earlier call would be overwritten.
    prepared.layers = phantoms.geometry(c.phantom, o);
    return prepared;
}

// Sets up a spectral case. Its SSD is always kSpectralSsdCm and its published quotient is taken
// from the case file. The tube beam is found by matching HVL1. A case whose beam cannot be matched
// keeps its failure text and is left out of the plan.
PreparedCase prepareSpectral(const SharedTables& tables, CasePhantoms& phantoms, const SpectralCase& c) {
    PreparedCase prepared;
    CaseOutcome& o = prepared.outcome;
    o.kind = CaseKind::spectral;
    o.line = c.line;
    o.ssdCm = kSpectralSsdCm;
    o.fieldSideCm = c.fieldSideCm;
    o.tubeVoltageKV = c.tubeVoltageKV;
    o.copperMm = c.addedCopperMm;
    o.hvl1TargetMmAl = c.hvl1MmAl;
    o.publishedBackscatter = c.backscatterFactor;
    o.publishedQuotient = c.muEnQuotient;
    o.published = publishedDosePerAirKerma(o.publishedBackscatter, o.publishedQuotient);
    o.label = format("%g kV, %g mm Cu, HVL1 %g mm Al, %g cm field", c.tubeVoltageKV, c.addedCopperMm, c.hvl1MmAl,
                     c.fieldSideCm);
    prepared.inputs = tables.base;
    prepared.inputs.parameters = benchmarkParameters(o.ssdCm, o.fieldSideCm);
    try {
        // The match supplies the aluminium filtration together with the resulting beam and its
        // quality. Those are recorded even when the tolerance check below rejects the match, so
        // the report can show how close it came.
        const MatchedBeam matched = matchFirstHvl(tables.model, c.tubeVoltageKV, c.addedCopperMm, c.hvl1MmAl);
        o.aluminiumFoundMm = matched.settings.aluminiumMm;
        o.hvl1ModelMmAl = matched.beam.quality.hvl1MmAl;
        o.hvl2ModelMmAl = matched.beam.quality.hvl2MmAl;
        o.meanEnergyKeV = matched.beam.quality.meanEnergyKeV;
        // Relative mismatch of HVL1. For a target of 2.00 mm and a model value of 2.03 mm it is
        // 0.015, which is then held against kHvlMatchTolerance. Throwing here routes the case into
        // the same failure path as a match that found nothing.
        if (std::fabs(o.hvl1ModelMmAl / c.hvl1MmAl - 1) > kHvlMatchTolerance) {
            throw BeamMatchError("HVL1 not matched within 1 %");
        }
        prepared.inputs.spectrum = modelSpectrum(matched.settings, matched.beam);
        beamQuotients(tables, prepared.inputs.spectrum, o);
    } catch (const BeamMatchError& error) {
        // On failure the spectrum stays the base one and no quotients are set. The case is kept so
        // it is reported, but it is skipped when the plan is built.
        o.failure = error.what();
    }
    // Runs even for a failed case, so its label and phantom name read the same as for a case that
    // ran.
    prepared.layers = phantoms.geometry(c.phantom, o);
    return prepared;
}

// Compares the model's HVLs for a measured set-up with the measured ones. No engine run is
// involved. Both HVL1 and HVL2 must be within the tolerance, and the limit itself counts as
// within. With 5 %, a model 2.10 mm against a measured 2.00 mm gives exactly 0.05 and passes.
HvlOutcome compareMeasured(const SharedTables& tables, const MeasuredBeam& beam, double tolerancePercent) {
    HvlOutcome outcome;
    outcome.beam = beam;
    const xtubex::Beam modelled = measuredSetUpBeam(tables.model, beam);
    outcome.hvl1MmAl = modelled.quality.hvl1MmAl;
    outcome.hvl2MmAl = modelled.quality.hvl2MmAl;
    outcome.hvl1Deviation = outcome.hvl1MmAl / beam.hvl1MmAl - 1;
    outcome.hvl2Deviation = outcome.hvl2MmAl / beam.hvl2MmAl - 1;
    const double limit = tolerancePercent / 100;
    outcome.withinTolerance = std::fabs(outcome.hvl1Deviation) <= limit && std::fabs(outcome.hvl2Deviation) <= limit;
    return outcome;
}

// For each mono case, it looks among mono cases of the same SSD and beam diameter (the case itself
// included) for the nearest stated energies at or below and at or above its run energy. It then
// linearly interpolates their published values. A run energy outside the stated range has no
// bracket and keeps publishedAtRunEnergy unchanged.
void interpolateToRunEnergies(std::vector<CaseOutcome>& cases) {
    for (CaseOutcome& c : cases) {
        if (c.kind != CaseKind::mono) continue;
        const CaseOutcome* below = nullptr;
        const CaseOutcome* above = nullptr;
        for (const CaseOutcome& n : cases) {
            // SSD and diameter are compared exactly, so only cases with identical numbers in the
            // file form a group.
            if (n.kind != CaseKind::mono || n.ssdCm != c.ssdCm || n.beamDiameterCm != c.beamDiameterCm) continue;
            if (n.energyKeV <= c.energyRunKeV && (!below || n.energyKeV > below->energyKeV)) below = &n;
            if (n.energyKeV >= c.energyRunKeV && (!above || n.energyKeV < above->energyKeV)) above = &n;
        }
        if (!below || !above) continue;
        // A run energy equal to a stated energy brackets itself. Taking the value directly avoids
        // dividing by a zero energy span.
        if (below->energyKeV == above->energyKeV) {
            c.publishedAtRunEnergy = below->published;
            continue;
        }
        // Example: stated 50 keV at 1.40 and 60 keV at 1.45, run at 52.5 keV. Then t = 0.25 and
        // the value is 1.4125.
        const double t = (c.energyRunKeV - below->energyKeV) / (above->energyKeV - below->energyKeV);
        c.publishedAtRunEnergy = below->published + t * (above->published - below->published);
    }
}

// One engine run of the plan: a case, or a case changed for the sensitivity.
struct PlannedRun {
    // Index of the set and the case within it, valid for both prepared and outcome.sets. A
    // sensitivity run points at the case it changes.
    int set = -1, caseIndex = -1;  // the case (the base of a sensitivity run)
    int sensitivity = -1;          // index into the sensitivity outcomes, or -1
    // The case's own random streams; a changed set-up uses its case's, so that
    // the two share what they can.
    std::uint64_t firstRound = 0;
    StudyInputs inputs;
    StudyGeometry geometry;
    std::shared_ptr<const LayeredGeometry> layers;  // a phantom the case names, or none
    double fieldArea = 0;
    std::string label;
};

// Progress lines and the time left. The time left comes from the histories
// still to run at the rate measured so far; with a target error, a case's
// histories are foreseen from its first round, and those of a case not yet
// started from the finished ones (histories x relative error^2 per cm^2 of field).
class Progress {
public:
    Progress(std::ostream& console, const RunSettings& settings, int runCount)
        : console_(console), settings_(settings), runCount_(runCount) {}

    // With a target error the engine runs in rounds of roundHistories. Without one, the whole
    // fixed history count is treated as a single round.
    double perRound() const { return settings_.targetRelativeError > 0 ? settings_.roundHistories : settings_.histories; }

    // Rounds a history count up to whole rounds and clamps it to between one round and the most
    // rounds maxHistories allows. The 1e-9 keeps an exact multiple from being pushed to the next
    // round by rounding noise. With rounds of 1e6: 2.3e6 becomes 3e6, and a maximum of 1e8 caps it
    // at 100 rounds.
    double roundsUp(double histories) const {
        const double rounds = std::ceil(histories / perRound() - 1e-9);
        return std::clamp(rounds, 1.0, std::max(1.0, std::floor(settings_.maxHistories / perRound() + 1e-9))) *
               perRound();
    }

    // Histories a run not yet started is expected to need.
    std::optional<double> foreseen(const PlannedRun& run, const std::vector<std::int64_t>& fixedHistories) const {
        // A sensitivity run whose case has finished runs exactly that case's histories. Until then
        // it is foreseen like any run.
        if (run.sensitivity >= 0 && fixedHistories[run.sensitivity] > 0) return fixedHistories[run.sensitivity];
        if (settings_.targetRelativeError <= 0) return perRound();
        // With a target error but no finished case yet, there is nothing to scale from. The
        // caller's sum of later runs then becomes unknown.
        if (coefficientCount_ == 0) return std::nullopt;
        // The mean over finished cases of histories × error² per cm² of field. Example: 1e6
        // histories at 1 % on 100 cm² gives 1. A 100 cm² field aiming for 0.5 % is then foreseen
        // at 1 × 100 / 0.005² = 4e6 histories, rounded up to whole rounds.
        const double perArea = coefficientSum_ / coefficientCount_;
        const double target = settings_.targetRelativeError;
        return roundsUp(perArea * run.fieldArea / (target * target));
    }

    // Every run adds to the measured rate of histories per second. Only a case's own run with a
    // positive error and field area adds to the history coefficient, since sensitivity runs have
    // their histories fixed rather than set by the error target.
    void learn(const PlannedRun& run, const RunOutcome& outcome) {
        historiesDone_ += static_cast<double>(outcome.histories);
        engineSeconds_ += outcome.seconds;
        const double error = outcome.surface[total].relativeError();
        if (run.sensitivity < 0 && error > 0 && run.fieldArea > 0) {
            coefficientSum_ += static_cast<double>(outcome.histories) * error * error / run.fieldArea;
            ++coefficientCount_;
        }
    }

    // Seconds left: what the current run still needs plus the runs after it.
    std::optional<double> secondsLeft(double currentLeft, std::optional<double> laterHistories,
                                      double currentSeconds, double currentDone) const {
        // The rate includes the current run's histories and seconds so far. Example: 2e7 histories
        // in 400 s with 3e7 still to run gives 600 s. The result is unknown when the later runs
        // are unknown or nothing has run yet.
        const double seconds = engineSeconds_ + currentSeconds;
        const double done = historiesDone_ + currentDone;
        if (!laterHistories || done <= 0 || seconds <= 0) return std::nullopt;
        return (currentLeft + *laterHistories) * seconds / done;
    }

    void line(const std::string& text) { console_ << text << std::endl; }

    // Prints at most one line per 10 s of the current run. The remaining histories are clamped at
    // zero when a run goes beyond what was foreseen.
    void during(int index, const std::string& label, const RunProgress& p, double foreseenHistories,
                std::optional<double> laterHistories) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLine_ < std::chrono::seconds(10)) return;
        lastLine_ = now;
        const double left = std::max(0.0, foreseenHistories - static_cast<double>(p.historiesDone));
        const auto secondsLeft = this->secondsLeft(left, laterHistories, p.seconds, static_cast<double>(p.historiesDone));
        std::string text = format("[%3d/%d] %s: %s histories", index + 1, runCount_, label.c_str(),
                                  countText(static_cast<double>(p.historiesDone)).c_str());
        // A negative relative error means the engine has no error estimate yet, so none is
        // printed.
        if (p.relativeError >= 0) text += format(", standard error %.2f %%", 100 * p.relativeError);
        text += secondsLeft ? "; about " + durationText(*secondsLeft) + " left" : "; time left not yet known";
        line(text);
    }

    // Resetting the clock here means the first progress line of each run comes 10 s after it
    // starts.
    void startRun() { lastLine_ = std::chrono::steady_clock::now(); }

private:
    std::ostream& console_;
    RunSettings settings_;
    int runCount_;
    double historiesDone_ = 0;
    double engineSeconds_ = 0;
    double coefficientSum_ = 0;
    int coefficientCount_ = 0;
    std::chrono::steady_clock::time_point lastLine_{};
};

// Which cases of a set the sensitivity runs take: on the largest field, the
// lowest, middle and highest energy or HVL.
std::vector<int> sensitivityCases(const SetOutcome& set) {
    // Only cases that did not fail take part. Their largest field side is found, and all cases
    // with exactly that side are kept. If every case failed, nothing is chosen.
    double largest = 0;
    for (const CaseOutcome& c : set.cases) {
        if (c.failure.empty()) largest = std::max(largest, c.fieldSideCm);
    }
    std::vector<int> chosen;
    for (int i = 0; i < static_cast<int>(set.cases.size()); ++i) {
        const CaseOutcome& c = set.cases[i];
        if (c.failure.empty() && c.fieldSideCm == largest) chosen.push_back(i);
    }
    const auto quality = [&](int i) {
        const CaseOutcome& c = set.cases[i];
        return c.kind == CaseKind::mono ? c.energyKeV : c.hvl1TargetMmAl;
    };
    // Sorts by stated energy for mono cases and by target HVL1 for spectral ones. The stable sort
    // keeps file order among equal qualities.
    std::stable_sort(chosen.begin(), chosen.end(), [&](int a, int b) { return quality(a) < quality(b); });
    if (chosen.size() <= 3) return chosen;
    // Keeps the first, middle and last after sorting. Five chosen cases give positions 0, 2 and 4;
    // four give 0, 2 and 3.
    std::vector<int> picked = {chosen.front(), chosen[chosen.size() / 2], chosen.back()};
    return picked;
}

}  // namespace

// Every case's flag and every measured beam's flag must hold. A set with no cases and no beams
// counts as within tolerance.
bool SetOutcome::allWithinTolerance() const {
    for (const CaseOutcome& c : cases) {
        if (!c.withinTolerance) return false;
    }
    for (const HvlOutcome& b : beams) {
        if (!b.withinTolerance) return false;
    }
    return true;
}

// Holds only when each set does.
bool ValidationOutcome::allWithinTolerance() const {
    for (const SetOutcome& set : sets) {
        if (!set.allWithinTolerance()) return false;
    }
    return true;
}

// Fills the comparison fields from the total surface estimate of a case's run. It needs the run
// stored in the outcome first.
void compare(CaseOutcome& outcome, const ValidationOptions& options) {
    const Estimate& surface = outcome.run.surface[total];
    outcome.deviation = surface.value / outcome.published - 1;
    // Batches without spread (too few histories) give no standard error to count in.
    outcome.deviationInSe = surface.standardError > 0 ? (surface.value - outcome.published) / surface.standardError
                                                      : std::nan("");
    // The allowed difference adds a percentage of the published value to a multiple of the
    // standard error. With published 1.40, 2 % and 2 SE of 0.005, that is 0.028 + 0.010 = 0.038. A
    // surface value of 1.43 then differs by 0.03 and passes.
    outcome.allowed = options.tolerancePercent / 100 * outcome.published +
                      options.toleranceStandardErrors * surface.standardError;
    outcome.withinTolerance = std::fabs(surface.value - outcome.published) <= outcome.allowed;
    // The layer estimate is held against the same published surface value.
    outcome.layerDeviation = outcome.run.layer[total].value / outcome.published - 1;
    if (outcome.engineQuotient > 0) {
        // The engine's surface result divided by its own quotient, with the standard error scaled
        // alike. This is skipped when the quotient is not positive, which includes a NaN.
        outcome.engineBackscatter = {surface.value / outcome.engineQuotient, surface.standardError / outcome.engineQuotient};
    }
}

// Only cases that ran count, but worstCase indexes into the full list. The 2 % count uses a fixed
// 0.02 whatever tolerance was set.
SetSummary summarise(const std::vector<CaseOutcome>& cases) {
    SetSummary summary;
    summary.cases = static_cast<int>(cases.size());
    double sum = 0, squares = 0, layerSum = 0, layerSquares = 0, worst = -1;
    for (int i = 0; i < summary.cases; ++i) {
        const CaseOutcome& c = cases[i];
        if (!c.ran) continue;
        ++summary.run;
        if (c.withinTolerance) ++summary.withinTolerance;
        if (std::fabs(c.deviation) <= 0.02) ++summary.withinTwoPercent;
        sum += c.deviation;
        squares += c.deviation * c.deviation;
        layerSum += c.layerDeviation;
        layerSquares += c.layerDeviation * c.layerDeviation;
        // worst starts at -1, so the first case that ran always becomes the worst, even with zero
        // deviation.
        if (std::fabs(c.deviation) > worst) {
            worst = std::fabs(c.deviation);
            summary.worstCase = i;
        }
    }
    // With no case run, the means and RMS keep their defaults rather than dividing by zero.
    if (summary.run > 0) {
        summary.meanDeviation = sum / summary.run;
        summary.rmsDeviation = std::sqrt(squares / summary.run);
        summary.meanLayerDeviation = layerSum / summary.run;
        summary.rmsLayerDeviation = std::sqrt(layerSquares / summary.run);
    }
    return summary;
}

// Order of work: load shared tables, prepare every case and compare measured beams, build the plan
// of base runs then sensitivity runs, run the plan in order, then summarise. The plan order
// matters: a case's own run always comes before its sensitivity runs, which read its rounds and
// histories.
ValidationOutcome runValidation(const std::vector<CaseFile>& files, const ValidationOptions& options,
                                std::ostream& console) {
    const auto start = std::chrono::steady_clock::now();
    const SharedTables tables;
    CasePhantoms phantoms(tables.base.data);
    ValidationOutcome outcome;
    outcome.options = options;
    // Per bin, the engine's deposit per cm divided by energy is set beside the tabulated water
    // coefficient, for the report to compare.
    for (int k = 2; k <= kSpectrumBins; ++k) {
        const float energy = binEnergy(k);
        const Coefficients mu = coefficientsAt(tables.base.data.crossSections, energy);
        const double transfer = meanIncoherentEnergyTransfer(tables.base.data.scatteringFactors, energy);
        outcome.waterCoefficients.push_back(
            {energy, expectedDepositPerCm(energy, mu, transfer) / energy, tables.coefficients.water[k]});
    }

    // Every case is set up before the first history, so that a beam the model
    // cannot match shows at once.
    std::vector<std::vector<PreparedCase>> prepared;
    for (const CaseFile& file : files) {
        SetOutcome set;
        set.file = file.name;
        set.kind = file.kind;
        std::vector<PreparedCase> cases;
        // Mono cases come before spectral ones, in the same order in prepared and in set.cases. So
        // index i names the same case in both, and plan and sensitivity code rely on that.
        for (const MonoCase& c : file.mono) cases.push_back(prepareMono(tables, phantoms, c));
        for (const SpectralCase& c : file.spectral) cases.push_back(prepareSpectral(tables, phantoms, c));
        for (const MeasuredBeam& b : file.measuredHvl) {
            set.beams.push_back(compareMeasured(tables, b, options.hvlTolerancePercent));
        }
        for (const PreparedCase& c : cases) set.cases.push_back(c.outcome);
        // Interpolation is done within one set only, before any run, since it uses only stated
        // values.
        interpolateToRunEnergies(set.cases);
        outcome.sets.push_back(std::move(set));
        prepared.push_back(std::move(cases));
    }

    std::vector<PlannedRun> plan;
    for (std::size_t s = 0; s < prepared.size(); ++s) {
        for (std::size_t i = 0; i < prepared[s].size(); ++i) {
            const PreparedCase& c = prepared[s][i];
            // A case whose beam could not be matched gets no run and stays with ran unset.
            if (!c.outcome.failure.empty()) continue;
            PlannedRun run;
            run.set = static_cast<int>(s);
            run.caseIndex = static_cast<int>(i);
            run.inputs = c.inputs;
            checkRunParameters(run.inputs.parameters, files[s].name);
            run.geometry = makeStudyGeometry(run.inputs.parameters);
            run.layers = c.layers;
            run.fieldArea = c.fieldArea();
            run.label = std::string(kindName(files[s].kind)) + " " + c.outcome.label;
            // Streams are given by position among base runs, so the case count alone decides which
            // streams are used.
            run.firstRound = firstRoundOfRun(plan.size());
            plan.push_back(std::move(run));
        }
    }
    // Each run draws from rounds of its own; the engine has rounds for this many.
    if (plan.size() > kRunsPerValidation) {
        // Checked before sensitivity runs are appended, because those reuse their case's streams
        // and need none of their own.
        throw InputError("the case files", 0, "",
                         std::to_string(plan.size()) + " cases are more than the " +
                             std::to_string(kRunsPerValidation) + " a validation has random streams for");
    }
    if (options.sensitivity) {
        for (std::size_t s = 0; s < outcome.sets.size(); ++s) {
            const SetOutcome& set = outcome.sets[s];
            if (set.kind == CaseKind::measuredHvl) continue;
            for (int i : sensitivityCases(set)) {
                const PreparedCase& c = prepared[s][i];
                // Sensitivity changes apply to the default water block, so cases with a named
                // phantom are skipped.
                if (c.layers) continue;  // the changes are made to the block of water
                PlannedRun run;
                run.set = static_cast<int>(s);
                run.caseIndex = i;
                run.fieldArea = c.fieldArea();
                for (const PlannedRun& base : plan) {
                    // The base run is always found, since sensitivityCases only picks cases that
                    // did not fail.
                    if (base.sensitivity < 0 && base.set == run.set && base.caseIndex == i) run.firstRound = base.firstRound;
                }
                // A phantom of 15 cm instead of 20 cm: the transport box ends earlier.
                run.inputs = c.inputs;
                run.geometry = makeStudyGeometry(run.inputs.parameters);
                // Only the far end of the transport box moves; the parameters stay those of the
                // case.
                run.geometry.box.zMax = static_cast<float>(kShallowPhantomCm);
                SensitivityOutcome deeper;
                deeper.kind = set.kind;
                deeper.caseLabel = c.outcome.label;
                deeper.change = format("phantom %g cm deep instead of 20 cm", kShallowPhantomCm);
                // The run's sensitivity index is the position its outcome is about to take.
                run.sensitivity = static_cast<int>(outcome.sensitivity.size());
                run.label = "sensitivity: " + deeper.change + ", " + c.outcome.label;
                outcome.sensitivity.push_back(deeper);
                plan.push_back(run);
                // The spectral set does not state its SSD: the same field on the
                // surface at SSD 50 cm.
                if (set.kind == CaseKind::spectral) {
                    // The copy starts from the shallow-phantom run, but its geometry is rebuilt
                    // from the new parameters. So the SSD change runs with the full depth rather
                    // than both changes together.
                    PlannedRun closer = run;
                    closer.inputs.parameters = benchmarkParameters(kShortSsdCm, c.outcome.fieldSideCm);
                    closer.geometry = makeStudyGeometry(closer.inputs.parameters);
                    SensitivityOutcome ssd = deeper;
                    ssd.change = format("SSD %g cm instead of %g cm", kShortSsdCm, c.outcome.ssdCm);
                    closer.sensitivity = static_cast<int>(outcome.sensitivity.size());
                    closer.label = "sensitivity: " + ssd.change + ", " + c.outcome.label;
                    outcome.sensitivity.push_back(ssd);
                    plan.push_back(closer);
                }
            }
        }
    }

    int monoCount = 0, spectralCount = 0, beamCount = 0;
    for (const SetOutcome& set : outcome.sets) {
        // Each case counts as mono or spectral, failed ones included, so the totals match the case
        // files.
        for (const CaseOutcome& c : set.cases) (c.kind == CaseKind::mono ? monoCount : spectralCount)++;
        beamCount += static_cast<int>(set.beams.size());
    }
    const RunSettings& settings = options.run;
    std::string how = settings.targetRelativeError > 0
                          ? format("until the standard error is %.2f %% (rounds of %s, at most %s histories)",
                                   100 * settings.targetRelativeError, countText(settings.roundHistories).c_str(),
                                   countText(settings.maxHistories).c_str())
                          : format("of %s histories", countText(settings.histories).c_str());
    console << format("velmora-validate: %d mono-energetic and %d spectral cases, %d measured beams; %d engine runs %s",
                      monoCount, spectralCount, beamCount, static_cast<int>(plan.size()), how.c_str())
            << std::endl;
    for (const SetOutcome& set : outcome.sets) {
        for (const CaseOutcome& c : set.cases) {
            if (!c.failure.empty()) console << "  not run: " << set.file << " line " << c.line << ": " << c.failure << std::endl;
        }
        for (const HvlOutcome& b : set.beams) {
            console << format("  %s %s %g kV: HVL1 %.3f mm Al against %.2f (%+.1f %%), HVL2 %.3f against %.2f (%+.1f %%)",
                              b.beam.set.c_str(), b.beam.quality.c_str(), b.beam.tubeVoltageKV, b.hvl1MmAl,
                              b.beam.hvl1MmAl, 100 * b.hvl1Deviation, b.hvl2MmAl, b.beam.hvl2MmAl,
                              100 * b.hvl2Deviation)
                    << std::endl;
        }
    }

    Progress progress(console, settings, static_cast<int>(plan.size()));
    // Indexed like outcome.sensitivity. It stays 0 until the run of the changed case has finished
    // and set it.
    std::vector<std::int64_t> fixedHistories(outcome.sensitivity.size(), 0);
    for (std::size_t index = 0; index < plan.size(); ++index) {
        PlannedRun& run = plan[index];
        // A changed set-up runs as many rounds as its case did.
        int rounds = 0;
        if (run.sensitivity >= 0) {
            const CaseOutcome& base = outcome.sets[run.set].cases[run.caseIndex];
            // The base case ran earlier in the plan, so its round count is already stored. The
            // value 0 is passed for a case's own run.
            rounds = base.run.rounds;
        }
        // Sums the foreseen histories of every run after this one. A single unknown makes the
        // whole sum unknown, and then no time left is printed.
        const auto later = [&]() -> std::optional<double> {
            double sum = 0;
            for (std::size_t j = index + 1; j < plan.size(); ++j) {
                const auto h = progress.foreseen(plan[j], fixedHistories);
                if (!h) return std::nullopt;
                sum += *h;
            }
            return sum;
        };
        const std::optional<double> laterHistories = later();
        progress.startRun();
        // Foreseen histories of the current run. Fixed rounds give an exact count. With a target
        // error and an error seen so far, it extrapolates N·err²/target². For example, 1e6 done at
        // 1 % with a 0.5 % target gives 4e6, never less than what is done. Otherwise it falls back
        // to the estimate from finished cases, or one round.
        const auto observe = [&](const RunProgress& p) {
            double foreseen = progress.perRound();
            if (rounds > 0) {
                foreseen = rounds * progress.perRound();
            } else if (settings.targetRelativeError > 0 && p.relativeError > 0) {
                foreseen = std::max(static_cast<double>(p.historiesDone),
                                    progress.roundsUp(static_cast<double>(p.historiesDone) * p.relativeError *
                                                      p.relativeError /
                                                      (settings.targetRelativeError * settings.targetRelativeError)));
            } else if (settings.targetRelativeError > 0) {
                foreseen = progress.foreseen(run, fixedHistories).value_or(progress.perRound());
            }
            progress.during(static_cast<int>(index), run.label, p, foreseen, laterHistories);
        };
        // The phantom pointer is null for a case run in the default water block.
        const RunOutcome result =
            runSetUp(run.inputs, run.geometry, settings, run.firstRound, rounds, observe, run.layers.get());
        // Learned before the time-left line below, so that estimate already includes this run.
        progress.learn(run, result);
        outcome.histories += result.histories;

        std::string text;
        if (run.sensitivity < 0) {
            CaseOutcome& c = outcome.sets[run.set].cases[run.caseIndex];
            c.ran = true;
            c.run = result;
            compare(c, options);
            const Estimate& surface = result.surface[total];
            text = format("[%3d/%zu] %s: %.4f +- %.4f against %.4f, %s (%s)%s; %s histories, %s",
                          static_cast<int>(index) + 1, plan.size(), run.label.c_str(), surface.value,
                          surface.standardError, c.published, percent(c.deviation).c_str(),
                          standardErrorText(c.deviationInSe).c_str(),
                          c.withinTolerance ? "" : " OUTSIDE", countText(static_cast<double>(result.histories)).c_str(),
                          durationText(result.seconds).c_str());
            // Changed set-ups of this case run its number of histories.
            for (std::size_t j = 0; j < plan.size(); ++j) {
                if (plan[j].sensitivity >= 0 && plan[j].set == run.set && plan[j].caseIndex == run.caseIndex) {
                    fixedHistories[plan[j].sensitivity] = result.histories;
                }
            }
        } else {
            SensitivityOutcome& s = outcome.sensitivity[run.sensitivity];
            const CaseOutcome& base = outcome.sets[run.set].cases[run.caseIndex];
            s.base = base.run.wideSurface;
            s.changed = result.wideSurface;
            s.histories = result.histories;
            // Compared on the wide surface estimate of both runs. Example: base 1.000 ± 0.5 %,
            // changed 0.990 ± 0.5 % gives −1.00 % ± 0.99 × 0.71 % ≈ 0.70 %.
            s.relativeChange = s.changed.value / s.base.value - 1;
            s.relativeChangeError = (s.changed.value / s.base.value) *
                                    std::hypot(s.changed.relativeError(), s.base.relativeError());
            text = format("[%3d/%zu] %s: central 5 x 5 cm %+.2f %% +- %.2f %%; %s histories, %s",
                          static_cast<int>(index) + 1, plan.size(), run.label.c_str(), 100 * s.relativeChange,
                          100 * s.relativeChangeError, countText(static_cast<double>(result.histories)).c_str(),
                          durationText(result.seconds).c_str());
        }
        // Recomputed after learning this run. It is shown only while runs remain.
        const auto left = progress.secondsLeft(0, later(), 0, 0);
        if (index + 1 < plan.size()) text += left ? "; about " + durationText(*left) + " left" : "";
        progress.line(text);
    }

    for (SetOutcome& set : outcome.sets) {
        set.summary = summarise(set.cases);
        for (const CaseOutcome& c : set.cases) {
            if (!c.ran || c.kind != CaseKind::mono) continue;
            // Finds the lowest run energy among mono cases that ran, across all sets. A value of 0
            // marks none found yet.
            if (outcome.surfaceLayerLossEnergyKeV == 0 || c.energyRunKeV < outcome.surfaceLayerLossEnergyKeV) {
                outcome.surfaceLayerLossEnergyKeV = c.energyRunKeV;
            }
        }
    }
    if (outcome.surfaceLayerLossEnergyKeV > 0) {
        const Coefficients mu = coefficientsAt(tables.base.data.crossSections,
                                               static_cast<float>(outcome.surfaceLayerLossEnergyKeV));
        // Total attenuation coefficient from the three interaction kinds at that energy.
        const double total = static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric;
        // Fraction lost over half of surfaceLayerCm at the lowest energy. With 0.5 per cm and 0.1
        // cm it is 1 − e^−0.025 ≈ 2.5 %.
        outcome.surfaceLayerLoss = 1 - std::exp(-total * settings.surfaceLayerCm / 2);
    }
    // Wall time from table loading to the end, preparation included.
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

}  // namespace velmora::validate
