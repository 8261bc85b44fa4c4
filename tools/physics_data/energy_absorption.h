// Mass energy-absorption coefficients of dry air and liquid water at any energy:
// NIST's values at NIST's energies, a physics model scaled to NIST in between.
#pragma once

#include <span>
#include <vector>

#include "tools/physics_data/nist_table.h"

namespace velmora::physics_data {

enum class Absorber { dryAir, liquidWater };

struct ElementFraction {
    int atomicNumber;
    double massFraction;
};

// The compositions of NIST's tables (Hubbell & Seltzer, NISTIR 5632):
// "Air, Dry (Near Sea Level)" C 0.000124, N 0.755268, O 0.231781, Ar 0.012827;
// "Water, Liquid" H 0.111894, O 0.888106 (mass fractions).
std::span<const ElementFraction> composition(Absorber absorber);

// Klein-Nishina mean fraction of the photon's energy given to the electron,
// sigma_tr / sigma for a free electron at rest (closed forms of Evans, "The
// Atomic Nucleus", 1955, ch. 23).
double kleinNishinaEnergyTransferFraction(double energyKeV);

// The model of mu_en/rho (cm2/g) behind the interpolation, from xraylib's
// per-element cross sections: the photoelectric coefficient less the share of
// K fluorescence energy that leaves the site ((1 - 1/J_K) * omega_K * mean K
// line energy / E), plus the incoherent coefficient times the Klein-Nishina
// energy-transfer fraction. Coherent scattering deposits nothing;
// bremsstrahlung of the secondary electrons (g below 0.1 % here) is left out.
// Absorption edges sit where xraylib puts them.
double modelEnergyAbsorption(Absorber absorber, double energyKeV);

// mu_en/rho from a NIST table: at every tabulated energy the NIST value, and in
// between the model scaled by the ratio NIST / model, which is interpolated with
// a monotone cubic (Fritsch-Carlson, Fritsch-Butland slopes) in ln E through
// the ratios at the tabulated energies. The ratio varies by less than 1.5 %
// over 1-800 keV, and its cubic keeps the slope continuous, so the result
// follows the model's convex shape without kinks at NIST's energies.
//
// An edge of the table (an energy listed twice) splits the energies into
// branches interpolated separately; an energy at or above the edge belongs to
// the upper branch, as in logLogAt. Where xraylib's edge of the element lies a
// little off NIST's (argon K: xraylib 3.2060 keV, NIST 3.2029 keV), the model on
// each branch takes that element's photoelectric cross section from its own side
// of xraylib's edge. Below the first tabulated energy the model is scaled by the
// first ratio.
class EnergyAbsorption {
public:
    // Throws std::invalid_argument when the table has an edge with no
    // absorption edge of the absorber's elements within 1 % of it.
    EnergyAbsorption(Absorber absorber, const NistTable& nist);

    // cm2/g. Throws std::domain_error for energies not above 0 or above
    // highestEnergyKeV().
    double at(double energyKeV) const;
    // The model on the branch that `energyKeV` belongs to, and NIST / model.
    double modelAt(double energyKeV) const;
    double ratioAt(double energyKeV) const;

    // The highest NIST energy used: xraylib's tables end below 1 MeV, so the
    // last node is 800 keV.
    double highestEnergyKeV() const;

private:
    struct EdgeOfModel {
        int atomicNumber = 0;
        double energyKeV = 0;  // xraylib's edge
    };
    struct Branch {
        std::vector<double> energyMeV;   // NIST's energies, exactly as tabulated
        std::vector<double> nistValue;
        std::vector<double> logEnergy;
        std::vector<double> ratio;       // NIST / model at each energy
        std::vector<double> ratioSlope;  // d(ratio)/d(ln E) of the cubic at each energy
        EdgeOfModel lowerEdge, upperEdge;  // atomicNumber 0: none
    };

    const Branch& branchAt(double energyMeV) const;
    double modelOnBranch(const Branch& branch, double energyKeV) const;
    double ratioOnBranch(const Branch& branch, double energyMeV) const;

    Absorber absorber_;
    std::vector<Branch> branches_;
};

// mu_en/rho (cm2/g) of dry air or liquid water at any energy from 0 to 800 keV,
// by EnergyAbsorption from the NIST tables of data/nist compiled into the
// library: the coefficients of "Mus-XP.dat" at its bin energies.
double energyAbsorptionAt(Absorber absorber, double energyKeV);

// The NIST tables of data/nist as compiled into the library.
const NistTable& embeddedNistTable(Absorber absorber);

}  // namespace velmora::physics_data
