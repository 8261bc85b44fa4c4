// The chemical elements a material may contain: those for which the engine has
// photon data from both of its sources (xraylib's cross sections and NIST's
// elemental mu_en/rho tables), with their standard atomic weights.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora {

struct Element {
    int atomicNumber;
    const char* symbol;
    double atomicWeight;  // g/mol
};

// Z = 1 ... 30, Ag, Sn, I, W and Pb, in ascending Z.
std::span<const Element> supportedElements();

std::optional<Element> elementBySymbol(std::string_view symbol);
std::optional<Element> elementByNumber(int atomicNumber);

// "H, He, Li, ..." for messages.
const char* supportedElementList();

}  // namespace velmora
