// Writing the result file and, in the multi-core mode, its uncertainty file
// "NAME.ddat.unc.csv" as one unit: a reader never finds a new result beside an
// uncertainty file of another run without being able to tell (the uncertainty
// file's first line carries the result's identity), and after a failure the
// message says which of the two files exists.
#pragma once

#include <string>

namespace velmora {

// Before the run: shows that the result file (and with `withUncertaintyFile`
// its uncertainty file) can be created: neither name may stand for anything but
// a regular file, and a temporary file is created and removed in the folder.
// Throws InputError naming the file and the reason.
void probeResultFiles(const std::string& resultPath, bool withUncertaintyFile);

// After the run: both files are written to temporary names first; then the
// uncertainty file is renamed into place, the result last. Without an
// uncertainty file (`uncertaintyBytes` null), or when it cannot be written, an
// earlier uncertainty file of the same name is removed once the result is in
// place. Throws std::runtime_error whose message says which file holds what.
void writeResultFiles(const std::string& resultPath, const std::string& resultBytes,
                      const std::string* uncertaintyBytes);

}  // namespace velmora
