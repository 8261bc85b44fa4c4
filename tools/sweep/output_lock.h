// One writer per output folder: a sweep holds a lock on DIR/sweep.lock for as
// long as it runs, so that a second sweep started on the same folder stops at
// once, naming the first, instead of running every point again and recording
// each twice.
#pragma once

#include <string>

namespace velmora::sweep {

inline constexpr const char* kLockFileName = "sweep.lock";

class OutputLock {
public:
    // Takes the lock of `directory` (which must exist) and writes into the
    // lock file who holds it (process, host, start). Throws InputError naming
    // the holder when another process holds it. The lock is the kernel's
    // (flock), so it ends with its process, however that ends; a lock file
    // left behind by a killed sweep is taken over.
    explicit OutputLock(const std::string& directory);
    // Removes the lock file and releases the lock.
    ~OutputLock();

    // False where the file system keeps no locks (flock fails with ENOLCK or
    // is not supported): nothing then guards the folder.
    bool held() const { return fd_ >= 0; }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace velmora::sweep
