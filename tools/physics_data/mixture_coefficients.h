// mu/rho and mu_en/rho of any material from NIST's elemental tables summed by
// mass fraction (the mixture rule of Hubbell and Seltzer, NISTIR 5632): it
// reproduces NIST's compound tables within 0.05 % at their energies. This is
// where reports take a material's energy absorption from; xraylib's CS_Energy
// is far from NIST between about 15 and 60 keV and is never used.
#pragma once

#include "engine/materials/material.h"
#include "tools/physics_data/nist_table.h"

namespace velmora::physics_data {

// NIST's table of an element the engine has photon data for
// (engine/materials/element.h); throws std::invalid_argument for another.
const NistTable& nistElementTable(int atomicNumber);

// cm2/g at `energyKeV` (1 keV ... 20 MeV), each element's table interpolated
// log-log (on its own side of its absorption edges, as logLogAt does).
double mixtureEnergyAbsorption(const Material& material, double energyKeV);
double mixtureAttenuation(const Material& material, double energyKeV);

}  // namespace velmora::physics_data
