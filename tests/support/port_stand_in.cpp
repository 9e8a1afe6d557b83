/*
 * Runs a loopback TCP listener on a background thread that plays another program's adb server.
 * start binds port 0 so the system picks a free port, records it, and launches serve, which checks
 * the listener every 50 ms until stop sets the flag. Each accepted connection carries one request:
 * a version question is answered or held without reply, a kill is acknowledged and closes the
 * listener, and anything else just closes the connection.
 */
#include "tests/support/port_stand_in.h"

#include "tests/support/adb_request.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <winsock2.h>
// after winsock2.h
#include <windows.h>
#include <ws2tcpip.h>
using SocketLength = int;
static void closeSocket(intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
static void closeSocket(intptr_t s) { close(static_cast<int>(s)); }
#endif

namespace {

void sendAll(intptr_t s, const std::string &bytes) {
    send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
}

} // namespace

bool PortStandIn::start(int version, bool answers) {
#ifdef _WIN32
    WSADATA data;
    // Winsock needs this before socket() can be used; it is called on each start.
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    serverVersion = version;
    answering = answers;
    stopping = false;
    const intptr_t s = static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    SocketLength length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        closeSocket(s);
        return false;
    }
    listener = s;
    listeningPort = ntohs(address.sin_port);
    thread = std::thread([this] { serve(); });
    return true;
}

void PortStandIn::serve() {
    // The 50 ms waits let the loop notice stopping within that time even when no client connects.
    while (!stopping.load()) {
        if (!socketReadable(listener, 50))
            continue;
        const intptr_t client = static_cast<intptr_t>(accept(listener, nullptr, nullptr));
        if (client < 0)
            continue;
        const std::string request = readAdbRequest(client);
        if (request == "host:version") {
            questions++;
            if (answering) {
                char reply[16];
                // OKAY, the length 0004 in hex, then the version as four hex digits: version 41
                // gives OKAY00040029.
                snprintf(reply, sizeof reply, "OKAY0004%04x", serverVersion);
                sendAll(client, reply);
            } else {
                // Holds the connection without a word, as a hung server does.
                while (!stopping.load() && socketReadable(client, 50) == false) {
                }
            }
        } else if (request == "host:kill") {
            killCount++;
            sendAll(client, "OKAY");
            closeSocket(client);
            closeSocket(listener);
            // The port is freed at once, and -1 keeps stop from closing the listener a second
            // time.
            listener = -1;
            return;
        }
        closeSocket(client);
    }
}

void PortStandIn::stop() {
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        closeSocket(listener);
    listener = -1;
}

const char *testProgramName() {
#ifdef _WIN32
    return "quillmere_tests.exe";
#else
    return "quillmere_tests";
#endif
}
