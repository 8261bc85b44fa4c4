// data/materials/library.toml, compiled in at build time (bytes exactly as in the file).
#pragma once

#include <string_view>

namespace velmora::embedded {

std::string_view materialLibraryToml();

}  // namespace velmora::embedded
