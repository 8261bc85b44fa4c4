// Paired ratios, the energy-absorption quotient and the rows of the sweep.
#include "tools/sweep/factors.h"

#include <algorithm>
#include <cmath>

#include "formats/fixed_width.h"
#include "formats/input_error.h"
#include "formats/text_file.h"
#include "tools/physics_data/mixture_coefficients.h"

namespace velmora::sweep {

// Sums both sets of replicas, then takes the sample variances and covariance of one batch about
// the means.
Estimate pairedRatio(const Replicas& numerator, const Replicas& denominator) {
    const double n = kBatches;
    double a = 0, b = 0;
    for (int i = 0; i < kBatches; ++i) {
        a += numerator[i];
        b += denominator[i];
    }
    const double meanA = a / n, meanB = b / n;
    double saa = 0, sbb = 0, sab = 0;
    for (int i = 0; i < kBatches; ++i) {
        const double da = numerator[i] - meanA, db = denominator[i] - meanB;
        saa += da * da;
        sbb += db * db;
        sab += da * db;
    }
    // Variances and covariance of the sums: n times those of one replica.
    const double varA = n * saa / (n - 1), varB = n * sbb / (n - 1), covAB = n * sab / (n - 1);
    Estimate ratio;
    ratio.value = a / b;
    // The relative variance of the ratio from the delta method; when numerator and denominator
    // agree in every batch, the three terms cancel and the error is zero.
    const double relative = varA / (a * a) + varB / (b * b) - 2 * covAB / (a * b);
    // Clamped at zero before the square root, because rounding can leave a nearly cancelling sum
    // slightly negative.
    ratio.standardError = std::fabs(ratio.value) * std::sqrt(std::max(0.0, relative));
    return ratio;
}

EnergyAbsorption parseEnergyAbsorption(std::string_view bytes, const std::string& fileName) {
    const std::vector<std::string> lines = splitLines(bytes);
    // There must be one record for each of kSpectrumBins bins; lines beyond them are ignored.
    if (lines.size() < static_cast<std::size_t>(kSpectrumBins)) {
        throw InputError(fileName, static_cast<int>(lines.size()), "", "fewer than 300 records");
    }
    EnergyAbsorption absorption;
    const auto field = [&](int bin, int first, int last, const char* name) {
        // Bin k's record is line k − 1; the bin number is reported as the line in errors.
        const std::optional<double> value = parseColumnField(columnSlice(lines[bin - 1], first, last), 0);
        // The negated comparison also rejects NaN, along with zero and negative values.
        if (!value || !(*value > 0)) throw InputError(fileName, bin, name, "not a positive number");
        return *value;
    };
    // Bins run from 1, so index 0 of both arrays stays zero.
    for (int bin = 1; bin <= kSpectrumBins; ++bin) {
        absorption.water[bin] = field(bin, 36, 48, "mu_en/rho of water (columns 36-48)");
        absorption.air[bin] = field(bin, 49, 61, "mu_en/rho of air (columns 49-61)");
    }
    return absorption;
}

double muEnQuotient(const Spectrum& spectrum, const EnergyAbsorption& absorption,
                    const CrossSectionTable& crossSections, double couchPathCm) {
    return muEnQuotient(spectrum, absorption, {}, [&](double energy) {
        // A couch path that is zero, negative or NaN means no attenuation at all.
        if (!(couchPathCm > 0)) return 0.0;
        const Coefficients mu = coefficientsAt(crossSections, static_cast<float>(energy));
        // Coherent, incoherent and photoelectric coefficients are summed and multiplied by the
        // path to give the optical depth.
        return (static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric) * couchPathCm;
    });
}

double muEnQuotient(const Spectrum& spectrum, const EnergyAbsorption& absorption,
                    const std::function<double(int bin)>& medium,
                    const std::function<double(double energyKeV)>& opticalDepth) {
    double scored = 0, air = 0;
    const int lastBin = std::min(spectrum.binLimit, kSpectrumBins);
    // Bin 1 is skipped, and bins past binLimit or past the table are left out.
    for (int bin = 2; bin <= lastBin; ++bin) {
        const double energy = binEnergy(bin);
        double fluence = spectrum.weight[bin] * energy;
        const double depth = opticalDepth(energy);
        // The same attenuated fluence weights both sums, so any overall scale of the spectrum
        // cancels in the quotient.
        if (depth > 0) fluence *= std::exp(-depth);
        // An empty medium function falls back to the water column of the table.
        scored += fluence * (medium ? medium(bin) : absorption.water[bin]);
        air += fluence * absorption.air[bin];
    }
    return scored / air;
}

namespace {
// The value of "none" on the support axis, or -1 when it is not there.
double noSupport(const SweepPlan& plan) {
    // Returns the label's position, which serves as that label's value on the support axis when
    // passed to neighbour.
    const std::vector<std::string>& labels = plan.file.support.labels;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == "none") return static_cast<double>(i);
    return -1;
}
}  // namespace

std::vector<SweepRow> deriveRows(const SweepPlan& plan, const std::vector<PointRecord>& records,
                                 const EnergyAbsorption& absorption, const CrossSectionTable& crossSections) {
    std::vector<SweepRow> rows;
    rows.reserve(plan.points.size());
    for (const SweepPoint& point : plan.points) {
        // at() throws if records holds no entry at this point's index.
        const PointRecord& record = records.at(point.index);
        SweepRow row;
        // The row keeps pointers into plan and records, so it is valid only as long as they are.
        row.point = &point;
        row.beam = &plan.beams[point.beam];
        row.record = &record;
        for (int c = 0; c < 3; ++c) {
            row.surface[c] = {record.surface.value(c), record.surface.standardError(c)};
            row.layer[c] = {record.layer.value(c), record.layer.standardError(c)};
        }
        row.dosePerAirKerma = row.surface[0];
        if (point.geometry < 0) {
            row.muEnQuotient = muEnQuotient(row.beam->spectrum, absorption, crossSections, point.couchPathCm);
        } else {
            // The supports' slant optical depth, and the scored medium's mu_en/rho (NIST, by mass fraction).
            const LayeredGeometry& layers = *plan.geometries[static_cast<std::size_t>(point.geometry)];
            // The slant is the ratio of the oblique couch path to the supports' normal thickness
            // (4 cm through 2 cm gives 2), and 1 when either is not positive.
            const double slant = point.couchPathCm > 0 && point.supportThicknessCm > 0
                                     ? point.couchPathCm / point.supportThicknessCm
                                     : 1.0;
            const auto opticalDepth = [&](double energy) {
                double depth = 0;
                for (const Layer& layer : layers.supports()) {
                    const Coefficients mu = coefficientsAt(layer.tables->crossSections, static_cast<float>(energy));
                    // Each support layer adds its coefficient sum times density times thickness.
                    depth += (static_cast<double>(mu.coherent) + mu.incoherent + mu.photoelectric) *
                             layer.densityGPerCm3 * layer.thicknessCm;
                }
                return depth * slant;
            };
            // Dose to water, or a water phantom, uses the table's water column.
            const bool water = point.phantom.doseTo == DoseTo::water || point.phantom.material == "water";
            const Material* medium = plan.file.materials.find(point.phantom.material);
            row.muEnQuotient = muEnQuotient(
                row.beam->spectrum, absorption,
                water ? std::function<double(int)>{}
                      : [medium](int bin) { return physics_data::mixtureEnergyAbsorption(*medium, binEnergy(bin)); },
                opticalDepth);
        }
        const Replicas total = record.surface.replicas(0);
        // Backscatter is formed only at normal incidence with no couch and the support "none";
        // replica set 1 is the primary.
        if (point.incidenceDeg == 0 && point.couchCm == 0 && point.supportName == "none") {
            row.backscatter = pairedRatio(total, record.surface.replicas(1));
        }
        // The reference without a support is the point at "none" on the support axis when that
        // axis is given, otherwise the point at couch 0.
        const int bare = plan.file.supportAxisGiven ? plan.neighbour(point, kSupport, noSupport(plan))
                                                    : plan.neighbour(point, kCouch, 0.0);
        // A negative index means there is no reference point, so the optional stays empty.
        if (bare >= 0) {
            // A point that is its own reference gets exactly 1 with no error.
            row.kPatientSupport = bare == point.index ? Estimate{1, 0}
                                                      : pairedRatio(total, records.at(bare).surface.replicas(0));
        }
        // The reference for incidence is the same point at 0 degrees.
        if (const int normal = plan.neighbour(point, kIncidence, 0.0); normal >= 0) {
            row.kIncidence = normal == point.index ? Estimate{1, 0}
                                                   : pairedRatio(total, records.at(normal).surface.replicas(0));
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace velmora::sweep
