// An independent reference for mu_en/rho between NIST's energies: a simple
// physics model (xraylib's photoelectric cross section plus its incoherent cross
// section times the Klein-Nishina energy-transfer fraction, integrated here
// numerically) scaled to NIST at the two enclosing NIST energies, the scale
// linear in ln E. No fluorescence correction and no cubic: close to, but not
// the same as, the generator's method.
#pragma once

#include <xraylib.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velmora::physics_data::reference {

struct Element {
    int atomicNumber;
    double massFraction;
};
// NIST's compositions (Hubbell & Seltzer, NISTIR 5632).
inline const std::vector<Element> kDryAir = {{6, 0.000124}, {7, 0.755268}, {8, 0.231781}, {18, 0.012827}};
inline const std::vector<Element> kLiquidWater = {{1, 0.111894}, {8, 0.888106}};

// xraylib places the argon K edge at 3.2060 keV, NIST at 3.2029 keV: the model
// just above NIST's edge takes argon's cross section just above xraylib's.
inline constexpr double kArgonEdgeXraylibKeV = 3.2060;
inline constexpr double kArgonEdgeNistKeV = 3.2029;

// sigma_tr / sigma of Klein-Nishina by the midpoint rule over cos(theta).
inline double energyTransferFraction(double energyKeV) {
    const double k = energyKeV / 510.99895;
    const int steps = 20000;
    double scattered = 0, transferred = 0;
    for (int i = 0; i < steps; ++i) {
        const double c = -1 + (i + 0.5) * 2.0 / steps;
        const double ratio = 1 / (1 + k * (1 - c));  // E'/E
        const double cross = ratio * ratio * (ratio + 1 / ratio - (1 - c * c));
        scattered += cross;
        transferred += cross * (1 - ratio);
    }
    return transferred / scattered;
}

inline double xraylibValue(double value, xrl_error* error) {
    if (error != nullptr) {
        xrl_error_free(error);
        throw std::runtime_error("xraylib refused the energy");
    }
    return value;
}

// `aboveArgonEdge`: on NIST's upper branch at the argon K edge.
inline double model(const std::vector<Element>& elements, double energyKeV, bool aboveArgonEdge = false) {
    const double fraction = energyTransferFraction(energyKeV);
    double sum = 0;
    for (const Element& element : elements) {
        double photoelectricEnergy = energyKeV;
        if (element.atomicNumber == 18 && aboveArgonEdge && energyKeV < kArgonEdgeXraylibKeV)
            photoelectricEnergy = kArgonEdgeXraylibKeV * (1 + 1e-9);
        xrl_error* error = nullptr;
        const double photo = xraylibValue(CS_Photo(element.atomicNumber, photoelectricEnergy, &error), error);
        error = nullptr;
        const double compton = xraylibValue(CS_Compt(element.atomicNumber, energyKeV, &error), error);
        sum += element.massFraction * (photo + compton * fraction);
    }
    return sum;
}

struct Node {
    double energyKeV, nist;
    bool aboveArgonEdge = false;
};

// Model at E scaled by NIST / model at the nodes below and above, the scale
// linear in ln E between them.
inline double modelScaled(const std::vector<Element>& elements, const Node& below, const Node& above,
                          double energyKeV) {
    const double ratioBelow = below.nist / model(elements, below.energyKeV, below.aboveArgonEdge);
    const double ratioAbove = above.nist / model(elements, above.energyKeV, above.aboveArgonEdge);
    const double t = std::log(energyKeV / below.energyKeV) / std::log(above.energyKeV / below.energyKeV);
    const bool aboveEdge = below.aboveArgonEdge || energyKeV >= kArgonEdgeNistKeV;
    return model(elements, energyKeV, aboveEdge) * (ratioBelow + t * (ratioAbove - ratioBelow));
}

}  // namespace velmora::physics_data::reference
