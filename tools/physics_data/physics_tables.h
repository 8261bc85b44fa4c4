// The engine's three physics tables of water and air ("Water.mix", "Water.xfs",
// "Mus-XP.dat"), generated from xraylib and the NIST tables in fixed-width text.
#pragma once

#include <string>
#include <vector>

#include "engine/materials/material.h"
#include "tools/physics_data/nist_table.h"

namespace velmora::physics_data {

inline constexpr const char* kWaterMixFileName = "Water.mix";
inline constexpr const char* kWaterXfsFileName = "Water.xfs";
inline constexpr const char* kMusXpFileName = "Mus-XP.dat";
inline constexpr const char* kNistWaterFileName = "water-liquid.txt";
inline constexpr const char* kNistAirFileName = "air-dry-near-sea-level.txt";

inline constexpr int kAirCoefficientCount = 300;    // records of "Mus-XP.dat"
inline constexpr double kAirBinWidthKeV = 0.5;      // record i belongs to 0.5 * i keV

// The library's water ("Water, Liquid": H 0.111894, O 0.888106 by mass, H2O),
// from which both water tables are made by the path every material takes
// (engine/materials/material_tables.h).
const Material& libraryWater();

// The file contents, ASCII with CR LF line ends.
std::string waterMixText(const NistTable& waterNist);
std::string waterXfsText();
std::string musXpText(const NistTable& airNist, const NistTable& waterNist);

struct PhysicsTables {
    std::string waterMix;
    std::string waterXfs;
    std::string musXp;
};

// Reads the two NIST tables from `nistDirectory` and builds the three files.
PhysicsTables generatePhysicsTables(const std::string& nistDirectory);

// Writes the three files into `outputDirectory`, each atomically.
void writePhysicsTables(const PhysicsTables& tables, const std::string& outputDirectory);

}  // namespace velmora::physics_data
