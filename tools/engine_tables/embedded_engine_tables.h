// The engine's physics tables of data/, compiled in at build time (bytes
// exactly as in the files).
#pragma once

#include <string_view>

namespace velmora::embedded {

std::string_view waterMix();
std::string_view waterXfs();
std::string_view musXp();

}  // namespace velmora::embedded
