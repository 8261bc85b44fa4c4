// Reading, checking and appending the progress file.
#include "tools/sweep/progress_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "formats/input_error.h"
#include "formats/result_identity.h"
#include "formats/text_file.h"

namespace velmora::sweep {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The header's "format" must be this text or the earlier one below; takeHeader refuses anything
// else.
constexpr const char* kFormat = "velmora-sweep progress 2";
// Records without their sweep and checksum.
constexpr const char* kEarlierFormat = "velmora-sweep progress 1";
// Indexed like RegionTally::keV (0 total, 1 primary, 2 scatter); regionJson writes and regionFrom
// reads the same keys, so the two stay in step.
constexpr const char* kComponents[3] = {"total", "primary", "scatter"};
// The literal text recordLine puts before the checksum. parseRecordLine looks for it at a fixed
// distance from the line's end, not by parsing.
constexpr std::string_view kChecksumKey = ",\"sha256\":\"";
// The 11-byte key, 64 hex digits and the closing `"}` make the checksum tail 11 + 64 + 2 = 77
// bytes.
constexpr std::size_t kHexDigits = 64;
// ,"sha256":"<64 hex digits>"}
constexpr std::size_t kChecksumTail = kChecksumKey.size() + kHexDigits + 2;

// Turns an errno value into the system's text for InputError messages.
std::string systemReason(int error) { return std::strerror(error); }

// Owns one descriptor and closes it when the scope ends, including when an exception leaves it. A
// negative value, from a failed open, is never closed. Copying is deleted so the descriptor is
// closed once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes all of `bytes`; returns 0 or the error.
int writeAll(int fd, std::string_view bytes) {
    // write() may take fewer bytes than asked, so the rest is sent again; a signal interruption
    // (EINTR) is retried. The error is returned, not thrown, so each caller names its own file in
    // the message.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Members in the order dose_factor, total, primary, scatter; each component is an array of the
// kBatches batch sums.
ordered_json regionJson(const RegionTally& region) {
    ordered_json json;
    json["dose_factor"] = region.doseFactor;
    for (int c = 0; c < 3; ++c) json[kComponents[c]] = region.keV[c];
    return json;
}

// The point is stored 1-based (index + 1) and recordFrom subtracts 1. primaryQuadratureBound is
// not written, so a record read back has none.
ordered_json recordObject(const PointRecord& record) {
    ordered_json json;
    json["point"] = record.index + 1;
    json["histories"] = record.histories;
    json["rounds"] = record.rounds;
    json["seconds"] = record.seconds;
    json["air_kerma_gy"] = record.airKermaGy;
    json["surface"] = regionJson(record.surface);
    json["layer"] = regionJson(record.layer);
    return json;
}

// Throws std::invalid_argument for a non-object or a missing key; the public parsers catch it and
// rethrow it as InputError with the file and line.
const json& member(const json& object, const char* key) {
    if (!object.is_object()) throw std::invalid_argument("not a JSON object");
    const auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(std::string("no \"") + key + "\"");
    return *found;
}

// A whole number within [minimum, maximum]: JSON's 2.5 or 1e30 are none.
std::int64_t integerOf(const json& object, const char* key, std::int64_t minimum, std::int64_t maximum) {
    const json& value = member(object, key);
    bool whole = false;
    std::int64_t result = 0;
    // An unsigned value above `maximum` is refused before the cast, so it cannot wrap to a
    // negative int64. A float such as 2.5 or 1e30 matches neither branch, leaves `whole` false and
    // throws.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        whole = unsignedValue <= static_cast<std::uint64_t>(maximum);
        result = whole ? static_cast<std::int64_t>(unsignedValue) : 0;
    } else if (value.is_number_integer()) {
        whole = true;
        result = value.get<std::int64_t>();
    }
    if (!whole || result < minimum || result > maximum) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number from " +
                                    std::to_string(minimum) + " to " + std::to_string(maximum));
    }
    return result;
}

// Any JSON number is taken, whole or not; strings, null and booleans throw.
double numberOf(const json& object, const char* key) {
    const json& value = member(object, key);
    if (!value.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" must be a number");
    return value.get<double>();
}

// Each component must be an array of exactly kBatches numbers. A shorter or longer array throws
// rather than leaving batches at zero.
RegionTally regionFrom(const json& object) {
    RegionTally region;
    region.doseFactor = numberOf(object, "dose_factor");
    for (int c = 0; c < 3; ++c) {
        const json& values = member(object, kComponents[c]);
        if (!values.is_array() || values.size() != static_cast<std::size_t>(kBatches)) {
            throw std::invalid_argument(std::string(kComponents[c]) + " must hold 64 batch sums");
        }
        for (int b = 0; b < kBatches; ++b) {
            if (!values[b].is_number()) throw std::invalid_argument(std::string(kComponents[c]) + " holds a non-number");
            region.keV[c][b] = values[b].get<double>();
        }
    }
    return region;
}

// "point" 1 to INT_MAX gives index 0 to INT_MAX - 1. Whether that index lies within the sweep is
// checked later, by ProgressReader::take.
PointRecord recordFrom(const json& object) {
    PointRecord record;
    record.index = static_cast<int>(integerOf(object, "point", 1, std::numeric_limits<int>::max()) - 1);
    record.histories = integerOf(object, "histories", 0, std::numeric_limits<std::int64_t>::max());
    record.rounds = static_cast<int>(integerOf(object, "rounds", 0, std::numeric_limits<int>::max()));
    record.seconds = numberOf(object, "seconds");
    record.airKermaGy = numberOf(object, "air_kerma_gy");
    record.surface = regionFrom(member(object, "surface"));
    record.layer = regionFrom(member(object, "layer"));
    return record;
}

// A text member of the header, or `fallback`.
std::string textOf(const json& object, const char* key, const std::string& fallback) {
    // A missing member or one that is not a string gives the fallback rather than an error, so an
    // incomplete header still reads.
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// One line of progress.refused.jsonl: where it stood, why, and its text.
std::string refusedEntry(int line, const std::string& reason, std::string_view text, bool textKept) {
    // The text is left out for an overlong line, whose bytes were never held. With the replace
    // handler, invalid UTF-8 in a damaged line is written with replacement characters instead of
    // making dump throw.
    ordered_json entry;
    entry["progress_line"] = line;
    entry["reason"] = reason;
    if (textKept) entry["text"] = std::string(text);
    return entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

// Hashes the two hex digests joined by a space, so a change to either the sweep file or the data
// tables gives another id.
std::string ProgressHeader::sweepId() const { return sha256Hex(sweepSha256 + " " + dataSha256); }

// takeHeader parses this same output to compare fields, so the two agree on names and values.
// ensure_ascii is off, and the replace handler keeps invalid UTF-8 in the program or start text
// from throwing.
std::string headerLine(const ProgressHeader& header) {
    ordered_json json;
    json["format"] = kFormat;
    json["sweep_file_sha256"] = header.sweepSha256;
    json["data_sha256"] = header.dataSha256;
    json["program"] = header.program;
    json["points"] = header.points;
    json["started_utc"] = header.startedUtc;
    return json.dump(-1, ' ', false, json::error_handler_t::replace);
}

// No sweep id and no checksum: the form passed between processes and the form of earlier progress
// files.
std::string recordJson(const PointRecord& record) { return recordObject(record).dump(); }

// Any parse or member error becomes an InputError naming the file, the line and "point record".
PointRecord parseRecordJson(std::string_view text, const std::string& fileName, int line) {
    try {
        return recordFrom(json::parse(text));
    } catch (const std::exception& error) {
        throw InputError(fileName, line, "point record", std::string("cannot be read: ") + error.what());
    }
}

std::string recordLine(const PointRecord& record, const std::string& sweepId) {
    ordered_json object = recordObject(record);
    // Added after the record's members so that it comes just before the checksum and is covered by
    // it.
    object["sweep"] = sweepId;
    std::string body = object.dump();
    body.pop_back();  // the closing brace: the checksum is the last member
    return body + std::string(kChecksumKey) + sha256Hex(body) + "\"}";
}

// The checks run in order: the tail's shape, then the checksum, then JSON parsing, then the sweep
// id, then the members. Because the checksum is checked before parsing, a damaged line is reported
// as changed rather than as bad JSON.
PointRecord parseRecordLine(std::string_view text, const std::string& sweepId, const std::string& fileName,
                            int line) {
    const auto refused = [&](const std::string& reason) { return InputError(fileName, line, "point record", reason); };
    // The line must be at least 77 bytes, end in `"}` and hold the key exactly 77 bytes before its
    // end. Otherwise it is no line that recordLine wrote, such as one cut short.
    if (text.size() < kChecksumTail || text.substr(text.size() - 2) != "\"}" ||
        text.substr(text.size() - kChecksumTail, kChecksumKey.size()) != kChecksumKey) {
        throw refused("has no checksum at its end, so it is no whole record of this sweep");
    }
    // Exactly the bytes recordLine hashed: its dump with the closing brace removed.
    const std::string_view body = text.substr(0, text.size() - kChecksumTail);
    const std::string_view checksum = text.substr(text.size() - kChecksumTail + kChecksumKey.size(), kHexDigits);
    if (sha256Hex(body) != checksum) {
        throw refused("its checksum does not match its contents (the line was changed or damaged)");
    }
    // The whole line is parsed, checksum included. recordFrom reads only the members it knows, so
    // "sweep" and "sha256" are ignored there.
    json object;
    try {
        object = json::parse(text);
    } catch (const std::exception& error) {
        throw refused(std::string("cannot be read: ") + error.what());
    }
    // A JSON value that is not an object has no "sweep" and is refused as another sweep's line.
    const auto sweep = object.is_object() ? object.find("sweep") : object.end();
    if (sweep == object.end() || !sweep->is_string() || sweep->get<std::string>() != sweepId) {
        throw refused("belongs to another sweep (another sweep file, or other data tables)");
    }
    try {
        return recordFrom(object);
    } catch (const std::exception& error) {
        throw refused(std::string("cannot be read: ") + error.what());
    }
}

// recordedOn_ holds one slot per point, with a negative count clamped to 0. header_ starts as the
// expected header, and takeHeader replaces its program and start time with the file's.
ProgressReader::ProgressReader(std::string fileName, const ProgressHeader& expected, RecordCheck check)
    : fileName_(std::move(fileName)),
      expected_(expected),
      check_(std::move(check)),
      sweepId_(expected.sweepId()),
      header_(expected),
      recordedOn_(static_cast<std::size_t>(std::max(0, expected.points)), 0) {}

void ProgressReader::takeHeader(std::string_view line) {
    const auto notAHeader = [&] { return InputError(fileName_, 1, "header", "is not a progress header of velmora-sweep"); };
    if (line.size() > kMaxProgressLineBytes) throw notAHeader();
    json found;
    try {
        found = json::parse(line);
    } catch (const std::exception&) {
        throw notAHeader();
    }
    if (!found.is_object()) throw notAHeader();
    const std::string format = textOf(found, "format", "");
    if (format == kEarlierFormat) {
        earlierFormat_ = true;
    } else if (format != kFormat) {
        throw InputError(fileName_, 1, "format", "is not a progress file of velmora-sweep");
    }
    // The expected header goes through headerLine too, so JSON values are compared, not bytes;
    // spacing or member order in the file does not matter. Only the sweep file hash, data hash and
    // point count must match, so another build's program text or start time is accepted.
    const json wanted = json::parse(headerLine(expected_));
    // A missing key counts as different.
    const auto differs = [&](const char* key) { return !found.contains(key) || found[key] != wanted[key]; };
    const std::string advice = "; start it in a new output folder, or delete the progress file to start over";
    if (differs("sweep_file_sha256")) {
        throw InputError(fileName_, 1, "sweep_file_sha256",
                         "this output folder holds the progress of a different sweep file (the file changed since "
                         "the sweep started)" + advice);
    }
    if (differs("data_sha256")) {
        throw InputError(fileName_, 1, "data_sha256", "the points done so far were computed with other data tables" + advice);
    }
    if (differs("points")) throw InputError(fileName_, 1, "points", "does not match the sweep's number of points");
    header_.program = textOf(found, "program", "unknown");
    header_.startedUtc = textOf(found, "started_utc", "unknown");
    headerFound_ = true;
}

void ProgressReader::refuseLong(int number) {
    if (!headerFound_) throw InputError(fileName_, 1, "header", "is not a progress header of velmora-sweep");
    refused_.push_back({number, "is longer than " + std::to_string(kMaxProgressLineBytes >> 10) +
                                    " kB, far longer than any record"});
}

// The first line taken is always the header. Later lines pass, in order, the size, form, point
// range, duplicate and check_ tests; the first one failed gives the refusal reason. Line numbers
// start at 1, so recordedOn_'s 0 means no record yet, and the first record of a point wins.
void ProgressReader::take(std::string_view line, int number) {
    if (!headerFound_) {
        takeHeader(line);
        return;
    }
    if (line.size() > kMaxProgressLineBytes) {
        refuseLong(number);
        return;
    }
    PointRecord record;
    try {
        // Earlier-format lines carry no sweep id or checksum, so only their members are read.
        record = earlierFormat_ ? parseRecordJson(line, fileName_, number)
                                : parseRecordLine(line, sweepId_, fileName_, number);
    } catch (const InputError& error) {
        refused_.push_back({number, error.reason()});
        return;
    }
    const int point = record.index + 1;
    if (record.index < 0 || record.index >= expected_.points) {
        refused_.push_back({number, "point " + std::to_string(point) + " is not a point of this sweep (1 to " +
                                        std::to_string(expected_.points) + ")"});
        return;
    }
    if (const int earlier = recordedOn_[record.index]) {
        refused_.push_back(
            {number, "point " + std::to_string(point) + " is recorded already, on line " + std::to_string(earlier)});
        return;
    }
    if (check_) {
        if (const std::string reason = check_(record); !reason.empty()) {
            refused_.push_back({number, "point " + std::to_string(point) + ": " + reason});
            return;
        }
    }
    // Only a record that passed every test marks its point, so a refused line never blocks a later
    // good record of the same point.
    recordedOn_[record.index] = number;
    records_.push_back(std::move(record));
}

// lstat looks at the path itself, so a symbolic link is seen as a link and refused instead of
// being followed. A missing file (ENOENT) is created with the header alone; any other lstat
// failure throws.
ProgressLog::ProgressLog(std::string path, const ProgressHeader& header, const RecordCheck& check)
    : path_(std::move(path)), header_(header), sweepId_(header.sweepId()) {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) {
        if (errno != ENOENT) throw InputError(path_, 0, "", systemReason(errno));
        writeFileAtomically(path_, headerLine(header) + "\n");
        openForAppending();
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        throw InputError(path_, 0, "",
                         "is a symbolic link; the progress file must be a regular file in the output folder (the "
                         "link and its target are left as they are)");
    }
    if (!S_ISREG(info.st_mode)) throw InputError(path_, 0, "", "is not a regular file");
    // A file that cannot be written shows now, not after the first point.
    openForAppending();

    // The path is checked again on the opened descriptor, because it could change between lstat
    // and open. O_NOFOLLOW fails on a link, and O_NONBLOCK keeps the open from waiting on a FIFO
    // put there.
    const Descriptor in(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) throw InputError(path_, 0, "", systemReason(errno));
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw InputError(path_, 0, "", "is not a regular file");

    // Refused lines go to progress.refused.jsonl as they are found, so that
    // nothing but the records kept is held in memory.
    const std::string refusedPath =
        (std::filesystem::path(path_).parent_path() / kRefusedRecordsFileName).string();
    // Opened only when the first line is refused, so a clean file leaves no refused file. O_APPEND
    // keeps the entries of earlier openings.
    int refusedFd = -1;
    const auto keepRefused = [&](int line, const std::string& reason, std::string_view text, bool textKept) {
        if (refusedFd < 0) {
            refusedFd = ::open(refusedPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (refusedFd < 0) throw InputError(refusedPath, 0, "", systemReason(errno));
        }
        if (const int error = writeAll(refusedFd, refusedEntry(line, reason, text, textKept))) {
            throw InputError(refusedPath, 0, "", systemReason(error));
        }
    };
    // Closes the refused file on every exit, including a header mismatch thrown by the reader. It
    // holds a reference, so it sees the descriptor that keepRefused opens later.
    struct RefusedFile {
        int& fd;
        ~RefusedFile() {
            if (fd >= 0) ::close(fd);
        }
    } closeRefused{refusedFd};

    ProgressReader reader(path_, header, check);
    // Holds the current line across 64 KiB reads, since a line can span two reads.
    std::string pending;
    bool overlong = false;
    int number = 0;
    // offset counts the bytes read so far; complete is the offset just past the last line feed. A
    // difference between them is a final line with no line end.
    off_t complete = 0, offset = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw InputError(path_, 0, "", systemReason(errno));
        }
        if (count == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(count));
        while (!chunk.empty()) {
            const std::size_t lineFeed = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, lineFeed);
            // Once the line would pass the limit, what is held is released and the rest is only
            // counted. A line of exactly 65536 bytes is still kept whole; one of 65537 bytes
            // becomes overlong.
            if (!overlong && pending.size() + piece.size() > kMaxProgressLineBytes) {
                overlong = true;
                pending.clear();
                pending.shrink_to_fit();
            }
            if (!overlong) pending.append(piece);
            offset += static_cast<off_t>(piece.size());
            if (lineFeed == std::string_view::npos) break;
            offset += 1;
            complete = offset;
            ++number;
            // Comparing counts shows whether this line was refused. Only then is its entry
            // written, with its text unless it was overlong and never held.
            const std::size_t refusedBefore = reader.refused().size();
            if (overlong) {
                reader.refuseLong(number);
            } else {
                reader.take(pending, number);
            }
            if (reader.refused().size() > refusedBefore) keepRefused(number, reader.refused().back().reason, pending, !overlong);
            pending.clear();
            // The overlong flag is reset so the next line starts fresh.
            overlong = false;
            chunk.remove_prefix(lineFeed + 1);
        }
    }

    // Any whole first line either becomes the header or throws, so no header means the file held
    // no line end at all, for example a header cut short. It is written anew.
    if (!reader.headerFound()) {
        // Nothing whole in it, not even the header: begun anew.
        writeFileAtomically(path_, headerLine(header) + "\n");
        openForAppending();
        return;
    }
    // A record cut short by a kill has no line end: cut off.
    if (complete != offset && (::ftruncate(appendFd_, complete) != 0 || ::fsync(appendFd_) != 0)) {
        throw InputError(path_, 0, "", systemReason(errno));
    }
    header_ = reader.header();
    records_ = std::move(reader.records());
    refused_ = reader.refused();
    // After a rewrite the file holds only the kept records, each in the current form. The file is
    // reopened by path so that later appends go to the file now at path_.
    if (!refused_.empty() || reader.earlierFormat()) {
        // Written anew with the records kept, in this format.
        std::string text = headerLine(header_) + "\n";
        for (const PointRecord& record : records_) text += recordLine(record, sweepId_) + "\n";
        writeFileAtomically(path_, text);
        openForAppending();
        rewroteEarlierFormat_ = reader.earlierFormat();
    }
}

// The descriptor is -1 when no open succeeded, so nothing is closed then.
ProgressLog::~ProgressLog() {
    if (appendFd_ >= 0) ::close(appendFd_);
}

// The new descriptor is opened before the old one is closed, so a failure leaves the previous
// descriptor in use.
void ProgressLog::openForAppending() {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw InputError(path_, 0, "", "cannot be written: " + systemReason(errno));
    if (appendFd_ >= 0) ::close(appendFd_);
    appendFd_ = fd;
}

// The size before the write marks where the line begins. On a failed write or fsync, the file is
// truncated back to that size so no partial line stays. The record joins records_ only after it is
// on disk.
void ProgressLog::append(const PointRecord& record) {
    const std::string line = recordLine(record, sweepId_) + "\n";
    struct stat before {};
    if (::fstat(appendFd_, &before) != 0) throw InputError(path_, 0, "", systemReason(errno));
    int error = writeAll(appendFd_, line);
    if (!error && ::fsync(appendFd_) != 0) error = errno;
    if (error) {
        // A line cut short by a full disk would join the next: it goes again.
        if (::ftruncate(appendFd_, before.st_size) == 0) ::fsync(appendFd_);
        throw InputError(path_, 0, "", systemReason(error));
    }
    records_.push_back(record);
}

}  // namespace velmora::sweep
