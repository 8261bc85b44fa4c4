// The HVL1 root search and the measured set-ups.
#include "tools/validate/beam_matching.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/xtubex/attenuation.h"
#include "tools/xtubex/beam_input.h"

namespace velmora::validate {

namespace {

// Three decimals and the unit, so 2.5 gives "2.500 mm".
std::string millimetres(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f mm", value);
    return text;
}

}  // namespace

MatchedBeam matchFirstHvl(const xtubex::SpectrumModel& model, double tubeVoltageKV, double copperMm,
                          double targetHvl1MmAl) {
    // Everything but the aluminium stays fixed over the search; only evaluate varies it.
    MatchedBeam result;
    result.settings.tubeVoltageKV = tubeVoltageKV;
    result.settings.anodeAngleDeg = kSpectralAnodeAngleDeg;
    result.settings.ripplePercent = kSpectralRipplePercent;
    result.settings.copperMm = copperMm;

    // Each call works on a copy of the settings and counts one model evaluation.
    const auto evaluate = [&](double aluminiumMm) {
        xtubex::BeamSettings settings = result.settings;
        settings.aluminiumMm = aluminiumMm;
        ++result.modelEvaluations;
        return model.computeBeam(settings);
    };
    // Negative while HVL1 is below the target and positive above it; since HVL1 grows with the
    // aluminium, a sign change brackets the thickness sought.
    const auto excess = [&](const xtubex::Beam& beam) { return beam.quality.hvl1MmAl - targetHvl1MmAl; };

    const double maximumMm = xtubex::limitsOf(xtubex::BeamField::Aluminium).maximum;
    double low = 0;
    xtubex::Beam lowBeam = evaluate(low);
    double lowExcess = excess(lowBeam);
    // At 0 mm the beam is already harder than wanted, and adding aluminium only raises HVL1, so no
    // thickness can match.
    if (lowExcess > 0) {
        throw BeamMatchError("HVL1 " + millimetres(targetHvl1MmAl) + " Al is below the " +
                             millimetres(lowBeam.quality.hvl1MmAl) + " Al of the beam without aluminium");
    }
    // The upper end starts at 4 mm and doubles, capped at the model's maximum. With a maximum of
    // 20 mm it tries 4, 8, 16 and 20, then gives up.
    double high = 4;
    xtubex::Beam highBeam = evaluate(high);
    double highExcess = excess(highBeam);
    while (highExcess < 0) {
        if (high >= maximumMm) {
            throw BeamMatchError("HVL1 " + millimetres(targetHvl1MmAl) + " Al is above the " +
                                 millimetres(highBeam.quality.hvl1MmAl) + " Al reached with " +
                                 millimetres(maximumMm) + " aluminium");
        }
        // The last thickness still below the target becomes the lower end, so the bracket stays as
        // narrow as the doubling allows.
        low = high;
        lowBeam = highBeam;
        lowExcess = highExcess;
        high = std::min(2 * high, maximumMm);
        highBeam = evaluate(high);
        highExcess = excess(highBeam);
    }

    // Regula falsi on the excess HVL1; the Illinois rule halves the weight of an
    // end that stays put twice in a row, so that the bracket shrinks from both
    // sides. Convergence is judged on the true excess, never on a halved one.
    const double tolerance = kHvlSearchTolerance * targetHvl1MmAl;
    double lowWeight = lowExcess;
    double highWeight = highExcess;
    int stayedSide = 0;
    // At most 100 steps; running out of them throws below.
    for (int iteration = 0; iteration < 100; ++iteration) {
        if (std::fabs(lowExcess) <= tolerance || std::fabs(highExcess) <= tolerance) {
            const bool takeLow = std::fabs(lowExcess) <= std::fabs(highExcess);
            result.settings.aluminiumMm = takeLow ? low : high;
            result.beam = takeLow ? lowBeam : highBeam;
            return result;
        }
        // False position through the two weighted ends: x = (a·f(b) − b·f(a)) / (f(b) − f(a)).
        // With f(a) < 0 < f(b) the denominator is positive.
        double next = (low * highWeight - high * lowWeight) / (highWeight - lowWeight);
        // When rounding puts the estimate on or outside an end, or it is not a number, the bracket
        // is halved instead.
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        const xtubex::Beam nextBeam = evaluate(next);
        const double nextExcess = excess(nextBeam);
        // stayedSide remembers which end moved last (+1 low, −1 high). If the same end moves twice
        // running, the other end's weight is halved, which pulls the next estimate toward it.
        if (nextExcess < 0) {
            low = next;
            lowBeam = nextBeam;
            lowExcess = lowWeight = nextExcess;
            if (stayedSide == +1) highWeight *= 0.5;
            stayedSide = +1;
        } else {
            high = next;
            highBeam = nextBeam;
            highExcess = highWeight = nextExcess;
            if (stayedSide == -1) lowWeight *= 0.5;
            stayedSide = -1;
        }
    }
    throw BeamMatchError("the search for HVL1 " + millimetres(targetHvl1MmAl) + " Al did not converge");
}

xtubex::Beam measuredSetUpBeam(const xtubex::SpectrumModel& model, const MeasuredBeam& beam) {
    // The tube spectra already include 0.8 mm of beryllium, so only the extra thickness is
    // filtered; readMeasured keeps Be_mm at 0.8 or more, so this thickness is never negative.
    const std::vector<xtubex::Layer> layers = {
        {xtubex::elementMaterial("Be"), beam.berylliumMm - 0.8},
        {xtubex::elementMaterial("Al"), beam.aluminiumMm},
        {xtubex::elementMaterial("Cu"), beam.copperMm},
        {xtubex::dryAir(), beam.airMm},
        {xtubex::kapton(), beam.kaptonMm},
    };
    xtubex::Beam result;
    result.spectrum = xtubex::SpectrumModel::filtered(model.tubeSpectrum(beam.tubeVoltageKV, beam.anodeAngleDeg, 0.0),
                                                      layers);
    result.quality = model.quality(result.spectrum);
    return result;
}

}  // namespace velmora::validate
