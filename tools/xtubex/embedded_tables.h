// The data tables of tools/xtubex/data and the engine's air table, compiled into
// the program at build time (bytes exactly as in the files).
#pragma once

#include <string_view>

namespace velmora::xtubex {

std::string_view embeddedTasmicsCsv();
std::string_view embeddedTasmipCsv();
std::string_view embeddedReferenceHvlCsv();
std::string_view embeddedMusXpDat();  // data/Mus-XP.dat, the engine's table

}  // namespace velmora::xtubex
