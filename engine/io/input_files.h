// The only engine code that opens files: the physics tables, the spectrum and
// the run parameters, read in the order the run needs them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/physics/interaction_data.h"
#include "engine/spectrum/spectrum.h"
#include "formats/run_parameters.h"

namespace velmora {

inline constexpr const char* kCrossSectionFileName = "Water.mix";
inline constexpr const char* kScatteringFactorFileName = "Water.xfs";
inline constexpr const char* kAirCoefficientFileName = "Mus-XP.dat";

// Parsers of the table files' bytes; each throws InputError naming the file,
// the row and the field, also when the data break the limits the lookups rely
// on, or when what the transport derives from them (the interpolated
// coefficients from the cut-off to 150 keV) is not finite and in range.
// "Water.mix" has strictly ascending energies; a material's table built by the
// engine (materials/material_tables.h) may hold an absorption edge as two rows
// of the same energy, below and above it.
enum class EnergyOrder { ascending, edgePairs };
CrossSectionTable parseCrossSectionTable(std::string_view bytes, const std::string& fileName,
                                         EnergyOrder order = EnergyOrder::ascending);
ScatteringFactorTable parseScatteringFactorTable(std::string_view bytes, const std::string& fileName);
AirCoefficients parseAirCoefficients(std::string_view bytes, const std::string& fileName);

// Builds the coherent CDF of a parsed "Water.xfs" and checks what the sampler
// derives from it: every entry finite, rising from 0 to 1, and a smallest x
// within reach at the cut-off energy. Throws InputError naming the file and row.
CoherentCdf checkedCoherentCdf(ScatteringFactorTable& factors, const std::string& fileName);

// Reads "Water.mix", "Water.xfs" (and builds the coherent CDF), then "Mus-XP.dat".
InteractionData loadInteractionData(const std::string& directory);

// The same from the three files' bytes.
InteractionData interactionDataFromBytes(std::string_view crossSections, std::string_view scatteringFactors,
                                         std::string_view airCoefficients);

Spectrum loadSpectrum(const std::string& directory);

// The five inputs of `directory` in the engine's order, each named in quotes
// with the SHA-256 of its bytes, so that the processes of an MPI job can show
// that they read the same study.
std::vector<std::pair<std::string, std::string>> inputFileDigests(const std::string& directory);
RunParameters loadRunParameters(const std::string& directory);

}  // namespace velmora
