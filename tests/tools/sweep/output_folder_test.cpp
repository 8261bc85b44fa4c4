// The output folder: one sweep at a time (a second is refused naming the
// first, and a killed sweep's lock is taken over), and what must be refused
// before the first point runs, with a message that says why: a --out that is a
// link to nothing, a progress file that is a symbolic link or cannot be
// written.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/tools/sweep/sweep_test_support.h"
#include "tools/sweep/sweep_program.h"

namespace velmora::sweep {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

struct Outcome {
    int status = -1;
    std::string out, err;
};

Outcome runHere(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    Outcome outcome;
    outcome.status = runSweepProgram(arguments, ProgramStreams{out, err});
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Starts velmora-sweep as a process of its own (as user nobody when `nobody`
// and this process may change its user), its console into `console`.
pid_t start(const std::vector<std::string>& arguments, const std::string& console, bool nobody) {
    std::vector<std::string> words = {VELMORA_SWEEP_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const bool changeUser = nobody && ::geteuid() == 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        if (changeUser && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(126);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(fd);
    return pid;
}

int finished(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A second sweep on a folder is refused at once, naming the process that
// holds it; once that process is gone (even killed), the folder is free.
TEST(OutputFolder, OneSweepAtATime) {
    const TemporaryFolder folder;
    folder.write("slow.toml", testing::smallSweep("histories = 2000000"));
    const std::string out = folder.file("out");
    const pid_t first = start({folder.file("slow.toml"), "--out", out, "--threads", "1"}, folder.file("first.txt"), false);
    for (int i = 0; i < 600 && folder.read("out/sweep.lock").find("process") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string holder = folder.read("out/sweep.lock");
    ASSERT_NE(holder.find("process " + std::to_string(first) + " on "), std::string::npos) << holder;

    const Outcome second = runHere({folder.file("slow.toml"), "--out", out, "--max-points", "1"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("velmora-sweep: \"" + out + "\": another velmora-sweep is writing to this folder: process " +
                              std::to_string(first) + " on "),
              std::string::npos)
        << second.err;
    EXPECT_EQ(second.out.find("[1/4]"), std::string::npos) << second.out;

    ::kill(first, SIGKILL);
    EXPECT_EQ(finished(first), 128 + SIGKILL);
    ASSERT_TRUE(folder.exists("out/sweep.lock"));  // left behind by the killed sweep, and free
    const Outcome after = runHere({folder.file("slow.toml"), "--out", out, "--max-points", "1", "--threads", "2"});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_FALSE(folder.exists("out/sweep.lock"));  // removed when the sweep ends
}

struct Refusal {
    const char* what;
    std::function<void(const TemporaryFolder&)> setUp;
    std::string message;  // after "velmora-sweep: " and the folder's path
    bool otherUser = false;
};

TEST(OutputFolder, WhatCannotBeWrittenIsRefusedBeforeTheFirstPoint) {
    const std::vector<Refusal> refusals = {
        {"--out a symbolic link to a missing folder",
         [](const TemporaryFolder& f) { fs::create_symlink(f.path() / "nowhere", f.path() / "out"); },
         "out\": is a symbolic link to a folder that does not exist"},
        {"a progress file that is a symbolic link",
         [](const TemporaryFolder& f) {
             fs::create_directory(f.path() / "out");
             f.write("elsewhere.jsonl", "not the sweep's\n");
             fs::create_symlink(f.path() / "elsewhere.jsonl", f.path() / "out" / "progress.jsonl");
         },
         "out/progress.jsonl\": is a symbolic link; the progress file must be a regular file in the output folder"},
        {"a progress file this user cannot write",
         [](const TemporaryFolder& f) {
             fs::create_directory(f.path() / "out");
             ASSERT_EQ(runHere({f.file("sweep.toml"), "--out", f.file("out"), "--max-points", "1"}).status, 0);
             fs::permissions(f.path(), fs::perms(0755));
             fs::permissions(f.path() / "out", fs::perms(0777));
             fs::permissions(f.path() / "out" / "progress.jsonl", fs::perms(0444));
         },
         "out/progress.jsonl\": cannot be written: Permission denied", true},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        const TemporaryFolder folder;
        folder.write("sweep.toml", testing::smallSweep("histories = 10000"));
        refusal.setUp(folder);
        const std::string progressBefore = folder.exists("out/progress.jsonl") ? folder.read("out/progress.jsonl") : "";
        const std::vector<std::string> arguments = {folder.file("sweep.toml"), "--out", folder.file("out")};
        Outcome outcome;
        if (refusal.otherUser) {
            outcome.status = finished(start(arguments, folder.file("console.txt"), true));
            outcome.out = outcome.err = folder.read("console.txt");
        } else {
            outcome = runHere(arguments);
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("velmora-sweep: \"" + folder.file(refusal.message)), std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.out.find("/4] "), std::string::npos) << outcome.out;  // no point ran
        if (!progressBefore.empty()) {
            EXPECT_EQ(folder.read("out/progress.jsonl"), progressBefore);
        }
        EXPECT_FALSE(folder.exists("nowhere"));
        if (folder.exists("elsewhere.jsonl")) {
            EXPECT_EQ(folder.read("elsewhere.jsonl"), "not the sweep's\n");
        }
    }
}

}  // namespace
}  // namespace velmora::sweep
