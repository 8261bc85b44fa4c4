/*
 * Supplies the engine's three physics tables, either as the compiled-in bytes paired with the file
 * names the engine reads, or parsed into InteractionData. An empty directory selects the
 * compiled-in text; any other directory is handed whole to loadInteractionData.
 */
#include "tools/engine_tables/engine_tables.h"

#include "engine/io/input_files.h"
#include "tools/engine_tables/embedded_engine_tables.h"

namespace velmora {

std::array<EngineTableFile, 3> embeddedEngineTables() {
    return {EngineTableFile{kCrossSectionFileName, embedded::waterMix()},
            EngineTableFile{kScatteringFactorFileName, embedded::waterXfs()},
            EngineTableFile{kAirCoefficientFileName, embedded::musXp()}};
}

InteractionData engineInteractionData(const std::string& directory) {
    if (!directory.empty()) return loadInteractionData(directory);
    InteractionData data;
    data.crossSections = parseCrossSectionTable(embedded::waterMix(), kCrossSectionFileName);
    data.scatteringFactors = parseScatteringFactorTable(embedded::waterXfs(), kScatteringFactorFileName);
    // This runs after the scattering factors are parsed, because the coherent CDF is built from
    // them; the compiled-in path has to build it here itself.
    buildCoherentCdf(data.scatteringFactors, data.coherentCdf);
    data.air = parseAirCoefficients(embedded::musXp(), kAirCoefficientFileName);
    return data;
}

}  // namespace velmora
