// mu_en/rho of a material by the mixture rule over NIST's elemental tables,
// against NIST's own tables of the compounds.
#include <gtest/gtest.h>

#include "engine/materials/material_library.h"
#include "formats/text_file.h"
#include "tools/physics_data/mixture_coefficients.h"

namespace velmora::physics_data {
namespace {

// NIST's compound tables at their ten energies from 10 to 150 keV: within
// 0.1 % for mu_en/rho and mu/rho (the tables' own mixture rule, four digits).
TEST(MixtureCoefficients, ReproduceNistsCompoundTables) {
    const MaterialLibrary library = standardMaterialLibrary();
    const std::string data = VELMORA_DATA_DIR;
    const std::pair<const char*, std::string> materials[] = {
        {"water", data + "/nist/water-liquid.txt"},
        {"air", data + "/nist/air-dry-near-sea-level.txt"},
        {"pmma", data + "/nist-compounds/polymethyl-methacrylate.txt"},
        {"soft-tissue-icru-4", data + "/nist-compounds/tissue-soft-icru-four-component.txt"},
        {"soft-tissue-icru-44", data + "/nist-compounds/tissue-soft-icru-44.txt"},
        {"polyethylene", data + "/nist-compounds/polyethylene.txt"},
        {"polystyrene", data + "/nist-compounds/polystyrene.txt"},
    };
    for (const auto& [name, path] : materials) {
        const NistTable nist = parseNistTable(readWholeFile(path), path);
        const Material& material = *library.find(name);
        for (double energy : {10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0, 80.0, 100.0, 150.0}) {
            const double energyMeV = energy / 1000;
            EXPECT_NEAR(mixtureEnergyAbsorption(material, energy) /
                            logLogAt(nist, NistColumn::massEnergyAbsorption, energyMeV),
                        1.0, 0.001)
                << name << " at " << energy << " keV";
            EXPECT_NEAR(mixtureAttenuation(material, energy) / logLogAt(nist, NistColumn::massAttenuation, energyMeV),
                        1.0, 0.001)
                << name << " at " << energy << " keV";
        }
    }
    EXPECT_THROW(nistElementTable(92), std::invalid_argument);
}

}  // namespace
}  // namespace velmora::physics_data
