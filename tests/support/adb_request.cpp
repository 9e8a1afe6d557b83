/*
 * Reads one adb client request from a socket, waiting with select on Windows and poll elsewhere,
 * so a client that goes quiet ends the read after 2 s instead of blocking the reader.
 */
#include "tests/support/adb_request.h"

#include <cstdlib>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

bool socketReadable(intptr_t s, int ms) {
#ifdef _WIN32
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(s), &set);
    // The wait is split into seconds and microseconds: 2500 ms gives {2, 500000}.
    timeval limit = {ms / 1000, (ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &limit) > 0;
#else
    pollfd ready{static_cast<int>(s), POLLIN, 0};
    return poll(&ready, 1, ms) > 0;
#endif
}

std::string readAdbRequest(intptr_t s) {
    std::string bytes;
    char buffer[256];
    while (socketReadable(s, 2000)) {
        const int count = static_cast<int>(recv(s, buffer, sizeof buffer, 0));
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
        if (bytes.size() >= 4) {
            // "000c" parses as 12, so the request is complete once 16 bytes have arrived; any
            // bytes after it are dropped.
            const size_t length = strtoul(bytes.substr(0, 4).c_str(), nullptr, 16);
            if (bytes.size() >= 4 + length)
                return bytes.substr(4, length);
        }
    }
    return "";
}
