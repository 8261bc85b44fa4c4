// The published case files of validation/, compiled in at build time (bytes
// exactly as in the files), so that the command runs them from any folder.
#pragma once

#include <string_view>

namespace velmora::embedded {

std::string_view monoBackscatterWater();
std::string_view spectralBackscatterWater();
std::string_view measuredHvlPtb();

}  // namespace velmora::embedded
