// The version and git commit the program was built from, written at build time
// by build_info.cmake.
#pragma once

namespace velmora::sweep {

const char* buildVersion();
const char* buildCommit();

}  // namespace velmora::sweep
