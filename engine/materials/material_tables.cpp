#include "engine/materials/material_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/io/input_files.h"
#include "engine/materials/element.h"
#include "engine/materials/xraylib_call.h"
#include "formats/fixed_width.h"
#include "formats/input_error.h"

namespace velmora {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr double kCutOffKeV = 5.0;
constexpr double kTopKeV = 200.0;
// How far beside xraylib's edge its one-sided cross section is taken.
constexpr double kEdgeOffset = 1e-9;

// A value written in an Ew.d field must read back as itself: grid points are
// chosen so that the field holds them exactly.
std::string exactExponentField(double value, int width, int digits) {
    const std::string field = formatExponentField(value, width, digits);
    const std::optional<double> readBack = parseColumnField(field, 0);
    if (!readBack || std::abs(*readBack - value) > 1e-12 * std::abs(value)) {
        throw std::logic_error("grid value " + std::to_string(value) + " is not exact in E" + std::to_string(width) +
                               "." + std::to_string(digits));
    }
    return field;
}

// The energy in keV that an E9.3 field in MeV shows for `energyKeV`.
double asEnergyField(double energyKeV) {
    return *parseColumnField(formatExponentField(energyKeV / 1000.0, 9, 3), 0) * 1000.0;
}

struct Edge {
    int atomicNumber = 0;
    double energyKeV = 0;  // xraylib's
    double rowKeV = 0;     // where the table places it
};

std::vector<Edge> edgesOf(const Material& material) {
    std::vector<Edge> edges;
    for (const Constituent& c : material.composition) {
        for (int shell : {K_SHELL, L1_SHELL, L2_SHELL, L3_SHELL}) {
            xrl_error* error = nullptr;
            const double energy = EdgeEnergy(c.atomicNumber, shell, &error);
            if (error != nullptr) {  // a shell the atom does not have
                xrl_error_free(error);
                continue;
            }
            const double row = asEnergyField(energy);
            if (row >= kCutOffKeV && row < kTopKeV) edges.push_back({c.atomicNumber, energy, row});
        }
    }
    return edges;
}

// The energy at which element `z`'s photoelectric cross section is taken for a row.
double photoelectricEnergy(const std::vector<Edge>& edges, int z, const EnergyRow& row) {
    double energy = row.energyKeV;
    for (const Edge& edge : edges) {
        if (edge.atomicNumber != z || edge.rowKeV != row.energyKeV) continue;
        if (row.side == EnergyRow::Side::belowEdge) energy = std::min(energy, edge.energyKeV * (1 - kEdgeOffset));
        if (row.side == EnergyRow::Side::aboveEdge) energy = std::max(energy, edge.energyKeV * (1 + kEdgeOffset));
    }
    return energy;
}

double crossSection(const char* name, double (*function)(int, double, xrl_error**), int z, double energyKeV) {
    return checkedXraylib(name, energyKeV, [&](xrl_error** error) { return function(z, energyKeV, error); });
}

std::string densityText(double density) {
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, density);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("1.0");
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string titleLine(const Material& material) {
    const std::string suffix = " (" + xraylibVersion() + ")";
    std::string title = material.title.empty() ? material.name : material.title;
    if (title.size() + suffix.size() > 30) title.resize(30 - std::min<std::size_t>(30, suffix.size()));
    return title + suffix;
}

}  // namespace

std::string xraylibVersion() {
    return "xraylib " + std::to_string(XRAYLIB_MAJOR) + "." + std::to_string(XRAYLIB_MINOR) + "." +
           std::to_string(XRAYLIB_MICRO);
}

std::vector<double> baseEnergiesKeV() {
    // Steps of at most 25 % (log-log interpolation of the three coefficients is
    // then better than 0.3 %, below the 0.5 % of a three-digit field), and every
    // energy of the NIST grid from 1 to 200 keV on it, so that a table can be
    // checked against NIST without interpolation. The top row lies above the
    // 150 keV of the highest spectrum bin because the engine's search has no
    // upper bound.
    static constexpr double mantissas[] = {1.00, 1.25, 1.50, 1.75, 2.00, 2.25, 2.50, 2.75, 3.00,
                                           3.50, 4.00, 4.50, 5.00, 5.50, 6.00, 7.00, 8.00, 9.00};
    std::vector<double> energies;
    for (double decade : {1.0, 10.0})
        for (double mantissa : mantissas) energies.push_back(mantissa * decade);
    for (double energy : {100.0, 125.0, 150.0, 175.0, 200.0}) energies.push_back(energy);
    return energies;
}

std::vector<double> momentumTransferGrid() {
    // Fine steps where F(x) falls and S(x) rises (x < 0.3), coarser where both
    // level off. The engine builds the coherent distribution with a
    // right-endpoint sum of F(x)^2 x, a first-order rule, so the steps are kept
    // small over the whole range where F(x)^2 x changes (0 to about 2 1/Angstrom
    // for water). data/README.md gives the accuracy.
    return {0.00, 0.01, 0.02, 0.03, 0.04, 0.06, 0.08, 0.10, 0.12, 0.14, 0.16, 0.18,
            0.20, 0.22, 0.24, 0.26, 0.28, 0.30, 0.33, 0.36, 0.40, 0.45, 0.50, 0.55,
            0.60, 0.65, 0.70, 0.80, 0.90, 1.00, 1.10, 1.20, 1.30, 1.40, 1.60, 1.80,
            2.00, 2.20, 2.50, 3.00, 3.50, 4.00, 5.00, 7.00, 10.0};
}

std::vector<EnergyRow> energyRows(const Material& material) {
    const std::vector<Edge> edges = edgesOf(material);
    std::vector<double> edgeRows;
    for (const Edge& edge : edges) edgeRows.push_back(edge.rowKeV);
    std::sort(edgeRows.begin(), edgeRows.end());
    edgeRows.erase(std::unique(edgeRows.begin(), edgeRows.end()), edgeRows.end());

    std::vector<EnergyRow> rows;
    for (double energy : baseEnergiesKeV()) {
        // A grid energy on which an edge falls gives way to the edge's pair.
        if (!std::binary_search(edgeRows.begin(), edgeRows.end(), energy)) rows.push_back({energy});
    }
    for (double energy : edgeRows) {
        rows.push_back({energy, EnergyRow::Side::belowEdge});
        rows.push_back({energy, EnergyRow::Side::aboveEdge});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EnergyRow& a, const EnergyRow& b) { return a.energyKeV < b.energyKeV; });
    if (static_cast<int>(rows.size()) > kMaxEnergyRows) {
        throw MaterialError("its " + std::to_string(edgeRows.size()) +
                            " absorption edges above 5 keV need more than the engine's 80 energy rows");
    }
    return rows;
}

MassCoefficients massCoefficients(const Material& material, const EnergyRow& row) {
    const std::vector<Edge> edges = row.side == EnergyRow::Side::none ? std::vector<Edge>{} : edgesOf(material);
    MassCoefficients sum;
    for (const Constituent& c : material.composition) {
        const double w = c.massFraction;
        sum.coherent += crossSection("CS_Rayl", CS_Rayl, c.atomicNumber, row.energyKeV) * w;
        sum.incoherent += crossSection("CS_Compt", CS_Compt, c.atomicNumber, row.energyKeV) * w;
        sum.photoelectric +=
            crossSection("CS_Photo", CS_Photo, c.atomicNumber, photoelectricEnergy(edges, c.atomicNumber, row)) * w;
    }
    return sum;
}

double formFactor(const Material& material, double momentumTransfer) {
    // xraylib's FF_Rayl is the atomic form factor at q = sin(theta/2)/lambda in
    // 1/Angstrom, the engine's x; at q = 0 it returns Z.
    double sum = 0;
    for (const Constituent& c : material.composition) {
        const double f = checkedXraylib("FF_Rayl", momentumTransfer, [&](xrl_error** error) {
            return FF_Rayl(c.atomicNumber, momentumTransfer, error);
        });
        sum += c.atoms * f * f;
    }
    return std::sqrt(sum);
}

double incoherentFunction(const Material& material, double momentumTransfer) {
    // S(0) = 0 exactly (no momentum transfer, no incoherent scattering); xraylib refuses q = 0.
    if (momentumTransfer == 0) return 0;
    double sum = 0;
    for (const Constituent& c : material.composition) {
        sum += c.atoms * checkedXraylib("SF_Compt", momentumTransfer, [&](xrl_error** error) {
                   return SF_Compt(c.atomicNumber, momentumTransfer, error);
               });
    }
    return sum;
}

std::string crossSectionText(const Material& material, const std::function<double(const EnergyRow&)>& sixthColumn) {
    const std::vector<EnergyRow> rows = energyRows(material);
    std::string text = titleLine(material) + kLineEnd;
    text += densityText(material.densityGPerCm3) + kLineEnd;  // read and discarded by the engine
    text += std::to_string(rows.size()) + kLineEnd;
    for (const EnergyRow& row : rows) {
        const MassCoefficients c = massCoefficients(material, row);
        if (!(c.coherent > 0 && c.incoherent > 0 && c.photoelectric > 0)) {
            throw MaterialError("xraylib gives a coefficient that is not positive at " +
                                std::to_string(row.energyKeV) + " keV");
        }
        text += exactExponentField(row.energyKeV / 1000.0, 9, 3);
        text += formatExponentField(c.coherent, 10, 3);
        text += formatExponentField(c.incoherent, 10, 3);
        text += formatExponentField(c.photoelectric, 10, 3);
        text += formatExponentField(c.coherent + c.incoherent + c.photoelectric, 10, 3);
        text += formatExponentField(sixthColumn ? sixthColumn(row) : 0.0, 10, 3);
        text += kLineEnd;
    }
    return text;
}

std::string scatteringFactorText(const Material& material) {
    std::string text;
    for (double x : momentumTransferGrid()) {
        text += exactExponentField(x, 10, 3);
        text += formatExponentField(formFactor(material, x), 12, 5);
        text += formatExponentField(incoherentFunction(material, x), 12, 5);
        text += kLineEnd;
    }
    return text;
}

MaterialTables buildMaterialTables(const Material& material) {
    const std::string name = material.name + " (tables built from " + xraylibVersion() + ")";
    try {
        MaterialTables tables;
        tables.crossSections = parseCrossSectionTable(crossSectionText(material), name, EnergyOrder::edgePairs);
        tables.scatteringFactors = parseScatteringFactorTable(scatteringFactorText(material), name);
        tables.coherentCdf = checkedCoherentCdf(tables.scatteringFactors, name);
        return tables;
    } catch (const InputError& error) {
        throw MaterialError("its photon tables break a limit of the engine: " + std::string(error.what()));
    }
}

}  // namespace velmora
