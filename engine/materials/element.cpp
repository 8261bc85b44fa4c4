#include "engine/materials/element.h"

#include <array>

namespace velmora {

namespace {

// Standard atomic weights, abridged to five significant figures (IUPAC/CIAAW
// 2021: T. Prohaska et al., Pure Appl. Chem. 94 (2022) 573, Table 1, the
// conventional values for elements given as intervals). They turn a chemical
// formula into mass fractions; NIST's and the library's compositions are given
// as mass fractions already.
constexpr std::array<Element, 35> kElements = {{
    {1, "H", 1.008},     {2, "He", 4.0026},  {3, "Li", 6.94},    {4, "Be", 9.0122},  {5, "B", 10.81},
    {6, "C", 12.011},    {7, "N", 14.007},   {8, "O", 15.999},   {9, "F", 18.998},   {10, "Ne", 20.180},
    {11, "Na", 22.990},  {12, "Mg", 24.305}, {13, "Al", 26.982}, {14, "Si", 28.085}, {15, "P", 30.974},
    {16, "S", 32.06},    {17, "Cl", 35.45},  {18, "Ar", 39.95},  {19, "K", 39.098},  {20, "Ca", 40.078},
    {21, "Sc", 44.956},  {22, "Ti", 47.867}, {23, "V", 50.942},  {24, "Cr", 51.996}, {25, "Mn", 54.938},
    {26, "Fe", 55.845},  {27, "Co", 58.933}, {28, "Ni", 58.693}, {29, "Cu", 63.546}, {30, "Zn", 65.38},
    {47, "Ag", 107.87},  {50, "Sn", 118.71}, {53, "I", 126.90},  {74, "W", 183.84},  {82, "Pb", 207.2},
}};

}  // namespace

std::span<const Element> supportedElements() { return kElements; }

std::optional<Element> elementBySymbol(std::string_view symbol) {
    for (const Element& e : kElements)
        if (symbol == e.symbol) return e;
    return std::nullopt;
}

std::optional<Element> elementByNumber(int atomicNumber) {
    for (const Element& e : kElements)
        if (e.atomicNumber == atomicNumber) return e;
    return std::nullopt;
}

const char* supportedElementList() {
    return "H to Zn (Z = 1 ... 30), Ag, Sn, I, W and Pb";
}

}  // namespace velmora
