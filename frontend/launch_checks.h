// What the engine would refuse at once, checked before a launch: the spectrum
// it reads and the number of histories a photon count gives with it.
#pragma once

#include <cstdint>
#include <string>

#include "formats/spectrum_file.h"

namespace velmora {

// The photon count as the engine reads it back from "Phantom.dat": written
// with three significant digits ("1.00E+09"), read into single precision.
float photonCountAsWritten(double typedCount);

// The histories the engine runs for `typedCount` with this spectrum: the sum
// over bins 2 ... min(binLimit, 300) of weight x count, each truncated.
std::int64_t historiesForCount(const Spectrum& spectrum, double typedCount);

// Reads and checks the spectrum file (a regular file of bounded size);
// throws InputError naming the file, line and field.
Spectrum readSpectrumFile(const std::string& path);

}  // namespace velmora
