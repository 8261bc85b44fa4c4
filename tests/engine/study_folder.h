// A temporary study folder with the engine's tables and hand-made inputs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/temporary_folder.h"

namespace velmora::testing {

class StudyFolder : public TemporaryFolder {
public:
    StudyFolder() : TemporaryFolder("velmc-test") {
        for (const char* table : {"Water.mix", "Water.xfs", "Mus-XP.dat"}) {
            std::filesystem::copy_file(std::filesystem::path(VELMORA_DATA_DIR) / table, path() / table);
        }
    }

    // A spectrum with the given raw intensities by bin, all others 0.
    void writeSpectrum(const std::map<int, double>& intensities) {
        std::string text;
        for (int i = 1; i <= 9; ++i) text += "Test spectrum line " + std::to_string(i) + "\r\n";
        for (int k = 1; k <= 300; ++k) {
            char line[32];
            const auto it = intensities.find(k);
            std::snprintf(line, sizeof line, "%6.1f%9.5f\r\n", 0.5 * k, it == intensities.end() ? 0.0 : it->second);
            text += line;
        }
        write("B_TUBEX.dat", text);
    }

    void writePhantom(const std::string& angle, const std::string& photons, const std::string& name,
                      const std::string& fsd = "55.0", const std::string& fieldSize = "20.0",
                      const std::string& couch = "1.5") {
        write("Phantom.dat", angle + "\r\n100.0\r\n" + fsd + "\r\n" + fieldSize + "\r\n" + couch + "\r\n" + photons +
                                 "\r\n" + name + "\r\n");
    }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // Runs `program` in the folder with no input, as a batch run does.
    Run run(const std::string& program, const std::string& arguments = "") const {
        return runShell("'" + program + "' " + arguments);
    }

    // Runs a bash command line in the folder with no input; its standard output
    // and error are collected as run() collects the program's.
    Run runShell(const std::string& commandLine) const {
        const std::string script = "cd '" + path().string() + "' && { " + commandLine +
                                   "; } < /dev/null > stdout.txt 2> stderr.txt";
        const std::string command = "bash -c " + shellQuoted(script);
        const int status = std::system(command.c_str());
        Run result{WEXITSTATUS(status), read("stdout.txt"), read("stderr.txt")};
        std::filesystem::remove(path() / "stdout.txt");
        std::filesystem::remove(path() / "stderr.txt");
        return result;
    }

private:
    static std::string shellQuoted(const std::string& text) {
        std::string quoted = "'";
        for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
};

}  // namespace velmora::testing
