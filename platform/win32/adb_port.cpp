// adb's server port: one exchange with whatever listens there, and the name of the program that
// holds it, from the system's table of listening sockets.
#include <winsock2.h>
// after winsock2.h, which they need
#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "platform/platform.h"

namespace {

// The process that listens on the IPv4 port (adb's server listens on 127.0.0.1). False when
// nothing listens there; the id is 0 where the system does not tell it (Wine).
bool listener(uint16_t port, DWORD *processId) {
    std::vector<unsigned char> table(16384);
    for (int attempt = 0; attempt < 4; attempt++) {
        DWORD size = static_cast<DWORD>(table.size());
        const DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET,
                                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            table.resize(size + 4096); // sockets may have been added in between
            continue;
        }
        if (result != NO_ERROR)
            return false;
        const auto *rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(table.data());
        for (DWORD i = 0; i < rows->dwNumEntries; i++) {
            const MIB_TCPROW_OWNER_PID &row = rows->table[i];
            if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
                *processId = row.dwOwningPid;
                return true;
            }
        }
        return false;
    }
    return false;
}

// Sockets need the library started once per process; it is never stopped.
bool socketsStarted() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Waits for the socket to be writable (connected) or readable until the deadline.
bool waitFor(SOCKET socketHandle, bool forWriting, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline)
        return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socketHandle, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(socketHandle, &failed);
    const ULONGLONG left = deadline - now;
    timeval limit = {static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    const int count =
        select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, &failed, &limit);
    return count > 0 && FD_ISSET(socketHandle, &set);
}

} // namespace

int32_t loopbackExchange(uint16_t port, const char *request, size_t length, char *reply,
                         size_t capacity, uint32_t waitMs) {
    // The table first: Windows retries a refused loopback connection for about two seconds.
    DWORD processId = 0;
    if (!listener(port, &processId))
        return loopbackNobodyListens;
    if (!socketsStarted())
        return loopbackFailed;
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    SOCKET socketHandle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socketHandle == INVALID_SOCKET)
        return loopbackFailed;
    u_long nonBlocking = 1;
    ioctlsocket(socketHandle, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int32_t result = loopbackFailed;
    const bool connecting =
        connect(socketHandle, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
        WSAGetLastError() == WSAEWOULDBLOCK;
    if (connecting && waitFor(socketHandle, true, deadline)) {
        size_t sent = 0;
        while (sent < length && waitFor(socketHandle, true, deadline)) {
            const int count =
                send(socketHandle, request + sent, static_cast<int>(length - sent), 0);
            if (count == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
                continue;
            if (count <= 0)
                break;
            sent += static_cast<size_t>(count);
        }
        if (sent == length) {
            size_t received = 0;
            while (received < capacity && waitFor(socketHandle, false, deadline)) {
                const int count =
                    recv(socketHandle, reply + received, static_cast<int>(capacity - received), 0);
                if (count == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
                    continue;
                if (count <= 0)
                    break; // closed, or failed
                received += static_cast<size_t>(count);
            }
            result = static_cast<int32_t>(received);
        }
    }
    closesocket(socketHandle);
    return result;
}

bool portListenerName(uint16_t port, char *name, size_t size) {
    DWORD processId = 0;
    if (size == 0 || !listener(port, &processId) || processId == 0)
        return false;
    // A protected process may refuse even this much: its id is known, its name is not.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return false;
    wchar_t path[4096];
    DWORD length = sizeof path / sizeof path[0];
    const bool found = QueryFullProcessImageNameW(process, 0, path, &length) != 0;
    CloseHandle(process);
    if (!found)
        return false;
    const wchar_t *fileName = wcsrchr(path, L'\\');
    fileName = fileName != nullptr ? fileName + 1 : path;
    char ansi[1024];
    if (fileName[0] == L'\0' ||
        WideCharToMultiByte(CP_ACP, 0, fileName, -1, ansi, sizeof ansi, nullptr, nullptr) <= 0)
        return false;
    snprintf(name, size, "%s", ansi);
    return true;
}
