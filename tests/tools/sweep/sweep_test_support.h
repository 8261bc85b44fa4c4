// Shared pieces of the sweep tests: a temporary folder, a small sweep file and
// the spectrum model with its compiled-in tables.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/xtubex/spectrum_model.h"
#include "tools/xtubex/tables.h"

namespace velmora::sweep::testing {

class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/velmora-sweep-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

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
