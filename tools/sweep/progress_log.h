// The progress file of a sweep ("progress.jsonl" in the output folder), from
// which a stopped sweep resumes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sweep/point_run.h"

namespace velmora::sweep {

inline constexpr const char* kProgressFileName = "progress.jsonl";
// Lines of the progress file that were not used, kept for a look.
inline constexpr const char* kRefusedRecordsFileName = "progress.refused.jsonl";
// The longest line read: a record holds 384 batch sums, at most about 10 kB;
// a longer line is no record and is refused without being held in memory.
inline constexpr std::size_t kMaxProgressLineBytes = std::size_t{64} << 10;

struct ProgressHeader {
    std::string sweepSha256;  // of the sweep file's bytes
    std::string dataSha256;   // dataFingerprint()
    std::string program;      // programIdentity()
    int points = 0;
    std::string startedUtc;   // when the sweep was first started

    // What every record carries to say whose it is: the SHA-256 of the sweep
    // file's and the data's hashes.
    std::string sweepId() const;
};

// The header as one line of JSON, without the line end.
std::string headerLine(const ProgressHeader& header);

// A record's members as one line of JSON, and back; the doubles round-trip
// exactly. This form passes records between the processes of an MPI job.
std::string recordJson(const PointRecord& record);
PointRecord parseRecordJson(std::string_view text, const std::string& fileName, int line);

// A record as the progress file holds it: its members, the sweep's identity
// ("sweep") and last a checksum ("sha256", the SHA-256 of the line's bytes
// before `,"sha256"`), so that a changed or damaged line and a line of another
// sweep are told from the sweep's own. parseRecordLine throws InputError
// naming `fileName` and `line` and saying which of these it is.
std::string recordLine(const PointRecord& record, const std::string& sweepId);
PointRecord parseRecordLine(std::string_view text, const std::string& sweepId, const std::string& fileName,
                            int line);

// What the sweep knows of a record beyond its form (its point's air kerma,
// histories and factors): the reason it cannot be this sweep's record, or "".
using RecordCheck = std::function<std::string(const PointRecord&)>;

struct RefusedLine {
    int line = 0;
    std::string reason;
};

// Takes the lines of a progress file one at a time, so that no file is held
// whole: line 1 must be the header of this sweep (InputError otherwise, naming
// what differs); every later line is a record that is kept, or refused with its
// line number and reason while the others are kept (a line longer than
// kMaxProgressLineBytes, a line that is no record, whose checksum does not
// match or that belongs to another sweep, a point outside the sweep or one
// recorded already, or a record the check refuses).
class ProgressReader {
public:
    ProgressReader(std::string fileName, const ProgressHeader& expected, RecordCheck check = {});

    void take(std::string_view line, int number);
    // For a line too long to be held: refused by its number alone.
    void refuseLong(int number);

    // The header as found: who began the sweep, and when.
    const ProgressHeader& header() const { return header_; }
    bool headerFound() const { return headerFound_; }
    // Written before records carried their sweep and checksum: its records
    // are checked for their values only, and the file is written anew.
    bool earlierFormat() const { return earlierFormat_; }
    const std::vector<PointRecord>& records() const { return records_; }
    std::vector<PointRecord>& records() { return records_; }
    const std::vector<RefusedLine>& refused() const { return refused_; }

private:
    void takeHeader(std::string_view line);

    std::string fileName_;
    ProgressHeader expected_;
    RecordCheck check_;
    std::string sweepId_;
    ProgressHeader header_;
    bool headerFound_ = false;
    bool earlierFormat_ = false;
    std::vector<int> recordedOn_;  // per point: the line of its record, 0 for none
    std::vector<PointRecord> records_;
    std::vector<RefusedLine> refused_;
};

// A header line names the sweep file, the data tables and the program by their
// hashes and version; then one line per finished point holds everything the
// outputs are derived from (the batch sums of both scorings). A record is
// appended with a single write() and synchronised to disk before the next point
// starts; a line that a kill cut short (no line end) is cut off when the file is
// opened again. Only one process writes it (the output folder's lock).
class ProgressLog {
public:
    // Opens `path`: creates it with `header` when it does not exist; otherwise
    // checks that it was written for the same sweep file and data tables
    // (throws InputError naming the file and what differs) and reads its
    // records line by line. Refused lines are moved to progress.refused.jsonl
    // beside it and the file is written anew with the records kept; a file of
    // the earlier format is written anew in this one. A file written by another
    // build of the program is accepted: header() tells which build started the
    // sweep, and when. A symbolic link, or a file this process cannot write, is
    // refused here, before any point runs.
    ProgressLog(std::string path, const ProgressHeader& header, const RecordCheck& check = {});
    ~ProgressLog();
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;

    // The header as found in the file (or as written when it was created).
    const ProgressHeader& header() const { return header_; }

    // The records read at opening and those appended since, in file order.
    const std::vector<PointRecord>& records() const { return records_; }
    // The lines refused at opening.
    const std::vector<RefusedLine>& refused() const { return refused_; }
    bool rewroteEarlierFormat() const { return rewroteEarlierFormat_; }
    const std::string& path() const { return path_; }

    // Appends one record and synchronises the file; throws InputError with the
    // system's reason when it cannot.
    void append(const PointRecord& record);

private:
    void openForAppending();

    std::string path_;
    ProgressHeader header_;
    std::string sweepId_;
    std::vector<PointRecord> records_;
    std::vector<RefusedLine> refused_;
    bool rewroteEarlierFormat_ = false;
    int appendFd_ = -1;
};

}  // namespace velmora::sweep
