#include "tools/physics_data/physics_tables.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

#include "formats/fixed_width.h"
#include "formats/text_file.h"
#include "tools/physics_data/energy_absorption.h"
#include "engine/materials/material_library.h"
#include "engine/materials/material_tables.h"

namespace velmora::physics_data {

namespace {

constexpr const char* kLineEnd = "\r\n";

NistTable readNistTable(const std::string& nistDirectory, const char* fileName) {
    const std::string path = nistDirectory + "/" + fileName;
    return parseNistTable(readWholeFile(path), path);
}

}  // namespace

const Material& libraryWater() {
    static const MaterialLibrary library = standardMaterialLibrary();
    return *library.find("water");
}

std::string waterMixText(const NistTable& waterNist) {
    // Column 6 is not read by the engine; it holds mu_en/rho of water for
    // reference (NIST's, and between NIST's energies as in "Mus-XP.dat").
    const EnergyAbsorption waterEnergyAbsorption(Absorber::liquidWater, waterNist);
    return crossSectionText(libraryWater(),
                            [&](const EnergyRow& row) { return waterEnergyAbsorption.at(row.energyKeV); });
}

std::string waterXfsText() { return scatteringFactorText(libraryWater()); }

std::string musXpText(const NistTable& airNist, const NistTable& waterNist) {
    // Column 1 holds the row's energy in keV (0.5 * i). E9.3 keeps three
    // significant digits, so from 100.5 keV on the half-keV rows show a rounded
    // energy; the engine takes the energy from the row number, not from this field.
    // The attenuation columns are log-log in NIST's tables (not used by the
    // engine). The energy-absorption columns follow EnergyAbsorption: NIST at
    // NIST's energies, the physics model scaled to NIST in between; log-log
    // straight lines would run up to 3.4 % high between NIST's sparse energies,
    // where mu_en/rho of air is convex. Row 1 (0.5 keV) lies below NIST's first
    // energy (1 keV), where the model carries the shape; the engine never uses it.
    const EnergyAbsorption airEnergyAbsorption(Absorber::dryAir, airNist);
    const EnergyAbsorption waterEnergyAbsorption(Absorber::liquidWater, waterNist);
    std::string text;
    for (int bin = 1; bin <= kAirCoefficientCount; ++bin) {
        const double energyKeV = kAirBinWidthKeV * bin;
        const double energyMeV = energyKeV / 1000.0;
        text += formatExponentField(energyKeV, 9, 3);
        text += formatExponentField(logLogAt(airNist, NistColumn::massAttenuation, energyMeV), 13, 5);
        text += formatExponentField(logLogAt(waterNist, NistColumn::massAttenuation, energyMeV), 13, 5);
        text += formatExponentField(waterEnergyAbsorption.at(energyKeV), 13, 5);
        text += formatExponentField(airEnergyAbsorption.at(energyKeV), 13, 5);
        text += kLineEnd;
    }
    return text;
}

PhysicsTables generatePhysicsTables(const std::string& nistDirectory) {
    const NistTable waterNist = readNistTable(nistDirectory, kNistWaterFileName);
    const NistTable airNist = readNistTable(nistDirectory, kNistAirFileName);
    return {waterMixText(waterNist), waterXfsText(), musXpText(airNist, waterNist)};
}

void writePhysicsTables(const PhysicsTables& tables, const std::string& outputDirectory) {
    writeFileAtomically(outputDirectory + "/" + kWaterMixFileName, tables.waterMix);
    writeFileAtomically(outputDirectory + "/" + kWaterXfsFileName, tables.waterXfs);
    writeFileAtomically(outputDirectory + "/" + kMusXpFileName, tables.musXp);
}

}  // namespace velmora::physics_data
