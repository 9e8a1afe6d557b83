// adb's server port: one exchange with whatever listens there, and the name of the program that
// holds it, found through /proc.
#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// Monotonic time, so changes to the wall clock neither shorten nor stretch a deadline.
uint64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// Waits for `events` on the socket until the deadline: true when they came.
bool waitFor(int socketFd, short events, uint64_t deadline) {
    for (;;) {
        const uint64_t now = nowMs();
        if (now >= deadline)
            return false;
        pollfd ready{socketFd, events, 0};
        // poll is given only what is left of the deadline; an interrupted wait is retried with the
        // time recomputed.
        const int count = poll(&ready, 1, static_cast<int>(deadline - now));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the time ran out; an error or hang-up on the socket also counts as ready, and
        // the following send or recv then reports it.
        return count > 0;
    }
}

} // namespace

int32_t loopbackExchange(uint16_t port, const char *request, size_t length, char *reply,
                         size_t capacity, uint32_t waitMs) {
    // One deadline covers connecting, sending and receiving together, so a slow connect leaves
    // less time for the reply.
    const uint64_t deadline = nowMs() + waitMs;
    const int socketFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketFd < 0)
        return loopbackFailed;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int32_t result = loopbackFailed;
    if (connect(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A refusal reported by connect itself means no listener; otherwise a connection in
        // progress is awaited and its outcome read from SO_ERROR.
        if (errno == ECONNREFUSED) {
            close(socketFd);
            return loopbackNobodyListens;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || !waitFor(socketFd, POLLOUT, deadline) ||
            getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            close(socketFd);
            // error stays 0 unless getsockopt filled it in, so a timeout is reported as
            // loopbackFailed, not as nobody listening.
            return error == ECONNREFUSED ? loopbackNobodyListens : loopbackFailed;
        }
    }
    size_t sent = 0;
    while (sent < length && waitFor(socketFd, POLLOUT, deadline)) {
        const ssize_t count = send(socketFd, request + sent, length - sent, MSG_NOSIGNAL);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            break;
        sent += static_cast<size_t>(count);
    }
    // A request not wholly sent leaves result as loopbackFailed.
    if (sent == length) {
        size_t received = 0;
        // Reading stops when the peer closes, the buffer is full or the deadline passes; no NUL is
        // added to the reply.
        while (received < capacity && waitFor(socketFd, POLLIN, deadline)) {
            const ssize_t count = recv(socketFd, reply + received, capacity - received, 0);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0)
                break; // closed, or failed
            received += static_cast<size_t>(count);
        }
        // Whatever arrived counts, even when the deadline cut the reply short.
        result = static_cast<int32_t>(received);
    }
    close(socketFd);
    return result;
}

namespace {

// The inode of the socket that listens on the port, from one of /proc/net/tcp and tcp6:
// "sl local_address rem_address st ... uid timeout inode", addresses as HEX:PORT, state 0A.
bool listeningInode(const char *table, uint16_t port, unsigned long *inode) {
    FILE *file = fopen(table, "re");
    if (file == nullptr)
        return false;
    char line[512];
    bool found = false;
    fgets(line, sizeof line, file); // the heading
    while (!found && fgets(line, sizeof line, file) != nullptr) {
        char local[64];
        char remote[64];
        unsigned state = 0;
        unsigned long node = 0;
        // Only the slot, addresses, state and inode are kept; the queue, timer and retransmit
        // columns, the uid and the timeout are skipped.
        if (sscanf(line, " %*d: %63s %63s %x %*s %*s %*s %*u %*d %lu", local, remote, &state,
                   &node) != 4)
            continue;
        const char *colon = strrchr(local, ':');
        if (colon == nullptr || state != 0x0A || node == 0)
            continue;
        // The port is the hexadecimal number after the last colon: "0100007F:13AD" gives 0x13AD,
        // which is 5037.
        if (strtoul(colon + 1, nullptr, 16) == port) {
            *inode = node;
            found = true;
        }
    }
    fclose(file);
    return found;
}

// Whether the process `pid` (a folder name of /proc) holds the socket among its open files.
bool holdsSocket(const char *pid, const char *socketName) {
    char folder[64];
    snprintf(folder, sizeof folder, "/proc/%s/fd", pid);
    DIR *files = opendir(folder);
    if (files == nullptr)
        return false; // gone, or another user's
    bool holds = false;
    while (const dirent *entry = readdir(files)) {
        if (entry->d_name[0] == '.')
            continue;
        char link[128];
        snprintf(link, sizeof link, "%s/%s", folder, entry->d_name);
        char target[64];
        // Each entry under fd is a link, and a socket's link reads as "socket:[INODE]"; readlink
        // adds no NUL, so one byte is kept free for it.
        const ssize_t count = readlink(link, target, sizeof target - 1);
        if (count <= 0)
            continue;
        target[count] = '\0';
        if (strcmp(target, socketName) == 0) {
            holds = true;
            break;
        }
    }
    closedir(files);
    return holds;
}

} // namespace

bool portListenerName(uint16_t port, char *name, size_t size) {
    unsigned long inode = 0;
    // The IPv4 table is searched first, and tcp6 only when it holds no listener on the port.
    if (size == 0 || (!listeningInode("/proc/net/tcp", port, &inode) &&
                      !listeningInode("/proc/net/tcp6", port, &inode)))
        return false;
    char socketName[64];
    snprintf(socketName, sizeof socketName, "socket:[%lu]", inode);
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return false;
    bool named = false;
    while (const dirent *entry = readdir(processes)) {
        // Only names starting with a digit from 1 to 9 are process ids; others such as "self" or
        // "net" are skipped.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' ||
            !holdsSocket(entry->d_name, socketName))
            continue;
        // The program's name as the system keeps it for the process (its file name, cut to 15
        // bytes).
        char path[64];
        snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
        FILE *comm = fopen(path, "re");
        if (comm != nullptr) {
            // fgets reads at most size - 1 bytes and ends them with a NUL, so a short buffer cuts
            // the name.
            named = fgets(name, static_cast<int>(size), comm) != nullptr;
            fclose(comm);
            name[strcspn(name, "\n")] = '\0';
            named = named && name[0] != '\0';
        }
        // The search ends at the first holder, named or not, so an unreadable comm gives false.
        break;
    }
    closedir(processes);
    return named;
}
