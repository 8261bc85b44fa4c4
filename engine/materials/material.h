// A material as data: a name, a density and an elemental composition. The
// photon tables of a material are built from it once (material_tables.h);
// the geometry refers to materials, the transport never to their names.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One element of a material: its share of the mass, which weighs the
// elements' cross sections per gram, and its share of the atoms, which weighs
// their form factors and incoherent scattering functions (independent atoms).
struct Constituent {
    int atomicNumber = 0;
    double massFraction = 0;
    double atoms = 0;  // per formula unit, or per atom of the material when no formula is known
};

struct Material {
    std::string name;   // the key geometry files use: "pmma"
    std::string title;  // what it is: "Polymethyl methacrylate (PMMA, Perspex)"
    double densityGPerCm3 = 0;
    std::vector<Constituent> composition;  // ascending atomic number; mass fractions add up to 1
};

// A composition or formula that cannot stand: the reason, for the caller to
// place in its file and line.
class MaterialError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The atoms of a chemical formula ("C5H8O2", "Ca10(PO4)6(OH)2", "C2H4"),
// element symbol to count; counts may be decimal ("H1.5"). Throws MaterialError
// for an unknown symbol, an element without photon data, or a malformed text.
std::map<int, double> parseFormula(std::string_view formula);

// Mass fractions by element symbol. A sum within 1 % of 1 is rescaled to 1 (a
// table rounded to a few digits); anything else, a negative fraction or an
// element without photon data throws MaterialError. Atoms are then w / A,
// scaled to add up to 1.
std::vector<Constituent> compositionFromMassFractions(const std::map<std::string, double>& fractionsBySymbol);

// Atoms from the formula, mass fractions from them and the standard atomic weights.
std::vector<Constituent> compositionFromFormula(std::string_view formula);

// Mass fractions as given (a measured or tabulated composition) with the atom
// counts of the formula (the molecule behind it). The formula must name the
// same elements and give mass fractions within 0.5 % of those given.
std::vector<Constituent> compositionWithFormula(const std::map<std::string, double>& fractionsBySymbol,
                                                std::string_view formula);

// A density that is finite and positive, at most that of any solid (25 g/cm3).
bool isPlausibleDensity(double densityGPerCm3);

// Letters, digits, '-' and '_': a name that stands safely in messages, CSV
// fields and the identity line of a result.
bool isMaterialName(std::string_view name);

}  // namespace velmora
