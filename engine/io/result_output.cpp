/*
 * Writes the result file and, when given, its uncertainty file, so that the pair on disk matches.
 * Each file is first prepared as a PreparedFile and only then committed. The uncertainty file is
 * committed before the result and is removed again if the result's commit fails. A stale
 * uncertainty file from an earlier run is removed when this run leaves none. Each runtime_error
 * message says which path holds this run's data, an earlier run's, or nothing.
 */
#include "engine/io/result_output.h"

#include <optional>
#include <stdexcept>
#include <sys/stat.h>

#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"

namespace velmora {

namespace {

// lstat does not follow symbolic links, so a dangling link still counts as existing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// The uncertainty path is resultPath plus kUncertaintyFileSuffix, the same one writeResultFiles
// uses.
void probeResultFiles(const std::string& resultPath, bool withUncertaintyFile) {
    probeOutputFile(resultPath);
    if (withUncertaintyFile) probeOutputFile(resultPath + kUncertaintyFileSuffix);
}

void writeResultFiles(const std::string& resultPath, const std::string& resultBytes,
                      const std::string* uncertaintyBytes) {
    const std::string sidePath = resultPath + kUncertaintyFileSuffix;
    // Tested before anything is prepared, so the messages can say whether an earlier result is
    // still in place.
    const bool earlierResult = exists(resultPath);

    std::optional<PreparedFile> result;
    // If preparing the result fails, nothing on disk has changed, and the uncertainty file is not
    // attempted.
    try {
        result.emplace(resultPath, resultBytes);
    } catch (const InputError& error) {
        throw std::runtime_error("the result file " + quoted(resultPath) + " cannot be written: " + error.reason() +
                                 "; " + quoted(resultPath) +
                                 (earlierResult ? " is the earlier file, unchanged" : " does not exist") +
                                 ", and no uncertainty file was written");
    }

    std::string sideFailure;
    bool sideInPlace = false;
    if (uncertaintyBytes) {
        try {
            // A failure here is only recorded, so the result can still be committed.
            PreparedFile side(sidePath, *uncertaintyBytes);
            side.commit();
            sideInPlace = true;
        } catch (const InputError& error) {
            sideFailure = error.reason();
        }
    }

    try {
        result->commit();
    } catch (const InputError& error) {
        // The new uncertainty file belongs to a result that is not there.
        if (sideInPlace) removeRegularFile(sidePath);
        throw std::runtime_error("the result file " + quoted(resultPath) + " cannot be written: " + error.reason() +
                                 "; " + quoted(resultPath) +
                                 (earlierResult ? " is the earlier file, unchanged" : " does not exist") + ", and " +
                                 quoted(sidePath) + (exists(sidePath) ? " belongs to an earlier run" : " does not exist"));
    }

    // With no uncertainty bytes, or a failed write, any file at sidePath belongs to an earlier run
    // and is removed. Only a failed write is reported as an error.
    if (!sideInPlace) {
        // An uncertainty file of an earlier run must not stay beside this result.
        const bool removed = removeRegularFile(sidePath);
        if (!sideFailure.empty()) {
            throw std::runtime_error(quoted(resultPath) + " holds the result of this run, but its uncertainty file " +
                                     quoted(sidePath) + " cannot be written: " + sideFailure + "; " +
                                     quoted(sidePath) +
                                     (removed ? " does not exist (the earlier one was removed)" : " does not exist"));
        }
    }
}

}  // namespace velmora
