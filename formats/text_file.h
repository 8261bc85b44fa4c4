// Reading and writing the exchanged text files: lines end in CR LF, inputs are
// read only from regular files of bounded size, and output files are written
// under a temporary name and renamed when complete.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Size limits of the files read whole, far above any valid file of the kind and
// far below the memory of the machine: the engine's five inputs (a few kB each)
// and result files (1.76 MB).
inline constexpr std::size_t kInputFileLimitBytes = std::size_t{4} << 20;
inline constexpr std::size_t kResultFileLimitBytes = std::size_t{64} << 20;

// Splits file bytes into lines at LF, removing one CR directly before each LF;
// a last line without LF counts as a line. Bytes are kept as they are. Stops
// after `maxLines` lines: the rest of the file is not split.
std::vector<std::string> splitLines(std::string_view bytes,
                                    std::size_t maxLines = std::numeric_limits<std::size_t>::max());

// Reads a whole regular file of at most `limitBytes`; throws InputError naming
// the file (with the OS reason) when it cannot be opened or read, is not a
// regular file (a directory, FIFO, device or socket) or is larger than the limit.
std::string readWholeFile(const std::string& path, std::size_t limitBytes = kInputFileLimitBytes);

// A complete temporary file in the folder of `path`, waiting to replace it.
// The temporary name says whose it is: "NAME.tmp-HOST-PID-XXXXXX". Creating one
// first removes the temporaries that earlier processes on this host left in
// the folder when they were killed. An uncommitted file is removed when the
// object ends.
class PreparedFile {
public:
    // Refuses (InputError) a `path` that exists and is not a regular file, so a
    // device, FIFO, directory or symbolic link is never replaced; writes `bytes`
    // to the temporary, flushes it to disk and closes it. A replaced file's
    // permission bits (and owner, where allowed) carry over to the new one.
    PreparedFile(std::string path, std::string_view bytes);
    ~PreparedFile();
    PreparedFile(const PreparedFile&) = delete;
    PreparedFile& operator=(const PreparedFile&) = delete;

    // Renames the temporary over `path` and syncs the folder. Throws InputError
    // with the OS reason; the temporary is then removed.
    void commit();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string temporaryPath_;
    bool committed_ = false;
};

// Writes `bytes` to `path` atomically: a PreparedFile committed at once.
// Throws InputError with the reason; on failure no file of either name is left
// behind and an existing `path` is unchanged.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Reads the first `maxBytes` bytes of a regular file, or all of it when it is
// shorter. Throws InputError naming the file (with the OS reason) when it cannot
// be opened or read or is no regular file (a pipe would block, a device never end).
std::string readFileHead(const std::string& path, std::size_t maxBytes);

// Before a long computation: shows that `path` can be written later. Refuses a
// path that exists and is not a regular file, then creates and removes a
// temporary file in its folder. Throws InputError with the reason.
void probeOutputFile(const std::string& path);

// Removes `path` when it is a regular file (a symbolic link, directory or any
// other kind is left alone). Returns true when a file was removed.
bool removeRegularFile(const std::string& path);

// The temporary-file prefix of this host and process for `path`, without the
// six random characters: "PATH.tmp-HOST-PID-".
std::string temporaryPrefix(const std::string& path);

// Removes from `directory` the temporaries named by temporaryPrefix whose host
// is this one and whose process no longer runs. Returns how many were removed.
int removeStaleTemporaries(const std::string& directory);

}  // namespace velmora
