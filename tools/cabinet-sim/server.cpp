#include "server.h"

#include <chrono>
#include <random>
#include <thread>

#include "files.h"

namespace {

struct ServerFile {
    bool present = false;
    bool valid = false;
    long long expiry = 0;
    std::string token;
    long long pid = 0; // 0 until the server has said who it is
};

// STATE/server: "EXPIRY_MS TOKEN PID", the id once the server runs; a test may write the expiry
// alone, or with a token.
ServerFile readServerFile(const fs::path &dir) {
    ServerFile sf;
    std::string text;
    if (!readFile(dir / "server", text))
        return sf;
    sf.present = true;
    std::string t = trim(text);
    size_t space = t.find_first_of(" \t\r\n");
    sf.valid = parseNumber(t.substr(0, space), sf.expiry);
    if (space == std::string::npos)
        return sf;
    const std::string rest = trim(t.substr(space));
    space = rest.find_first_of(" \t\r\n");
    sf.token = rest.substr(0, space);
    if (space != std::string::npos && !parseNumber(trim(rest.substr(space)), sf.pid))
        sf.pid = 0;
    return sf;
}

void writeServerFile(const fs::path &dir, long long expiry, const std::string &token,
                     long long pid) {
    writeFile(dir / "server", std::to_string(expiry) + " " + token +
                                  (pid > 0 ? " " + std::to_string(pid) : std::string()) + "\n");
}

std::string newToken() {
    std::random_device rd;
    return std::to_string(nowMs()) + "-" + std::to_string(rd());
}

} // namespace

void announceServerStart() {
    writeErr("* daemon not running; starting now at tcp:5037\n* daemon started successfully\n");
}

bool ensureServer(const State &st) {
    const long long now = nowMs();
    const long long expiry =
        now + readNumberFile(st.dir / "server-lifetime-ms", st.demo ? 120000 : 10000);
    ServerFile sf = readServerFile(st.dir);
    // A server that was ended from outside is not running, whatever its file says: adb finds
    // nobody at the port and starts one.
    if (sf.valid && sf.expiry > now &&
        (sf.pid == 0 || processRuns(static_cast<unsigned long>(sf.pid)))) {
        writeServerFile(st.dir, expiry, sf.token, sf.pid);
        return false;
    }
    if (st.demo)
        resetDemo(st);
    std::string token = newToken();
    writeServerFile(st.dir, expiry, token, 0);
    spawnServer(st.dir, token);
    return true;
}

bool keepServer(const State &st, std::string &token) {
    const ServerFile sf = readServerFile(st.dir);
    const long long now = nowMs();
    if (!sf.valid || sf.expiry <= now ||
        (sf.pid != 0 && !processRuns(static_cast<unsigned long>(sf.pid))))
        return false;
    if (token.empty())
        token = sf.token;
    if (sf.token != token)
        return false;
    const long long lifetime =
        readNumberFile(st.dir / "server-lifetime-ms", st.demo ? 120000 : 10000);
    // Renewed only when half of it has passed, so that the file is seldom rewritten.
    if (sf.expiry - now < lifetime / 2)
        writeServerFile(st.dir, now + lifetime, sf.token, sf.pid);
    return true;
}

void killServer(const State &st) {
    std::error_code ec;
    fs::remove(st.dir / "server", ec);
}

int runServer(const std::string &stateArg, std::string token) {
    const fs::path dir = toPath(stateArg);
    recordProcess(dir, "server");
    // Started by hand without a token: serve whichever server file is there now.
    if (token.empty())
        token = readServerFile(dir).token;
    if (!lockState(dir))
        return 0;
    const ServerFile started = readServerFile(dir);
    if (started.present && started.token == token)
        writeServerFile(dir, started.expiry, token, static_cast<long long>(processId()));
    unlockState(dir);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (folderGone(dir) || folderGone(dir / "server"))
            return 0;
        ServerFile sf = readServerFile(dir);
        if (sf.valid && sf.token == token && sf.expiry > nowMs())
            continue;
        // The file may be half rewritten: look again under the lock before giving up.
        if (!lockState(dir))
            return 0;
        sf = readServerFile(dir);
        bool mine = sf.present && sf.token == token;
        bool expired = !sf.valid || sf.expiry <= nowMs();
        if (mine && expired) {
            std::error_code ec;
            fs::remove(dir / "server", ec);
        }
        unlockState(dir);
        if (!mine || expired)
            return 0;
    }
}

int runHold(const std::string &msArg, const std::string &stateArg) {
    long long ms = 0;
    parseNumber(msArg, ms);
    recordProcess(toPath(stateArg), "hold");
    waitFor(toPath(stateArg), ms);
    return 0;
}
