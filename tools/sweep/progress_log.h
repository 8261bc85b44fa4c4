// The progress file of a sweep ("progress.jsonl" in the output folder), from
// which a stopped sweep resumes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sweep/point_run.h"

namespace velmora::sweep {

inline constexpr const char* kProgressFileName = "progress.jsonl";

struct ProgressHeader {
    std::string sweepSha256;  // of the sweep file's bytes
    std::string dataSha256;   // dataFingerprint()
    std::string program;      // programIdentity()
    int points = 0;
    std::string startedUtc;   // when the sweep was first started
};

// A record as one line of JSON (without the line end) and back; the doubles
// round-trip exactly. Throws InputError naming `fileName` and `line`.
std::string recordLine(const PointRecord& record);
PointRecord parseRecordLine(std::string_view text, const std::string& fileName, int line);

// A header line names the sweep file, the data tables and the program by their
// hashes and version; then one JSON line per finished point holds everything
// the outputs are derived from (the batch sums of both scorings). A record is
// appended with a single write() to a file opened for appending and synchronised
// to disk before the next point starts; a line that a kill cut short (no line
// end) is dropped when the file is opened again. Only one process writes it.
class ProgressLog {
public:
    // Opens `path`: creates it with `header` when it does not exist; otherwise
    // checks that it was written for the same sweep file and data tables
    // (throws InputError naming the file and what differs) and reads its
    // records. A file written by another build of the program is accepted:
    // header() tells which build started the sweep, and when.
    ProgressLog(std::string path, const ProgressHeader& header);

    // The header as found in the file (or as written when it was created).
    const ProgressHeader& header() const { return header_; }

    // The records read at opening and those appended since, in file order.
    const std::vector<PointRecord>& records() const { return records_; }
    const std::string& path() const { return path_; }

    // Appends one record and synchronises the file; throws InputError with the
    // system's reason when it cannot.
    void append(const PointRecord& record);

private:
    std::string path_;
    ProgressHeader header_;
    std::vector<PointRecord> records_;
};

}  // namespace velmora::sweep
