/*
 * Tests the file helpers of the format layer: line splitting, whole-file and head reads, atomic
 * writes with their prepared temporaries, and output probing. Each test works inside a
 * ScratchDirectory and checks failures through InputError's file, line and reason. Reads must
 * refuse anything but a regular file and stop at a byte limit. Writes go through a named temporary
 * file beside the target that is gone afterwards; they keep the target's permission bits and
 * refuse to replace links, pipes, devices and folders. Tests that could hang or exhaust memory run
 * in a forked child with limited address space.
 */
#include "formats/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/input_error.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Owns a uniquely named directory under the system temp directory and deletes it, with all its
// contents, when destroyed.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (fs::temp_directory_path() / "velmora-text-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string
        // passed by data().
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        // Owner permissions are added back first because a test may leave the directory read-only,
        // and remove_all could not delete its entries otherwise; errors are swallowed so the
        // destructor does not throw.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // Sorted so tests can compare against fixed vectors whatever order the directory iterator
        // yields.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// Only a CR directly before an LF is removed: "a\r\r\n" keeps one CR, a lone CR inside a line
// stays, and a final LF adds no empty line.
TEST(SplitLines, SplitsAtLineFeedRemovingOneCarriageReturn) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(splitLines("a\r\nb\r\n"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(splitLines("a\r\r\nb"), (Lines{"a\r", "b"}));
    EXPECT_EQ(splitLines("a\rb\r\n"), (Lines{"a\rb"}));
    // Two CRLFs give two empty lines, while empty input gives no lines at all.
    EXPECT_EQ(splitLines("\r\n\r\n"), (Lines{"", ""}));
    EXPECT_EQ(splitLines(""), Lines{});
    EXPECT_EQ(splitLines(" x \r"), (Lines{" x \r"}));  // no LF: the CR is content
    // The explicit length keeps the NUL byte, so a NUL inside a line is content, not an end.
    EXPECT_EQ(splitLines(std::string_view("a\0b\n", 4)), (Lines{std::string("a\0b", 3)}));
    // Only the lines a format has are split; the rest of the file is left alone.
    EXPECT_EQ(splitLines("a\r\nb\r\nc\r\n", 2), (Lines{"a", "b"}));
    // The second argument caps the lines returned: a million line feeds with a cap of 7 give seven
    // empty lines.
    EXPECT_EQ(splitLines(std::string(1'000'000, '\n'), 7), Lines(7));
}

TEST(ReadWholeFile, MissingFileNamesTheFileAndTheReason) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "absent.dat").string();
    try {
        readWholeFile(path);
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_EQ(error.line(), 0);
        EXPECT_EQ(error.reason(), std::strerror(ENOENT));
    }
    // A directory is refused with InputError as well.
    EXPECT_THROW(readWholeFile(directory.path().string()), InputError);  // a directory
}

TEST(ReadFileHead, ReadsAtMostTheLimitAndRefusesWhatIsNoRegularFile) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "ten.dat").string();
    writeFileAtomically(path, "0123456789");
    // A limit of 4 on a ten-byte file gives its first four bytes; limits at or past the size give
    // the whole file, and 0 gives an empty string.
    EXPECT_EQ(readFileHead(path, 4), "0123");
    EXPECT_EQ(readFileHead(path, 10), "0123456789");
    EXPECT_EQ(readFileHead(path, 64), "0123456789");
    EXPECT_EQ(readFileHead(path, 0), "");

    // A pipe is refused at once (opening it for reading would wait for a writer).
    const std::string pipe = (directory.path() / "pipe.ddat").string();
    // The FIFO gets mode 0600 and no writer, so a read that tried to open it would block.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A missing file reports the system's errno text, while a file of the wrong kind reports what
    // kind it is.
    const struct {
        std::string path;
        std::string reason;
    } refused[] = {
        {(directory.path() / "absent.dat").string(), std::strerror(ENOENT)},
        {directory.path().string(), "is a directory, not a regular file"},
        {pipe, "is a FIFO (named pipe), not a regular file"},
    };
    for (const auto& c : refused) {
        try {
            readFileHead(c.path, 64);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), c.path);
            EXPECT_EQ(error.line(), 0);
            EXPECT_EQ(error.reason(), c.reason);
        }
    }
}

TEST(WriteFileAtomically, WritesBytesAndLeavesNoTemporaryFile) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "Phantom.dat").string();
    // The explicit length keeps the NUL byte and the bytes after it in the content.
    const std::string bytes("30.0\r\n\x93\x78\0end", 11);
    writeFileAtomically(path, bytes);
    EXPECT_EQ(readWholeFile(path), bytes);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"Phantom.dat"});
    // Readable by others like any file created under the usual umask.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The lambda reads the umask by setting it to 0 and back, since umask can only be read by
    // changing it; with umask 022 the expected mode is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

TEST(WriteFileAtomically, ReplacesAnExistingFile) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "result.ddat").string();
    // Writing shorter and then empty content over 5000 bytes shows the target is replaced as a
    // whole and no old tail survives.
    writeFileAtomically(path, std::string(5000, 'x'));
    writeFileAtomically(path, "short\r\n");
    EXPECT_EQ(readWholeFile(path), "short\r\n");
    writeFileAtomically(path, "");
    EXPECT_EQ(readWholeFile(path), "");
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"result.ddat"});
}

TEST(WriteFileAtomically, MissingDirectoryNamesTheReason) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "no-such-dir" / "Phantom.dat").string();
    try {
        writeFileAtomically(path, "x");
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(error.file(), path);
        EXPECT_EQ(error.reason(), std::strerror(ENOENT));
    }
}

TEST(WriteFileAtomically, UnwritableDirectoryNamesTheReasonAndLeavesNothing) {
    // Root ignores the missing write bit, so the expected EACCES could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    ScratchDirectory directory;
    // Without owner write, no temporary can be created in the directory.
    fs::permissions(directory.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const std::string path = (directory.path() / "Phantom.dat").string();
    try {
        writeFileAtomically(path, "x");
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(error.reason(), std::strerror(EACCES));
    }
    fs::permissions(directory.path(), fs::perms::owner_all);
    // After the failure no temporary file is left behind.
    EXPECT_TRUE(directory.entries().empty());
}

// Runs `body` in a child process with at most 1 GiB of address space, so that
// a read that never ends or runs out of memory shows as a failure, not as a
// hang or a dead test program. Returns the child's exit status, or -1 when it
// had to be killed after `seconds`.
int inChildProcess(const std::function<int()>& body, int seconds = 10) {
    const pid_t child = ::fork();
    if (child == 0) {
        // 1 << 30 is 1 GiB for both the soft and the hard limit, so a read that tries to allocate
        // the 100 GiB file fails instead of consuming memory.
        const rlimit memory{std::size_t{1} << 30, std::size_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        int status = 99;
        try {
            status = body();
        } catch (...) {
            // 98 sets an unexpected exception apart from the body's own statuses 0 to 2.
            status = 98;  // anything but the expected InputError
        }
        ::_exit(status);
    }
    // Polls every 10 ms, so seconds times 100 polls; the default of 10 seconds is 1000 polls.
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        // -2 reports a child that ended other than by exit, for example by a signal.
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        ::usleep(10'000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The killed child is reaped first so no zombie process remains.
    return -1;
}

TEST(ReadWholeFile, ReadsOnlyRegularFilesOfBoundedSize) {
    ScratchDirectory directory;
    const std::string fifo = (directory.path() / "Phantom.dat").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (directory.path() / "huge.ddat").string();
    {
        // 100 GB that take no room on the disk.
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // off_t{100} << 30 is 100 GiB; ftruncate gives the file that size without writing any
        // data.
        ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0);
        ::close(fd);
    }
    const std::string justRight = (directory.path() / "limit.dat").string();
    writeFileAtomically(justRight, std::string(1000, 'x'));
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {fifo, "is a FIFO (named pipe), not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {directory.path().string(), "is a directory, not a regular file"},
        {sparse, "larger than 4 MiB"},
        {justRight, "larger than 0 MiB"},  // with a limit of 999 bytes
    };
    for (const Case& c : cases) {
        // limit.dat holds 1000 bytes, so a limit of 999 must be refused; the reason shows the
        // limit in whole MiB, so 999 bytes reads as 0.
        const std::size_t limit = c.path == justRight ? 999 : kInputFileLimitBytes;
        const int status = inChildProcess([&] {
            try {
                readWholeFile(c.path, limit);
            } catch (const InputError& error) {
                // The reason is matched as a substring, so text around the expected phrase is
                // allowed.
                return error.file() == c.path && error.reason().find(c.reason) != std::string::npos ? 0 : 1;
            }
            return 2;  // read without complaint
        });
        EXPECT_EQ(status, 0) << c.path << " (-1: it hung; 98: another error)";
    }
    // Reading with a limit equal to the size succeeds, so the limit is inclusive.
    EXPECT_EQ(readWholeFile(justRight, 1000), std::string(1000, 'x'));
}

TEST(WriteFileAtomically, ReplacesOnlyRegularFiles) {
    ScratchDirectory directory;
    const fs::path target = directory.path() / "target.dat";
    writeFileAtomically(target.string(), "the user's file\r\n");
    const fs::path link = directory.path() / "link.ddat";
    fs::create_symlink(target, link);
    const fs::path fifo = directory.path() / "fifo.ddat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path occupied = directory.path() / "occupied";
    fs::create_directories(occupied / "child");
    std::vector<std::pair<fs::path, std::string>> cases = {
        {link, "is a symbolic link"}, {fifo, "is a FIFO"}, {occupied, "is a directory"}};
    const fs::path device = directory.path() / "null.ddat";
    // Creating a character device needs root, so the device case is added only when it can be
    // made; the numbers are those of /dev/null, as the comment below notes.
    if (::geteuid() == 0 && ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        cases.emplace_back(device, "is a character device");  // what /dev/null is
    }
    for (const auto& [path, kind] : cases) {
        // symlink_status does not follow links, so the check sees the link itself rather than its
        // target.
        const auto before = fs::symlink_status(path).type();
        try {
            writeFileAtomically(path.string(), "result\r\n");
            ADD_FAILURE() << path << " was replaced";
        } catch (const InputError& error) {
            EXPECT_EQ(error.file(), path.string());
            // A match at position 0 means the reason starts with the kind.
            EXPECT_EQ(error.reason().find(kind), 0u) << error.reason();
            EXPECT_NE(error.reason().find(", not a regular file; it is not replaced"), std::string::npos)
                << error.reason();
        }
        EXPECT_EQ(fs::symlink_status(path).type(), before) << path;
    }
    EXPECT_EQ(readWholeFile(target.string()), "the user's file\r\n");  // through the link: untouched
    // Temporary names contain ".tmp-", so no entry may have it after the refusals.
    for (const std::string& name : directory.entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST(WriteFileAtomically, KeepsThePermissionBitsOfAReplacedFile) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "result.ddat").string();
    // 0444 shows that even a read-only file is replaced and keeps its mode.
    for (const mode_t mode : {0600, 0640, 0444}) {
        writeFileAtomically(path, "old\r\n");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        writeFileAtomically(path, "new\r\n");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode) << std::oct << mode;
        EXPECT_EQ(readWholeFile(path), "new\r\n");
    }
}

TEST(WriteFileAtomically, TemporariesNameHostAndProcessAndStaleOnesAreRemoved) {
    ScratchDirectory directory;
    const std::string path = (directory.path() / "r.ddat").string();
    // While a file is prepared, its temporary says whose it is.
    {
        // PreparedFile writes its temporary when constructed; leaving the scope without a commit
        // removes it.
        const PreparedFile prepared(path, "x");
        const std::string prefix = fs::path(temporaryPrefix(path)).filename().string();
        // The zero-filled buffer and the length less one keep the host name NUL-terminated even if
        // it is cut short.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        EXPECT_EQ(prefix, "r.ddat.tmp-" + std::string(host) + "-" + std::to_string(::getpid()) + "-");
        const auto names = directory.entries();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].substr(0, prefix.size()), prefix);
        // Exactly six characters follow the prefix in the temporary's name.
        EXPECT_EQ(names[0].size(), prefix.size() + 6);
    }
    EXPECT_TRUE(directory.entries().empty());  // an uncommitted file leaves nothing

    // What killed writers left behind: a process that has ended, one that still
    // runs (pid 1), and one of another host.
    const pid_t ended = ::fork();
    // The child exits at once and is reaped, so its pid names a process that has ended.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // substr(11) drops "r.ddat.tmp-", which is six characters of file name plus five of ".tmp-".
    const std::string ownHost = fs::path(temporaryPrefix(path)).filename().string().substr(11);
    // Searching from size() - 2 skips the trailing '-' and finds the one before the pid, so
    // "myhost-4242-" leaves "myhost".
    const std::string host = ownHost.substr(0, ownHost.rfind('-', ownHost.size() - 2));
    const std::string stale = "old.ddat.tmp-" + host + "-" + std::to_string(ended) + "-a1B2c3";
    const std::string running = "r.ddat.tmp-" + host + "-1-d4E5f6";
    const std::string elsewhere = "r.ddat.tmp-" + host + "x-" + std::to_string(ended) + "-g7H8i9";
    // Each ofstream is a temporary object, so each file is written and closed within the
    // statement.
    for (const std::string& name : {stale, running, elsewhere}) std::ofstream(directory.path() / name) << "partial";
    writeFileAtomically(path, "result\r\n");
    // Only the temporary of an ended process on this host is removed, even though it names another
    // target; those of pid 1 and of the host ending in "x" stay.
    EXPECT_EQ(directory.entries(), (std::vector<std::string>{"r.ddat", running, elsewhere}));
}

TEST(ProbeOutputFile, LeavesNothingAndRefusesWhatCannotBeReplaced) {
    ScratchDirectory directory;
    const fs::path path = directory.path() / "r.ddat";
    // Probing a writable place leaves no file behind.
    probeOutputFile(path.string());
    EXPECT_TRUE(directory.entries().empty());
    fs::create_directory(path);
    // Both a folder in the target's place and a missing parent folder are refused with InputError.
    EXPECT_THROW(probeOutputFile(path.string()), InputError);
    EXPECT_THROW(probeOutputFile((directory.path() / "absent" / "r.ddat").string()), InputError);
}

}  // namespace
}  // namespace velmora
