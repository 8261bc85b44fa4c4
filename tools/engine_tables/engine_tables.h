// The engine's physics tables ("Water.mix", "Water.xfs", "Mus-XP.dat") as
// committed in data/, compiled into the program, or read from a folder.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/physics/interaction_data.h"

namespace velmora {

struct EngineTableFile {
    const char* name;        // the file name the engine reads
    std::string_view bytes;  // exactly as committed
};

// The three tables in the order the engine reads them.
std::array<EngineTableFile, 3> embeddedEngineTables();

// The interaction data of the compiled-in tables (with the coherent CDF), or of
// the tables in `directory` when it is not empty; throws InputError naming the
// file, row and field.
InteractionData engineInteractionData(const std::string& directory = {});

}  // namespace velmora
