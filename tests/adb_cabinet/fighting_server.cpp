// Another program's older adb, as a phone suite carries it: its server listens on adb's port and
// answers "host:version" with its own version; ended by a newer client ("host:kill"), it takes
// the port back a moment later, ending whatever server holds it then, as the suite's own client
// does each time it runs.
//
// fighting_server PORT VERSION LOG [LIFETIME_MS]: writes "took", "ended", "ended-theirs" lines to
// LOG; ends at SIGTERM or after LIFETIME_MS (60 s by default).
#include "tests/support/adb_request.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

volatile sig_atomic_t stopping = 0;
const char *logPath = nullptr;

void note(const char *line) {
    if (FILE *log = fopen(logPath, "a")) {
        fprintf(log, "%s\n", line);
        fclose(log);
    }
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// Asks the server on the port, as a client would; its reply, or "" when none.
std::string ask(int port, const char *request) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    std::string reply;
    if (connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        char framed[64];
        const int length = snprintf(framed, sizeof framed, "%04zx%s", strlen(request), request);
        if (write(s, framed, static_cast<size_t>(length)) == length) {
            char buffer[64];
            while (socketReadable(s, 2000)) {
                const ssize_t count = read(s, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(count));
            }
        }
    }
    close(s);
    return reply;
}

// Listens on the port, ending the server there first when it is of another version.
int takePort(int port, int version) {
    char mine[16];
    snprintf(mine, sizeof mine, "OKAY0004%04x", version);
    while (!stopping) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(port);
        if (bind(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            listen(s, 16) == 0) {
            note("took");
            return s;
        }
        close(s);
        const std::string theirs = ask(port, "host:version");
        if (!theirs.empty() && theirs != mine) {
            ask(port, "host:kill");
            note("ended-theirs");
        }
        pause(100);
    }
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4)
        return 2;
    const int port = atoi(argv[1]);
    const int version = atoi(argv[2]);
    logPath = argv[3];
    const long lifetimeMs = argc > 4 ? atol(argv[4]) : 60000;
    signal(SIGTERM, [](int) { stopping = 1; });
    signal(SIGPIPE, SIG_IGN);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs);
    int listener = takePort(port, version);
    while (!stopping && listener >= 0 && std::chrono::steady_clock::now() < end) {
        if (!socketReadable(listener, 100))
            continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const std::string request = readAdbRequest(client);
        if (request == "host:version") {
            char reply[16];
            const int length = snprintf(reply, sizeof reply, "OKAY0004%04x", version);
            if (write(client, reply, static_cast<size_t>(length)) != length)
                note("short write");
        } else if (request == "host:kill") {
            if (write(client, "OKAY", 4) != 4)
                note("short write");
            close(client);
            close(listener);
            note("ended");
            // The suite's client notices at its next run, a moment later.
            pause(1000);
            listener = takePort(port, version);
            continue;
        } else {
            const char refusal[] = "FAIL000bunsupported";
            if (write(client, refusal, sizeof refusal - 1) < 0)
                note("short write");
        }
        close(client);
    }
    if (listener >= 0)
        close(listener);
    return 0;
}
