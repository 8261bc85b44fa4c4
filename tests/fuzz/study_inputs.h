// The committed inputs of a study, for the fuzz targets that vary one of them:
// the three tables of data/, the 80 kV fixture spectrum and a Phantom.dat.
#pragma once

#include <array>
#include <string>

#include "formats/text_file.h"

namespace velmora::fuzz {

enum InputFile { kWaterMix, kWaterXfs, kMusXp, kSpectrum, kPhantom, kInputFiles };

inline const std::array<std::string, kInputFiles>& committedInputs() {
    static const std::array<std::string, kInputFiles> files = {
        readWholeFile(VELMORA_DATA_DIR "/Water.mix"),
        readWholeFile(VELMORA_DATA_DIR "/Water.xfs"),
        readWholeFile(VELMORA_DATA_DIR "/Mus-XP.dat"),
        readWholeFile(VELMORA_FIXTURE_DIR "/spectrum-80kV-2.5mmAl.dat"),
        "30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n1.00E+09\r\nfuzz.ddat\r\n",
    };
    return files;
}

}  // namespace velmora::fuzz
