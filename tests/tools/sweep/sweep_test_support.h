// Shared pieces of the sweep tests: a temporary folder, a small sweep file and
// the spectrum model with its compiled-in tables.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temporary_folder.h"
#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/tables.h"

namespace velmora::sweep::testing {

using velmora::testing::TemporaryFolder;

// A small, fast sweep: one beam, two angles, two couch thicknesses.
inline std::string smallSweep(const std::string& run = "histories = 20000") {
    return "name = \"Test couch\"\n"
           "[beam]\n"
           "kv = 80\n"
           "added_al_mm = 3.1\n"
           "[geometry]\n"
           "fid_cm = 120\n"
           "fsd_cm = 100\n"
           "field_side_at_surface_cm = 10\n"
           "incidence_deg = [0, 45]\n"
           "couch_cm = [0, 1.5]\n"
           "[run]\n" +
           run + "\n";
}

// Building the model parses the TASMICS table; one model serves all tests.
inline const xtubex::SpectrumModel& spectrumModel() {
    static const xtubex::SpectrumModel model(xtubex::loadEmbeddedTables());
    return model;
}

}  // namespace velmora::sweep::testing
