// The photon tables of any material, made exactly as water's: xraylib's
// elemental cross sections summed by mass fraction on the energy grid of
// "Water.mix" (with a pair of rows at every absorption edge above the cut-off),
// and F(x), S(x) in the independent-atom approximation on the x grid of
// "Water.xfs". The tables pass through the engine's own fixed-width layouts, so
// that a material is a pair of tables like "Water.mix" and "Water.xfs", and
// water built from its composition gives those files byte for byte.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/materials/material.h"
#include "engine/physics/interaction_data.h"

namespace velmora {

// The energy rows of "Water.mix" in keV: 1 to 9 keV and 10 to 90 keV in steps of
// at most 25 %, then 100 ... 200 keV; each exact in the three digits of E9.3.
std::vector<double> baseEnergiesKeV();

// The x rows of "Water.xfs" in 1/Angstrom, 0 to 10; each exact in E10.3.
std::vector<double> momentumTransferGrid();

// A row of a material's energy table: a grid energy, or one side of an
// absorption edge placed at the nearest energy the E9.3 field holds.
struct EnergyRow {
    enum class Side { none, belowEdge, aboveEdge };
    double energyKeV = 0;
    Side side = Side::none;
};

// The base energies with a pair of rows (below, above) for every K and L edge
// of the material's elements from the 5 keV cut-off to 200 keV. Edges below the
// cut-off are left out: no photon is followed there. Throws MaterialError when
// the rows exceed the engine's 80.
std::vector<EnergyRow> energyRows(const Material& material);

// Mass coefficients of the material at a row (cm2/g), summed over its elements
// in ascending Z: sum of w_i sigma_i, as xraylib forms those of its compounds.
// On an edge row each element's photoelectric cross section is taken on the
// row's side of that element's own edge.
struct MassCoefficients {
    double coherent = 0;
    double incoherent = 0;
    double photoelectric = 0;
};
MassCoefficients massCoefficients(const Material& material, const EnergyRow& row);

// F(x) = sqrt(sum n_i F_i(x)^2) and S(x) = sum n_i S_i(x) over the atoms n_i:
// independent atoms scatter without interference, so their coherent cross
// sections add. S(0) = 0.
double formFactor(const Material& material, double momentumTransfer);
double incoherentFunction(const Material& material, double momentumTransfer);

// The material's table in the layout of "Water.mix": the title (cut to fit
// A30 with the xraylib version), the material's density on line 2 (read and
// discarded by the engine: the coefficients are per gram), the row count and
// the rows; column 5 holds the total and column 6 `sixthColumn` of the row
// (for water, its mu_en/rho), or 0 when none is given.
std::string crossSectionText(const Material& material,
                             const std::function<double(const EnergyRow&)>& sixthColumn = {});

// The material's table in the layout of "Water.xfs".
std::string scatteringFactorText(const Material& material);

// The tables as the engine reads them from those two texts, with the checks
// the engine makes of "Water.mix" and "Water.xfs". Throws MaterialError for a
// composition whose tables break the limits the lookups rely on.
MaterialTables buildMaterialTables(const Material& material);

// "xraylib 4.0.0"
std::string xraylibVersion();

}  // namespace velmora
