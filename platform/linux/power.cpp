// Keeping Linux awake while an operation runs: systemd-inhibit holds a block on sleep and on
// idling for as long as the command it runs goes on. The command is `cat` reading a pipe that only
// this program holds open, so the block ends when the operation releases it and, should the
// program end first in any way, with the program. Without systemd-inhibit (or without logind
// behind it) nothing is held, and nothing else is tried.
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

extern char **environ;

static std::mutex inhibitorGuard;
static pid_t inhibitor = 0;
static int inhibitorInput = -1;

void holdSystemAwake() {
    std::lock_guard<std::mutex> hold(inhibitorGuard);
    if (inhibitor != 0)
        return;
    // Close-on-exec, so that no tool started meanwhile holds the pipe (and with it the block).
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char *const arguments[] = {const_cast<char *>("systemd-inhibit"),
                               const_cast<char *>("--what=sleep:idle"),
                               const_cast<char *>("--who=Quillmere"),
                               const_cast<char *>("--why=Working on the cabinet"),
                               const_cast<char *>("--mode=block"),
                               const_cast<char *>("cat"),
                               nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    if (failed != 0) {
        close(pipeEnds[1]);
        return;
    }
    inhibitor = pid;
    inhibitorInput = pipeEnds[1];
}

void releaseSystemAwake() {
    std::lock_guard<std::mutex> hold(inhibitorGuard);
    if (inhibitor == 0)
        return;
    close(inhibitorInput); // cat reads the end of its input, and systemd-inhibit ends with it
    // A systemd-inhibit stuck on the system bus is not waited for long.
    int waited = 0;
    while (waitpid(inhibitor, nullptr, WNOHANG) == 0) {
        if (waited++ == 100) {
            kill(inhibitor, SIGKILL);
            waitpid(inhibitor, nullptr, 0);
            break;
        }
        usleep(20000);
    }
    inhibitor = 0;
    inhibitorInput = -1;
}
