// The output folder's lock with flock(2).
#include "tools/sweep/output_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/input_error.h"
#include "tools/sweep/provenance.h"
#include "tools/sweep/sweep_file.h"

namespace velmora::sweep {

namespace {

std::string holderOf(int fd) {
    char text[512] = {};
    const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, count > 0 ? static_cast<std::size_t>(count) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
    return holder.empty() ? "a process that has not yet said which" : printableText(holder);
}

}  // namespace

OutputLock::OutputLock(const std::string& directory)
    : path_((std::filesystem::path(directory) / kLockFileName).string()) {
    for (;;) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw InputError(path_, 0, "", std::strerror(errno));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            // A file system that keeps no locks (some network mounts) must not
            // stop every sweep: the sweep runs, and says that it is unguarded.
            if (error == ENOLCK || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS) {
                ::close(fd);
                return;
            }
            const std::string holder = error == EWOULDBLOCK ? holderOf(fd) : std::string();
            ::close(fd);
            if (error == EWOULDBLOCK) {
                throw InputError(directory, 0, "",
                                 "another velmora-sweep is writing to this folder: " + holder +
                                     "; wait for it to end or stop it, or give another --out");
            }
            throw InputError(path_, 0, "", std::strerror(error));
        }
        // The last holder removes the file before it lets go: a lock taken on a
        // file no longer at the path guards nothing, so take the new one.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            fd_ = fd;
            break;
        }
        ::close(fd);
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "unknown");
    const std::string holder = "process " + std::to_string(::getpid()) + " on " + host + ", since " + utcNow() + " (" +
                               programIdentity() + ")\n";
    // The holder's description is a courtesy for the message above; the lock
    // itself does not depend on it.
    if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, holder.data(), holder.size(), 0) > 0) ::fsync(fd_);
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace velmora::sweep
