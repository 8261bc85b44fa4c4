// The NIST tables of data/nist, compiled into the library at build time (bytes
// exactly as in the files), so that tools need no data files at run time.
#pragma once

#include <string_view>

namespace velmora::physics_data {

std::string_view embeddedNistAirTxt();
std::string_view embeddedNistWaterTxt();

}  // namespace velmora::physics_data
