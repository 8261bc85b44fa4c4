#include "formats/text_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/input_error.h"

namespace velmora {

namespace {

std::string systemReason(int error) { return std::strerror(error); }

// The process's file-creation mask, read without changing it (umask() would
// set it, which is not safe while other threads create files).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            std::string octal;
            status >> octal;
            return static_cast<mode_t>(std::stoul(octal, nullptr, 8));
        }
        status.ignore(1 << 16, '\n');
    }
    return 022;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }
    // Closes now and reports the error, if any (a delayed write error shows here).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// "a directory", "a FIFO", ... for a file that is not a regular one.
std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

std::string notRegular(mode_t mode) { return "is " + kindOf(mode) + ", not a regular file"; }

std::string tooLarge(std::size_t limitBytes) {
    return "the file is larger than " + std::to_string(limitBytes >> 20) +
           " MiB, far larger than any valid file of its kind; it is not read";
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The host name as it may stand in a file name.
std::string hostForFileNames() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host(name);
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return host;
}

// Whether process `pid` of this host is gone (a process of another user counts as running).
bool processIsGone(long pid) {
    // Linux process ids stay below 2^22; anything else is no process of ours.
    if (pid <= 0 || pid > (1L << 22) || pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process id in a temporary name of this host ("...tmp-HOST-PID-XXXXXX"),
// or -1 when `name` is not one.
long temporaryOwner(const std::string& name, const std::string& marker) {
    const std::size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) return -1;
    std::size_t i = at + marker.size();
    long pid = 0;
    const std::size_t digitsStart = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digitsStart < 10) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    if (i == digitsStart || i >= name.size() || name[i] != '-' || name.size() - i - 1 != 6) return -1;
    return pid;
}

void syncFolder(const std::string& folder) {
    // Makes the rename itself durable. A folder that cannot be opened or synced
    // (some file systems refuse) does not undo a rename that has happened.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
}

// Opens a regular file for reading. Its kind is checked before it is opened
// (opening a FIFO waits for a writer, opening a device can have effects of its
// own) and again after (the name may have been replaced between the two looks).
FileDescriptor openRegularFile(const std::string& path, struct stat& info) {
    if (::stat(path.c_str(), &info) != 0) throw InputError(path, 0, "", systemReason(errno));
    if (!S_ISREG(info.st_mode)) throw InputError(path, 0, "", notRegular(info.st_mode));
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) throw InputError(path, 0, "", systemReason(errno));
    if (::fstat(file.get(), &info) != 0) throw InputError(path, 0, "", systemReason(errno));
    if (!S_ISREG(info.st_mode)) throw InputError(path, 0, "", notRegular(info.st_mode));
    return file;
}

// Reads at most `limitBytes`; with `refuseMore`, a file that holds more (one
// that grows while it is read) is refused instead of cut.
std::string readUpTo(const FileDescriptor& file, const std::string& path, std::size_t limitBytes, bool refuseMore) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t wanted = refuseMore ? sizeof buffer : std::min(sizeof buffer, limitBytes - bytes.size());
        if (wanted == 0) break;
        const ssize_t count = ::read(file.get(), buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw InputError(path, 0, "", systemReason(errno));
        }
        if (count == 0) break;
        if (bytes.size() + static_cast<std::size_t>(count) > limitBytes) {
            throw InputError(path, 0, "", tooLarge(limitBytes));
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

}  // namespace

std::vector<std::string> splitLines(std::string_view bytes, std::size_t maxLines) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size() && lines.size() < maxLines) {
        const std::size_t lineFeed = bytes.find('\n', start);
        std::size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
        const std::size_t next = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
        if (lineFeed != std::string_view::npos && end > start && bytes[end - 1] == '\r') --end;
        lines.emplace_back(bytes.substr(start, end - start));
        start = next;
    }
    return lines;
}

std::string readWholeFile(const std::string& path, std::size_t limitBytes) {
    struct stat info {};
    const FileDescriptor file = openRegularFile(path, info);
    if (static_cast<std::uintmax_t>(info.st_size) > limitBytes) throw InputError(path, 0, "", tooLarge(limitBytes));
    return readUpTo(file, path, limitBytes, true);
}

std::string temporaryPrefix(const std::string& path) {
    return path + ".tmp-" + hostForFileNames() + "-" + std::to_string(::getpid()) + "-";
}

int removeStaleTemporaries(const std::string& directory) {
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr) return 0;
    const std::string marker = ".tmp-" + hostForFileNames() + "-";
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!processIsGone(temporaryOwner(name, marker))) continue;
        const std::string path = directory == "/" ? "/" + name : directory + "/" + name;
        if (removeRegularFile(path)) ++removed;
    }
    ::closedir(folder);
    return removed;
}

bool removeRegularFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

PreparedFile::PreparedFile(std::string path, std::string_view bytes) : path_(std::move(path)) {
    struct stat existing {};
    const bool replacing = ::lstat(path_.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
        throw InputError(path_, 0, "", notRegular(existing.st_mode) + "; it is not replaced");
    }
    removeStaleTemporaries(folderOf(path_));

    temporaryPath_ = temporaryPrefix(path_) + "XXXXXX";
    FileDescriptor file(::mkostemp(temporaryPath_.data(), O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        temporaryPath_.clear();
        throw InputError(path_, 0, "", systemReason(error));
    }
    auto fail = [&](int error) {
        if (file.get() >= 0) file.close();
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        throw InputError(path_, 0, "", systemReason(error));
    };
    // mkstemp creates the file readable by its owner only: a replaced file
    // keeps its own permission bits (and owner, where that is allowed), a new
    // one gets the mode an ordinary create would give it.
    const mode_t mode = replacing ? (existing.st_mode & 0777) : (0666 & ~currentUmask());
    if (::fchmod(file.get(), mode) != 0) fail(errno);
    if (replacing && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
        [[maybe_unused]] const int ignored = ::fchown(file.get(), existing.st_uid, existing.st_gid);
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    if (const int error = file.close(); error != 0) fail(error);
}

PreparedFile::~PreparedFile() {
    if (!committed_ && !temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

void PreparedFile::commit() {
    if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        throw InputError(path_, 0, "", systemReason(error));
    }
    committed_ = true;
    syncFolder(folderOf(path_));
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
    PreparedFile file(path, bytes);
    file.commit();
}

void probeOutputFile(const std::string& path) {
    // Created, flushed and removed again when it goes out of scope.
    const PreparedFile probe(path, {});
}

std::string readFileHead(const std::string& path, std::size_t maxBytes) {
    struct stat info {};
    const FileDescriptor file = openRegularFile(path, info);
    return readUpTo(file, path, maxBytes, false);
}

}  // namespace velmora
