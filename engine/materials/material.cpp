/*
 * Turns the ways a material's composition can be written into Constituent lists: a chemical
 * formula read by a small recursive-descent reader, mass fractions by element symbol, or both
 * checked against each other. Every symbol passes through requireElement, so only elements with
 * photon data are accepted, and each refusal is a MaterialError carrying its reason. The
 * mass-fraction path scales atoms to add up to 1, while the formula path keeps the formula's
 * counts, so `atoms` depends on which path built it. Density and name checks complete the
 * validation.
 */
#include "engine/materials/material.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/materials/element.h"

namespace velmora {

namespace {

// A sum of 0.995 is accepted and rescaled, while 0.98 is refused.
constexpr double kFractionSumTolerance = 0.01;
// The tolerance is relative to the given fraction: for a given 0.6, the formula's fraction must
// lie within 0.003 of it.
constexpr double kFormulaAgreement = 0.005;

Element requireElement(std::string_view symbol) {
    const auto element = elementBySymbol(symbol);
    if (!element) {
        throw MaterialError("\"" + std::string(symbol) + "\" is not an element the engine has photon data for (" +
                            supportedElementList() + ")");
    }
    return *element;
}

// A recursive-descent reader of formulas: group := (symbol | "(" group ")") count?, repeated.
class FormulaReader {
public:
    explicit FormulaReader(std::string_view text) : text_(text) {}

    std::map<int, double> read() {
        std::map<int, double> atoms = group();
        // A ')' with no open '(' stops group() early, so a stray ")" is reported here as
        // unexpected.
        if (position_ != text_.size()) fail("unexpected \"" + std::string(1, text_[position_]) + "\"");
        if (atoms.empty()) fail("no element in it");
        return atoms;
    }

private:
    std::map<int, double> group() {
        std::map<int, double> atoms;
        // Stopping at ')' leaves the closing parenthesis for the caller that opened the group to
        // consume and check.
        while (position_ < text_.size() && text_[position_] != ')') {
            std::map<int, double> part;
            if (text_[position_] == '(') {
                ++position_;
                part = group();
                if (position_ >= text_.size() || text_[position_] != ')') fail("a \"(\" is not closed");
                ++position_;
            } else if (std::isupper(static_cast<unsigned char>(text_[position_]))) {
                std::size_t end = position_ + 1;
                while (end < text_.size() && std::islower(static_cast<unsigned char>(text_[end]))) ++end;
                // A symbol is one capital and any lowercase letters after it, so "Ca10" reads as
                // Ca with count 10. A repeated element adds up at the merge below: "CH3CH3" gives
                // C 2, H 6.
                part[requireElement(text_.substr(position_, end - position_)).atomicNumber] = 1;
                position_ = end;
            } else {
                fail("unexpected \"" + std::string(1, text_[position_]) + "\" (symbols begin with a capital letter)");
            }
            const double multiplier = count();
            // Counts multiply through nesting. In "Ca10(PO4)6(OH)2", PO4 times 6 gives P 6 and O
            // 24, and OH times 2 adds O 2, so O totals 26.
            for (const auto& [z, n] : part) atoms[z] += n * multiplier;
        }
        return atoms;
    }

    double count() {
        std::size_t end = position_;
        while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '.')) ++end;
        if (end == position_) return 1;
        double value = 0;
        const auto [stop, error] = std::from_chars(text_.data() + position_, text_.data() + end, value);
        if (error != std::errc() || stop != text_.data() + end || !(value > 0) || !std::isfinite(value)) {
            fail("\"" + std::string(text_.substr(position_, end - position_)) + "\" is not a positive count");
        }
        position_ = end;
        return value;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw MaterialError("the formula \"" + std::string(text_) + "\" cannot be read: " + reason);
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

void scaleAtomsToOne(std::vector<Constituent>& composition) {
    double sum = 0;
    for (const Constituent& c : composition) sum += c.atoms;
    for (Constituent& c : composition) c.atoms /= sum;
}

}  // namespace

std::map<int, double> parseFormula(std::string_view formula) { return FormulaReader(formula).read(); }

std::vector<Constituent> compositionFromMassFractions(const std::map<std::string, double>& fractionsBySymbol) {
    std::map<int, double> byNumber;
    double sum = 0;
    for (const auto& [symbol, fraction] : fractionsBySymbol) {
        const Element element = requireElement(symbol);
        if (!(fraction >= 0) || !std::isfinite(fraction)) {
            throw MaterialError("the mass fraction of " + symbol + " must be a number from 0 to 1");
        }
        // An element with fraction 0 is left out of the composition and does not count toward the
        // sum.
        if (fraction == 0) continue;
        byNumber[element.atomicNumber] += fraction;
        sum += fraction;
    }
    // This catches an empty map as well as one whose fractions are all zero.
    if (byNumber.empty()) throw MaterialError("the composition names no element with a mass fraction above 0");
    if (!(std::fabs(sum - 1) <= kFractionSumTolerance)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", sum);
        throw MaterialError(std::string("the mass fractions add up to ") + text + ", not to 1 (within 1 %)");
    }
    std::vector<Constituent> composition;
    for (const auto& [z, fraction] : byNumber) {
        // Fractions that add up to 1 but for the rounding of their sum stay as written.
        const double w = std::fabs(sum - 1) <= 1e-9 ? fraction : fraction / sum;
        // Atoms start as w / A, then are scaled to add up to 1. The lookup cannot fail because
        // requireElement found the element above.
        composition.push_back({z, w, w / elementByNumber(z)->atomicWeight});
    }
    scaleAtomsToOne(composition);
    return composition;
}

std::vector<Constituent> compositionFromFormula(std::string_view formula) {
    const std::map<int, double> atoms = parseFormula(formula);
    double mass = 0;
    // This is the molar mass of one formula unit. For H2O it is 2 × 1.008 + 15.999 = 18.015, so H
    // gets 2.016 / 18.015 ≈ 0.1119. The atoms stay 2 and 1, unscaled.
    for (const auto& [z, n] : atoms) mass += n * elementByNumber(z)->atomicWeight;
    std::vector<Constituent> composition;
    for (const auto& [z, n] : atoms) composition.push_back({z, n * elementByNumber(z)->atomicWeight / mass, n});
    return composition;
}

std::vector<Constituent> compositionWithFormula(const std::map<std::string, double>& fractionsBySymbol,
                                                std::string_view formula) {
    std::vector<Constituent> composition = compositionFromMassFractions(fractionsBySymbol);
    const std::vector<Constituent> molecule = compositionFromFormula(formula);
    // Both lists come from std::map keys in ascending atomic number, so they can be compared index
    // by index.
    if (molecule.size() != composition.size()) {
        throw MaterialError("the formula \"" + std::string(formula) + "\" names other elements than the mass fractions");
    }
    for (std::size_t i = 0; i < composition.size(); ++i) {
        if (molecule[i].atomicNumber != composition[i].atomicNumber) {
            throw MaterialError("the formula \"" + std::string(formula) +
                                "\" names other elements than the mass fractions");
        }
        if (std::fabs(molecule[i].massFraction - composition[i].massFraction) >
            kFormulaAgreement * composition[i].massFraction) {
            throw MaterialError("the formula \"" + std::string(formula) + "\" gives " +
                                elementByNumber(molecule[i].atomicNumber)->symbol +
                                " a mass fraction more than 0.5 % away from the one given");
        }
        // The given mass fractions are kept; only the atom counts are taken from the formula.
        composition[i].atoms = molecule[i].atoms;
    }
    return composition;
}

bool isPlausibleDensity(double densityGPerCm3) {
    return densityGPerCm3 > 0 && densityGPerCm3 <= 25 && std::isfinite(densityGPerCm3);
}

bool isMaterialName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

}  // namespace velmora
