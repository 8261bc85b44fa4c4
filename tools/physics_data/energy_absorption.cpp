#include "tools/physics_data/energy_absorption.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/physics_data/embedded_nist_tables.h"
#include "engine/materials/xraylib_call.h"

namespace velmora::physics_data {

namespace {

constexpr double kElectronRestEnergyKeV = 510.99895;
// xraylib's cross sections end below 1 MeV; NIST's last energy before that.
constexpr double kHighestNodeMeV = 0.8;
// An edge of a NIST table is matched to the nearest xraylib edge of the
// absorber's elements within this relative distance.
constexpr double kEdgeMatchTolerance = 0.01;
// How far from xraylib's edge its one-sided cross section is taken.
constexpr double kEdgeOffset = 1e-9;

constexpr std::array<ElementFraction, 4> kDryAir = {
    ElementFraction{6, 0.000124}, {7, 0.755268}, {8, 0.231781}, {18, 0.012827}};
constexpr std::array<ElementFraction, 2> kLiquidWater = {ElementFraction{1, 0.111894}, {8, 0.888106}};

double photoelectric(int atomicNumber, double energyKeV) {
    return checkedXraylib("CS_Photo", energyKeV,
                          [&](xrl_error** error) { return CS_Photo(atomicNumber, energyKeV, error); });
}

double incoherent(int atomicNumber, double energyKeV) {
    return checkedXraylib("CS_Compt", energyKeV,
                          [&](xrl_error** error) { return CS_Compt(atomicNumber, energyKeV, error); });
}

double edgeEnergyKeV(int atomicNumber, int shell) {
    return checkedXraylib("EdgeEnergy", atomicNumber,
                          [&](xrl_error** error) { return EdgeEnergy(atomicNumber, shell, error); });
}

// Hydrogen and helium have no second shell to fill a K vacancy radiatively.
bool fluoresces(int atomicNumber) { return atomicNumber > 2; }

// The K fluorescence energy per photoabsorption above the K edge, keV: the
// K shell's share of the photoelectric cross section, 1 - 1/J_K from the edge
// jump ratio J_K (xraylib's partial cross sections of N and O are unusable
// above 15 keV), times the fluorescence yield omega_K, times the mean energy of
// the K lines (Ka1, Ka2, Kb1, Kb3 weighted by their radiative rates).
double kFluorescenceEnergyKeV(int atomicNumber) {
    double rateSum = 0;
    double energySum = 0;
    for (int line : {KL2_LINE, KL3_LINE, KM2_LINE, KM3_LINE}) {
        xrl_error* error = nullptr;
        const double rate = RadRate(atomicNumber, line, &error);
        if (error != nullptr) {  // a line the atom does not have (no M shell)
            xrl_error_free(error);
            continue;
        }
        rateSum += rate;
        energySum += rate * checkedXraylib("LineEnergy", atomicNumber, [&](xrl_error** e) {
                         return LineEnergy(atomicNumber, line, e);
                     });
    }
    if (!(rateSum > 0)) throw std::runtime_error("xraylib has no K lines for Z = " + std::to_string(atomicNumber));
    const double yield = checkedXraylib("FluorYield", atomicNumber, [&](xrl_error** error) {
        return FluorYield(atomicNumber, K_SHELL, error);
    });
    const double jump = checkedXraylib("JumpFactor", atomicNumber, [&](xrl_error** error) {
        return JumpFactor(atomicNumber, K_SHELL, error);
    });
    return (1 - 1 / jump) * yield * energySum / rateSum;
}

// Energy-transfer coefficient of one element, cm2/g: the photoelectric part at
// `photoelectricEnergyKeV` (the photon energy, or a point beside xraylib's edge
// on the side a NIST branch asks for) and the incoherent part at `energyKeV`.
double elementEnergyTransfer(int atomicNumber, double energyKeV, double photoelectricEnergyKeV,
                             double kleinNishinaFraction) {
    double transfer = photoelectric(atomicNumber, photoelectricEnergyKeV);
    if (fluoresces(atomicNumber) && photoelectricEnergyKeV > edgeEnergyKeV(atomicNumber, K_SHELL)) {
        transfer *= 1 - kFluorescenceEnergyKeV(atomicNumber) / photoelectricEnergyKeV;
    }
    return transfer + incoherent(atomicNumber, energyKeV) * kleinNishinaFraction;
}

// Monotone cubic Hermite slopes (Fritsch & Carlson, SIAM J. Numer. Anal. 17
// (1980) 238; interior slopes by the weighted harmonic mean of Fritsch &
// Butland, SIAM J. Sci. Stat. Comput. 5 (1984) 300; ends by the shape-preserving
// three-point formula).
std::vector<double> monotoneCubicSlopes(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    std::vector<double> slope(n, 0.0);
    if (n < 2) return slope;
    std::vector<double> h(n - 1), secant(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
        secant[i] = (y[i + 1] - y[i]) / h[i];
    }
    if (n == 2) {
        slope[0] = slope[1] = secant[0];
        return slope;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (secant[i - 1] * secant[i] <= 0) continue;  // a local extremum: flat
        const double w1 = 2 * h[i] + h[i - 1];
        const double w2 = h[i] + 2 * h[i - 1];
        slope[i] = (w1 + w2) / (w1 / secant[i - 1] + w2 / secant[i]);
    }
    const auto endSlope = [](double h0, double h1, double s0, double s1) {
        double d = ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1);
        if (d * s0 <= 0) return 0.0;
        if (s0 * s1 <= 0 && std::abs(d) > std::abs(3 * s0)) d = 3 * s0;
        return d;
    };
    slope[0] = endSlope(h[0], h[1], secant[0], secant[1]);
    slope[n - 1] = endSlope(h[n - 2], h[n - 3], secant[n - 2], secant[n - 3]);
    return slope;
}

}  // namespace

std::span<const ElementFraction> composition(Absorber absorber) {
    if (absorber == Absorber::dryAir) return kDryAir;
    return kLiquidWater;
}

double kleinNishinaEnergyTransferFraction(double energyKeV) {
    // k = E / mc^2; both cross sections in units of 2 pi r_e^2 (Evans 1955,
    // eqs. 23-24 and 23-27 of ch. 23). In double precision the cancellation at
    // small k costs less than 1e-6 of the fraction down to 0.5 keV.
    const double k = energyKeV / kElectronRestEnergyKeV;
    const double a = 1 + 2 * k;
    const double logA = std::log1p(2 * k);
    const double k2 = k * k;
    const double k3 = k2 * k;
    const double total = (1 + k) / k2 * (2 * (1 + k) / a - logA / k) + logA / (2 * k) - (1 + 3 * k) / (a * a);
    const double transfer = 2 * (1 + k) * (1 + k) / (k2 * a) - (1 + 3 * k) / (a * a) -
                            (1 + k) * (2 * k2 - 2 * k - 1) / (k2 * a * a) - 4 * k2 / (3 * a * a * a) -
                            ((1 + k) / k3 - 1 / (2 * k) + 1 / (2 * k3)) * logA;
    return transfer / total;
}

double modelEnergyAbsorption(Absorber absorber, double energyKeV) {
    const double fraction = kleinNishinaEnergyTransferFraction(energyKeV);
    double sum = 0;
    for (const ElementFraction& element : composition(absorber))
        sum += element.massFraction * elementEnergyTransfer(element.atomicNumber, energyKeV, energyKeV, fraction);
    return sum;
}

EnergyAbsorption::EnergyAbsorption(Absorber absorber, const NistTable& nist) : absorber_(absorber) {
    const auto matchingEdge = [&](double nistEdgeMeV) {
        const double nistEdgeKeV = nistEdgeMeV * 1000.0;
        EdgeOfModel best;
        double bestDistance = kEdgeMatchTolerance;
        for (const ElementFraction& element : composition(absorber)) {
            for (int shell : {K_SHELL, L1_SHELL, L2_SHELL, L3_SHELL}) {
                xrl_error* error = nullptr;
                const double edge = EdgeEnergy(element.atomicNumber, shell, &error);
                if (error != nullptr) {  // a shell the atom does not have
                    xrl_error_free(error);
                    continue;
                }
                const double distance = std::abs(edge / nistEdgeKeV - 1);
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = {element.atomicNumber, edge};
                }
            }
        }
        if (best.atomicNumber == 0)
            throw std::invalid_argument("no absorption edge of the absorber's elements near the table's edge at " +
                                        std::to_string(nistEdgeKeV) + " keV");
        return best;
    };

    branches_.emplace_back();
    for (std::size_t i = 0; i < nist.rows.size(); ++i) {
        const NistRow& row = nist.rows[i];
        if (row.energyMeV > kHighestNodeMeV) break;
        if (i > 0 && row.energyMeV == nist.rows[i - 1].energyMeV) {
            const EdgeOfModel edge = matchingEdge(row.energyMeV);
            branches_.back().upperEdge = edge;
            branches_.emplace_back();
            branches_.back().lowerEdge = edge;
        }
        Branch& branch = branches_.back();
        branch.energyMeV.push_back(row.energyMeV);
        branch.nistValue.push_back(row.massEnergyAbsorptionCm2PerG);
        branch.logEnergy.push_back(std::log(row.energyMeV));
    }
    for (Branch& branch : branches_) {
        if (branch.energyMeV.empty()) throw std::invalid_argument("a branch of the NIST table has no energies");
        for (std::size_t i = 0; i < branch.energyMeV.size(); ++i)
            branch.ratio.push_back(branch.nistValue[i] / modelOnBranch(branch, branch.energyMeV[i] * 1000.0));
        branch.ratioSlope = monotoneCubicSlopes(branch.logEnergy, branch.ratio);
    }
}

double EnergyAbsorption::highestEnergyKeV() const { return branches_.back().energyMeV.back() * 1000.0; }

const EnergyAbsorption::Branch& EnergyAbsorption::branchAt(double energyMeV) const {
    if (!(energyMeV > 0)) throw std::domain_error("the energy must be positive");
    if (energyMeV > branches_.back().energyMeV.back())
        throw std::domain_error("energy above " + std::to_string(highestEnergyKeV()) + " keV");
    // The last branch starting at or below the energy: at an edge the upper one.
    std::size_t index = 0;
    while (index + 1 < branches_.size() && branches_[index + 1].energyMeV.front() <= energyMeV) ++index;
    return branches_[index];
}

double EnergyAbsorption::modelOnBranch(const Branch& branch, double energyKeV) const {
    const double fraction = kleinNishinaEnergyTransferFraction(energyKeV);
    double sum = 0;
    for (const ElementFraction& element : composition(absorber_)) {
        const EdgeOfModel& lower = branch.lowerEdge;
        const EdgeOfModel& upper = branch.upperEdge;
        double photoelectricEnergyKeV = energyKeV;
        if (element.atomicNumber == lower.atomicNumber && photoelectricEnergyKeV < lower.energyKeV)
            photoelectricEnergyKeV = lower.energyKeV * (1 + kEdgeOffset);
        if (element.atomicNumber == upper.atomicNumber && photoelectricEnergyKeV >= upper.energyKeV)
            photoelectricEnergyKeV = upper.energyKeV * (1 - kEdgeOffset);
        sum += element.massFraction *
               elementEnergyTransfer(element.atomicNumber, energyKeV, photoelectricEnergyKeV, fraction);
    }
    return sum;
}

double EnergyAbsorption::ratioOnBranch(const Branch& branch, double energyMeV) const {
    const std::vector<double>& x = branch.logEnergy;
    const std::vector<double>& y = branch.ratio;
    const std::vector<double>& d = branch.ratioSlope;
    const double position = std::log(energyMeV);
    if (x.size() == 1 || position <= x.front()) return y.front();
    if (position >= x.back()) return y.back();
    std::size_t i = 0;
    while (x[i + 1] < position) ++i;
    const double h = x[i + 1] - x[i];
    const double t = (position - x[i]) / h;
    const double u = 1 - t;
    return y[i] * (1 + 2 * t) * u * u + d[i] * h * t * u * u + y[i + 1] * t * t * (3 - 2 * t) -
           d[i + 1] * h * t * t * u;
}

double EnergyAbsorption::modelAt(double energyKeV) const {
    return modelOnBranch(branchAt(energyKeV / 1000.0), energyKeV);
}

double EnergyAbsorption::ratioAt(double energyKeV) const {
    const double energyMeV = energyKeV / 1000.0;
    return ratioOnBranch(branchAt(energyMeV), energyMeV);
}

double EnergyAbsorption::at(double energyKeV) const {
    // keV / 1000 rounds to the same double as NIST's tabulated MeV text for
    // every energy exact in keV, so the tabulated energies are found exactly.
    const double energyMeV = energyKeV / 1000.0;
    const Branch& branch = branchAt(energyMeV);
    const auto node = std::find(branch.energyMeV.begin(), branch.energyMeV.end(), energyMeV);
    if (node != branch.energyMeV.end())
        return branch.nistValue[static_cast<std::size_t>(node - branch.energyMeV.begin())];
    return modelOnBranch(branch, energyKeV) * ratioOnBranch(branch, energyMeV);
}

const NistTable& embeddedNistTable(Absorber absorber) {
    static const NistTable air = parseNistTable(embeddedNistAirTxt(), "data/nist/air-dry-near-sea-level.txt");
    static const NistTable water = parseNistTable(embeddedNistWaterTxt(), "data/nist/water-liquid.txt");
    return absorber == Absorber::dryAir ? air : water;
}

double energyAbsorptionAt(Absorber absorber, double energyKeV) {
    static const EnergyAbsorption air(Absorber::dryAir, embeddedNistTable(Absorber::dryAir));
    static const EnergyAbsorption water(Absorber::liquidWater, embeddedNistTable(Absorber::liquidWater));
    return (absorber == Absorber::dryAir ? air : water).at(energyKeV);
}

}  // namespace velmora::physics_data
