// Reading, checking and appending the progress file.
#include "tools/sweep/progress_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "formats/input_error.h"
#include "formats/text_file.h"

namespace velmora::sweep {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kFormat = "velmora-sweep progress 1";
constexpr const char* kComponents[3] = {"total", "primary", "scatter"};

ordered_json regionJson(const RegionTally& region) {
    ordered_json json;
    json["dose_factor"] = region.doseFactor;
    for (int c = 0; c < 3; ++c) json[kComponents[c]] = region.keV[c];
    return json;
}

RegionTally regionFrom(const json& object) {
    RegionTally region;
    region.doseFactor = object.at("dose_factor").get<double>();
    for (int c = 0; c < 3; ++c) {
        const json& values = object.at(kComponents[c]);
        if (!values.is_array() || values.size() != static_cast<std::size_t>(kBatches)) {
            throw std::invalid_argument(std::string(kComponents[c]) + " must hold 64 batch sums");
        }
        for (int b = 0; b < kBatches; ++b) region.keV[c][b] = values[b].get<double>();
    }
    return region;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string headerLine(const ProgressHeader& header) {
    ordered_json json;
    json["format"] = kFormat;
    json["sweep_file_sha256"] = header.sweepSha256;
    json["data_sha256"] = header.dataSha256;
    json["program"] = header.program;
    json["points"] = header.points;
    json["started_utc"] = header.startedUtc;
    return json.dump();
}

}  // namespace

std::string recordLine(const PointRecord& record) {
    ordered_json json;
    json["point"] = record.index + 1;
    json["histories"] = record.histories;
    json["rounds"] = record.rounds;
    json["seconds"] = record.seconds;
    json["air_kerma_gy"] = record.airKermaGy;
    json["surface"] = regionJson(record.surface);
    json["layer"] = regionJson(record.layer);
    return json.dump();
}

PointRecord parseRecordLine(std::string_view text, const std::string& fileName, int line) {
    try {
        const json object = json::parse(text);
        PointRecord record;
        record.index = object.at("point").get<int>() - 1;
        record.histories = object.at("histories").get<std::int64_t>();
        record.rounds = object.at("rounds").get<int>();
        record.seconds = object.at("seconds").get<double>();
        record.airKermaGy = object.at("air_kerma_gy").get<double>();
        record.surface = regionFrom(object.at("surface"));
        record.layer = regionFrom(object.at("layer"));
        return record;
    } catch (const std::exception& error) {
        throw InputError(fileName, line, "point record", std::string("cannot be read: ") + error.what());
    }
}

ProgressLog::ProgressLog(std::string path, const ProgressHeader& header) : path_(std::move(path)), header_(header) {
    const std::string expected = headerLine(header);
    if (!fileExists(path_)) {
        writeFileAtomically(path_, expected + "\n");
        return;
    }
    std::string bytes = readWholeFile(path_);
    // A record cut short by a kill has no line end: drop it.
    const std::size_t complete = bytes.rfind('\n');
    const std::size_t keep = complete == std::string::npos ? 0 : complete + 1;
    if (keep != bytes.size()) {
        bytes.resize(keep);
        writeFileAtomically(path_, bytes.empty() ? expected + "\n" : bytes);
        if (bytes.empty()) return;
    }
    const std::vector<std::string> lines = splitLines(bytes);
    if (lines.empty()) {
        writeFileAtomically(path_, expected + "\n");
        return;
    }
    json found;
    try {
        found = json::parse(lines[0]);
    } catch (const std::exception&) {
        throw InputError(path_, 1, "header", "is not a progress header of velmora-sweep");
    }
    const json wanted = json::parse(expected);
    const auto differs = [&](const char* key) { return !found.contains(key) || found[key] != wanted[key]; };
    if (differs("format")) throw InputError(path_, 1, "format", "is not a progress file of velmora-sweep");
    const std::string advice = "; start it in a new output folder, or delete the progress file to start over";
    if (differs("sweep_file_sha256")) {
        throw InputError(path_, 1, "sweep_file_sha256",
                         "this output folder holds the progress of a different sweep file (the file changed since "
                         "the sweep started)" + advice);
    }
    if (differs("data_sha256")) {
        throw InputError(path_, 1, "data_sha256",
                         "the points done so far were computed with other data tables" + advice);
    }
    if (differs("points")) throw InputError(path_, 1, "points", "does not match the sweep's number of points");
    header_.program = found.value("program", std::string("unknown"));
    header_.startedUtc = found.value("started_utc", std::string("unknown"));
    std::vector<bool> seen(static_cast<std::size_t>(header.points), false);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        PointRecord record = parseRecordLine(lines[i], path_, line);
        if (record.index < 0 || record.index >= header.points) {
            throw InputError(path_, line, "point", "is not a point of this sweep");
        }
        if (seen[record.index]) throw InputError(path_, line, "point", "is recorded twice");
        seen[record.index] = true;
        records_.push_back(std::move(record));
    }
}

void ProgressLog::append(const PointRecord& record) {
    const std::string line = recordLine(record) + "\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throw InputError(path_, 0, "", std::strerror(errno));
    const char* data = line.data();
    std::size_t left = line.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) throw InputError(path_, 0, "", std::strerror(error));
    records_.push_back(record);
}

}  // namespace velmora::sweep
