// A sweep's doses against numbers computed without the engine: the primary
// dose at the surface is the water kerma of the incident beam (NIST
// coefficients), behind a couch it is attenuated as a narrow beam along the
// central ray's slant path, and the backscatter factor at normal incidence is
// the published one. Bounds: four standard errors of the sweep's own estimate
// plus the stated model allowance.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/tools/sweep/sweep_test_support.h"
#include "engine/physics/energy_transfer.h"
#include "tools/engine_tables/engine_tables.h"
#include "tools/sweep/factors.h"
#include "tools/sweep/point_run.h"

namespace velmora::sweep {
namespace {

using testing::spectrumModel;

// A NIST SRD 126 table (energy in MeV, mu/rho, mu_en/rho), log-log interpolated.
class NistTable {
public:
    explicit NistTable(const std::string& name) {
        std::ifstream in(std::string(VELMORA_DATA_DIR) + "/nist/" + name);
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            double energy, mu, muEn;
            fields >> energy >> mu >> muEn;
            rows_.push_back({energy * 1000, mu, muEn});
        }
    }
    double mu(double keV) const { return at(keV, &Row::mu); }
    double muEn(double keV) const { return at(keV, &Row::muEn); }

private:
    struct Row {
        double keV, mu, muEn;
    };
    double at(double keV, double Row::*column) const {
        std::size_t i = 1;
        while (i + 1 < rows_.size() && rows_[i].keV < keV) ++i;
        const Row &a = rows_[i - 1], &b = rows_[i];
        const double t = std::log(keV / a.keV) / std::log(b.keV / a.keV);
        return std::exp(std::log(a.*column) + t * (std::log(b.*column) - std::log(a.*column)));
    }
    std::vector<Row> rows_;
};

// The water kerma per air kerma of the beam after `pathCm` of water, from NIST
// data only: sum Psi mu_en,w exp(-mu t) / sum Psi mu_en,a with Psi = w E.
double waterKermaPerAirKerma(const Spectrum& spectrum, double pathCm) {
    static const NistTable water("water-liquid.txt"), air("air-dry-near-sea-level.txt");
    double w = 0, a = 0;
    for (int bin = 2; bin < spectrum.binLimit; ++bin) {
        const double energy = 0.5 * bin, psi = spectrum.weight[bin] * energy;
        w += psi * water.muEn(energy) * std::exp(-water.mu(energy) * pathCm);
        a += psi * air.muEn(energy);
    }
    return w / a;
}

// The same narrow-beam water kerma ratio with the engine's own coefficients
// (xraylib's, as the transport interpolates them) and kappa(E), for a spectrum
// whose histories per bin are its weights.
double engineKermaPerAirKerma(const Spectrum& spectrum, const InteractionData& data, double pathCm) {
    double w = 0, a = 0;
    for (int bin = 2; bin < spectrum.binLimit; ++bin) {
        const float energy = binEnergy(bin);
        const Coefficients mu = coefficientsAt(data.crossSections, energy);
        const double total = static_cast<double>(mu.photoelectric) + mu.incoherent + mu.coherent;
        const double kappa =
            expectedDepositPerCm(energy, mu, meanIncoherentEnergyTransfer(data.scatteringFactors, energy));
        w += spectrum.weight[bin] * kappa * std::exp(-total * pathCm);
        a += spectrum.weight[bin] * energy * airCoefficient(data.air, bin);
    }
    return w / a;
}

std::string sweepFile(const std::string& geometry, const std::string& run) {
    return "name = \"Physics\"\n[beam]\nkv = 80\nadded_al_mm = 3.1\n[geometry]\nfid_cm = 120\nfsd_cm = 100\n"
           "field_side_at_surface_cm = 5\n" +
           geometry + "\n[run]\n" + run + "\n";
}

TEST(SweepPhysics, SurfacePrimaryIsTheWaterKermaOfTheBeamAtAnyAngle) {
    // Allowance: the engine's energy-transfer coefficient of water (xraylib
    // cross sections) against NIST's mu_en, about 1 %.
    const SweepPlan plan =
        planSweep(sweepFile("incidence_deg = [0, 60]", "histories = 400000"), "primary.toml", spectrumModel());
    const InteractionData data = engineInteractionData();
    for (const SweepPoint& point : plan.points) {
        SCOPED_TRACE(point.incidenceDeg);
        const PointRecord record = runPoint(plan, data, point.index, PointRunOptions{2, ""});
        // Mean depth in the 0.01 cm layer along the slant: 0.005 / cos(angle).
        const double slant = 0.005 / std::cos(point.incidenceDeg * M_PI / 180);
        const double expected = waterKermaPerAirKerma(plan.beams[0].spectrum, slant);
        const double primary = record.surface.value(1), error = record.surface.standardError(1);
        EXPECT_LT(error / primary, 0.015) << "too few histories for a meaningful test";
        EXPECT_NEAR(primary, expected, 4 * error + 0.01 * expected);
    }
}

TEST(SweepPhysics, PrimaryBehindTheCouchIsAttenuatedAlongTheSlantPath) {
    // With the skin fixed, the primary dose behind the couch over that without
    // is the narrow-beam transmission of the water kerma along 2 / cos 45 cm.
    // The primary is exact (no statistical error), so the ratio is held to the
    // narrow beam with the engine's own coefficients within 1e-3 (the central
    // square averages paths of 2.83 +- 0.02 cm), and to NIST's within 1.5 %:
    // over 2.8 cm of water, xraylib's cross sections (coherent scattering
    // above all) attenuate this beam 1.1 % less than NIST's.
    const SweepPlan plan = planSweep(sweepFile("incidence_deg = 45\ncouch_cm = [0, 2]", "histories = 100000"),
                                     "couch.toml", spectrumModel());
    const InteractionData data = engineInteractionData();
    const PointRecord bare = runPoint(plan, data, 0, PointRunOptions{2, ""});
    const PointRecord couch = runPoint(plan, data, 1, PointRunOptions{2, ""});
    const Estimate ratio = pairedRatio(couch.surface.replicas(1), bare.surface.replicas(1));
    EXPECT_LT(ratio.standardError, 1e-9 * ratio.value);
    const Spectrum& spectrum = plan.beams[0].spectrum;
    const double slant = 2 / std::cos(M_PI / 4), layer = 0.005 / std::cos(M_PI / 4);
    const double engine = engineKermaPerAirKerma(spectrum, data, slant + layer) /
                          engineKermaPerAirKerma(spectrum, data, layer);
    EXPECT_NEAR(ratio.value, engine, 1e-3 * engine);
    const double nist = waterKermaPerAirKerma(spectrum, slant + layer) / waterKermaPerAirKerma(spectrum, layer);
    EXPECT_NEAR(ratio.value, nist, 0.015 * nist);
}

TEST(SweepPhysics, BackscatterAtNormalIncidenceIsThePublishedFactor) {
    // Benmakhlouf et al. (2011; Phys. Med. Biol. 58 (2013) 247, table 2): 80 kV,
    // 3.1 mm Al (HVL1 3.12 mm Al), 5 x 5 cm at the surface: B = 1.242. Allowance
    // 2 %: another Monte Carlo code, spectrum model and phantom (ours 40 x 40 x
    // 20 cm at 100 cm); the tables' own authors quote 1-2 % between codes.
    const SweepPlan plan = planSweep(sweepFile("", "histories = 1000000"), "backscatter.toml", spectrumModel());
    EXPECT_NEAR(plan.beams[0].quality.hvl1MmAl, 3.12, 0.05);
    const PointRecord record = runPoint(plan, engineInteractionData(), 0, PointRunOptions{2, ""});
    const Estimate b = pairedRatio(record.surface.replicas(0), record.surface.replicas(1));
    EXPECT_LT(b.standardError / b.value, 0.01);
    EXPECT_NEAR(b.value, 1.242, 4 * b.standardError + 0.02 * 1.242);
}

}  // namespace
}  // namespace velmora::sweep
