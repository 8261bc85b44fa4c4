/*
 * Computes a material's mass attenuation or energy-absorption coefficient as the
 * mass-fraction-weighted sum of NIST elemental tables. elementText maps an atomic number to its
 * compiled-in text and a path used to name the source in parse errors. nistElementTable parses all
 * 35 tables into a static map on its first call. mixture looks up each constituent's table there
 * and interpolates it log-log. The two public functions differ only in the column they ask for.
 */
#include "tools/physics_data/mixture_coefficients.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/physics_data/embedded_nist_elements.h"

namespace velmora::physics_data {

namespace {

// The path is passed as the name to parseNistTable, so a parse error names the data file. An
// atomic number outside the switch, such as 31, throws instead of returning empty text.
std::pair<std::string_view, const char*> elementText(int atomicNumber) {
    switch (atomicNumber) {
        case 1: return {nistElement01(), "data/nist-elements/z01-hydrogen.txt"};
        case 2: return {nistElement02(), "data/nist-elements/z02-helium.txt"};
        case 3: return {nistElement03(), "data/nist-elements/z03-lithium.txt"};
        case 4: return {nistElement04(), "data/nist-elements/z04-beryllium.txt"};
        case 5: return {nistElement05(), "data/nist-elements/z05-boron.txt"};
        case 6: return {nistElement06(), "data/nist-elements/z06-carbon.txt"};
        case 7: return {nistElement07(), "data/nist-elements/z07-nitrogen.txt"};
        case 8: return {nistElement08(), "data/nist-elements/z08-oxygen.txt"};
        case 9: return {nistElement09(), "data/nist-elements/z09-fluorine.txt"};
        case 10: return {nistElement10(), "data/nist-elements/z10-neon.txt"};
        case 11: return {nistElement11(), "data/nist-elements/z11-sodium.txt"};
        case 12: return {nistElement12(), "data/nist-elements/z12-magnesium.txt"};
        case 13: return {nistElement13(), "data/nist-elements/z13-aluminum.txt"};
        case 14: return {nistElement14(), "data/nist-elements/z14-silicon.txt"};
        case 15: return {nistElement15(), "data/nist-elements/z15-phosphorus.txt"};
        case 16: return {nistElement16(), "data/nist-elements/z16-sulfur.txt"};
        case 17: return {nistElement17(), "data/nist-elements/z17-chlorine.txt"};
        case 18: return {nistElement18(), "data/nist-elements/z18-argon.txt"};
        case 19: return {nistElement19(), "data/nist-elements/z19-potassium.txt"};
        case 20: return {nistElement20(), "data/nist-elements/z20-calcium.txt"};
        case 21: return {nistElement21(), "data/nist-elements/z21-scandium.txt"};
        case 22: return {nistElement22(), "data/nist-elements/z22-titanium.txt"};
        case 23: return {nistElement23(), "data/nist-elements/z23-vanadium.txt"};
        case 24: return {nistElement24(), "data/nist-elements/z24-chromium.txt"};
        case 25: return {nistElement25(), "data/nist-elements/z25-manganese.txt"};
        case 26: return {nistElement26(), "data/nist-elements/z26-iron.txt"};
        case 27: return {nistElement27(), "data/nist-elements/z27-cobalt.txt"};
        case 28: return {nistElement28(), "data/nist-elements/z28-nickel.txt"};
        case 29: return {nistElement29(), "data/nist-elements/z29-copper.txt"};
        case 30: return {nistElement30(), "data/nist-elements/z30-zinc.txt"};
        case 47: return {nistElement47(), "data/nist-elements/z47-silver.txt"};
        case 50: return {nistElement50(), "data/nist-elements/z50-tin.txt"};
        case 53: return {nistElement53(), "data/nist-elements/z53-iodine.txt"};
        case 74: return {nistElement74(), "data/nist-elements/z74-tungsten.txt"};
        case 82: return {nistElement82(), "data/nist-elements/z82-lead.txt"};
        default: throw std::invalid_argument("no NIST table for Z = " + std::to_string(atomicNumber));
    }
}

// Sums massFraction * logLogAt(table, column, E) over the constituents without normalising the
// fractions, so fractions that do not add up to 1 scale the result. For water at 30 keV this gives
// 0.111894 times hydrogen's value plus 0.888106 times oxygen's. An empty composition gives 0, and
// an element with no table throws.
double mixture(const Material& material, double energyKeV, NistColumn column) {
    double sum = 0;
    for (const Constituent& c : material.composition) {
        // The energy is converted to MeV because the NIST tables are indexed in MeV.
        sum += c.massFraction * logLogAt(nistElementTable(c.atomicNumber), column, energyKeV / 1000.0);
    }
    return sum;
}

}  // namespace

const NistTable& nistElementTable(int atomicNumber) {
    // Parsed once, on first use, and never changed afterwards.
    static const std::map<int, NistTable> tables = [] {
        std::map<int, NistTable> parsed;
        // This list has to match the cases of elementText; a Z here with no case there would make
        // the whole initialisation throw.
        for (int z : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                      19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 47, 50, 53, 74, 82}) {
            const auto [text, name] = elementText(z);
            parsed.emplace(z, parseNistTable(text, name));
        }
        return parsed;
    }();
    // The returned reference stays valid for the program's lifetime, because the map is never
    // modified after initialisation.
    const auto found = tables.find(atomicNumber);
    if (found == tables.end()) throw std::invalid_argument("no NIST table for Z = " + std::to_string(atomicNumber));
    return found->second;
}

// This is the same sum as mixtureAttenuation, but it reads the massEnergyAbsorption column of each
// element table.
double mixtureEnergyAbsorption(const Material& material, double energyKeV) {
    return mixture(material, energyKeV, NistColumn::massEnergyAbsorption);
}

double mixtureAttenuation(const Material& material, double energyKeV) {
    return mixture(material, energyKeV, NistColumn::massAttenuation);
}

}  // namespace velmora::physics_data
