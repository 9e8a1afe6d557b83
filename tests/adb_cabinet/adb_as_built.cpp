// Stands in the work folder as the program's tool and runs Debian's adb (REAL_ADB) so that it
// prints as another build does: QUILLMERE_ADB_AS names the build ("windows" or "current"). adb
// runs as "adb.exe", the name its logger tags trace lines with, with this program's arguments,
// environment and input; its standard output and error come through one pipe, are rewritten, and
// go out on this program's standard output. Its exit code is this program's.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/adb_cabinet/adb_as_built_output.h"

extern char **environ;

namespace {

// False once the reader has gone: nothing more can be passed on.
bool writeAll(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

// adb's exit code, or a shell's 128 + signal for an adb that a signal ended.
int exitCodeOf(pid_t adb) {
    int status = 0;
    while (waitpid(adb, &status, 0) < 0)
        if (errno != EINTR)
            return 127;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}

// Whether adb has ended, without reaping it.
bool hasEnded(pid_t adb) {
    siginfo_t info;
    info.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(adb), &info, WEXITED | WNOHANG | WNOWAIT) < 0 ||
           info.si_pid != 0;
}

} // namespace

int main(int argc, char **argv) {
    // A reader that has gone shows as a failed write here; adb itself keeps the default, so
    // that it meets the closed pipe as it would without this program between.
    signal(SIGPIPE, SIG_IGN);
    AdbOutputRewriter rewriter(adbBuildNamed(getenv("QUILLMERE_ADB_AS")));

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return 127;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    // adb stays in this program's process group, so that ending the group at the caller's time
    // limit ends both.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char *> arguments = {const_cast<char *>("adb.exe")};
    for (int i = 1; i < argc; i++)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    pid_t adb = 0;
    const int failed =
        posix_spawn(&adb, REAL_ADB, &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed != 0) {
        fprintf(stderr, "cannot run %s: %s\n", REAL_ADB, strerror(failed));
        return 127;
    }

    // The server adb starts holds the pipe until it has moved its output to its log; adb's end,
    // not the pipe's, is what ends the reading, so that this program never outlives adb for it.
    const int adbEnded = static_cast<int>(syscall(SYS_pidfd_open, adb, 0));
    bool passing = true;
    char buffer[65536];
    for (;;) {
        pollfd ready[2] = {{ends[0], POLLIN, 0}, {adbEnded, POLLIN, 0}};
        // Without a process descriptor (an old kernel), adb's end is looked at every 20 ms.
        const int waiting = poll(ready, adbEnded >= 0 ? 2 : 1, adbEnded >= 0 ? -1 : 20);
        if (waiting < 0 && errno == EINTR)
            continue;
        if (waiting < 0)
            break;
        if (ready[0].revents != 0) {
            const ssize_t count = read(ends[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break; // every holder of the pipe has closed it
            passing = writeAll(rewriter.take(buffer, static_cast<size_t>(count)));
            if (!passing)
                break;
            continue;
        }
        if (adbEnded >= 0 ? ready[1].revents != 0 : hasEnded(adb)) {
            // Everything adb wrote is in the pipe by now; what it holds is read, no more.
            fcntl(ends[0], F_SETFL, O_NONBLOCK);
            ssize_t count;
            while (passing && (count = read(ends[0], buffer, sizeof buffer)) > 0)
                passing = writeAll(rewriter.take(buffer, static_cast<size_t>(count)));
            break;
        }
    }
    if (passing)
        writeAll(rewriter.finish());
    // A reader that has gone leaves adb to meet the closed pipe on its next write.
    close(ends[0]);
    if (adbEnded >= 0)
        close(adbEnded);
    return exitCodeOf(adb);
}
