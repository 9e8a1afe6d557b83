/*
 * Runs the real adb against an emulated cabinet for tests. EmulatedCabinet starts a Python fixture
 * as a child process and learns everything through files in its state folder: the port it listens
 * on, control.json for orders, and received packages, intake.log, packages.json and services.log
 * for what it saw. hostAdb and hostAdbWith run Debian's adb through a shell with popen.
 * RealAdbTest::SetUp gives each test its own HOME, adb server port and environment mark before the
 * fixture starts. TearDown kills the server, stops every device, then uses the mark in /proc to
 * find, wait for and kill any process still alive.
 */
#include "tests/adb_cabinet/real_adb.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/clock.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/test_environment.h"

namespace {

// Sleeps on the real clock, so the fixture and adb waits here do not follow whatever clock a test
// has installed.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The action still waiting for the hooked clock's first sleep; empty once it has run.
std::function<void()> atTheFirstWait;
uint32_t hookedTick() { return VirtualClock::now.load(); }
// Advances virtual time without sleeping. The action is copied and cleared before it runs, so a
// sleep made inside it, or any later sleep, cannot run it again.
void hookedSleep(uint32_t ms) {
    VirtualClock::now += ms;
    if (atTheFirstWait) {
        const std::function<void()> act = atTheFirstWait;
        atTheFirstWait = nullptr;
        act();
    }
}

} // namespace

// Virtual time carries on from whatever VirtualClock::now already holds.
void actAtTheFirstWait(std::function<void()> act) {
    atTheFirstWait = std::move(act);
    replaceClock({hookedTick, hookedSleep});
}

// Port 0 lets the kernel pick a free loopback port; the socket is closed again, so the port is
// only free for now. Returns 0 when bind or getsockname fails.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

bool EmulatedCabinet::start(const std::string &stateFolder, const std::string &hostKey,
                            std::string &error, const std::string &device) {
    folder = stateFolder;
    const pid_t child = fork();
    if (child < 0) {
        error = "fork failed";
        return false;
    }
    // In the child, stderr goes to fixture.log, so start can quote it on failure. The exit code is
    // 126 when the redirect fails and 127 when python3 cannot be run.
    if (child == 0) {
        const std::string log = joinPath(folder, "fixture.log");
        if (freopen(log.c_str(), "w", stderr) == nullptr)
            _exit(126);
        execlp("python3", "python3", ADB_CABINET_SCRIPT, "--state", folder.c_str(), "--host-key",
               hostKey.c_str(), "--device", device.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    pid = child;
    // Python's start-up takes a moment on a busy machine: wait for the port, up to 30 s.
    const std::string portFile = joinPath(folder, "port");
    // 600 tries of 50 ms give the 30 s. The port counts only once its line ends in a newline, so a
    // number still being written is never read.
    for (int i = 0; i < 600; i++) {
        const std::string text = readFile(portFile);
        if (!text.empty() && text.back() == '\n') {
            listeningPort = atoi(text.c_str());
            return true;
        }
        int status = 0;
        // WNOHANG notices a fixture that has already died without blocking; the pid is reaped
        // here, so stop does nothing afterwards.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            error = "the fixture ended at start: " + readFile(joinPath(folder, "fixture.log"));
            return false;
        }
        pause(50);
    }
    error = "the fixture did not listen within 30 s";
    return false;
}

void EmulatedCabinet::stop() {
    if (pid <= 0)
        return;
    // Retrying on EINTR makes sure the child is reaped; the pid of -1 turns a second call into a
    // no-op.
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

void EmulatedCabinet::control(const std::string &json) const {
    const std::string path = joinPath(folder, "control.json");
    // Writing beside the file and renaming it means the fixture reads either the old control or
    // the new one, never half of one.
    writeFile(path + ".new", json);
    rename((path + ".new").c_str(), path.c_str());
}

std::string EmulatedCabinet::controlText() const {
    return readFile(joinPath(folder, "control.json"));
}

// Counts install-1.apk, install-2.apk and so on until one is missing, so a gap ends the count.
int EmulatedCabinet::packagesReceived() const {
    int count = 0;
    while (pathExists(
        joinPath(joinPath(folder, "received"), "install-" + std::to_string(count + 1) + ".apk")))
        count++;
    return count;
}

long long EmulatedCabinet::takenIn() const {
    // intake.log: "SECONDS TOTAL" a line; the last line holds the total so far.
    const std::string text = readFile(joinPath(folder, "intake.log"));
    // Example: "1 5000\n2 9000\n" puts end on the final '0', the last blank before it precedes
    // "9000", and 9000 is returned. An empty file, or one without a blank, gives 0.
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos)
        return 0;
    const size_t blank = text.rfind(' ', end);
    return blank == std::string::npos ? 0 : atoll(text.c_str() + blank + 1);
}

std::string EmulatedCabinet::receivedPackage(int number) const {
    return readFile(
        joinPath(joinPath(folder, "received"), "install-" + std::to_string(number) + ".apk"));
}

std::string EmulatedCabinet::sdcard() const { return joinPath(joinPath(folder, "root"), "sdcard"); }

// A text search, not a JSON parse: for "com.arcade": "data" the key ends just before data, and the
// value runs to the next quote. Returns "" when the package is not listed.
std::string EmulatedCabinet::packagePlace(const std::string &package) const {
    const std::string text = readFile(joinPath(folder, "packages.json"));
    const std::string key = "\"" + package + "\": \"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + key.size();
    return text.substr(begin, text.find('"', begin) - begin);
}

std::string EmulatedCabinet::services() const { return readFile(joinPath(folder, "services.log")); }

std::string hostAdb(const std::string &arguments) { return hostAdbWith("", arguments); }

std::string commandOutput(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string out;
    char buffer[4096];
    size_t count;
    // Reads until EOF, so the whole output is taken, not just one buffer's worth.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, count);
    pclose(pipe);
    return out;
}

// Backslashes every regex metacharacter, so "a.b" becomes "a\.b" and matches only itself.
std::string regexLiteral(const std::string &text) {
    static const std::string special = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string hostAdbWith(const std::string &environment, const std::string &arguments) {
    // Words placed before the command set variables for that command alone. 2>&1 merges stderr
    // into the returned text, and /dev/null on stdin keeps adb from waiting for input.
    return commandOutput(environment + " " + std::string(REAL_ADB) + " " + arguments +
                         " 2>&1 </dev/null");
}

// The checks run in order, and the first one that fails gives the reason.
bool realAdbRuns(std::string &why) {
    if (access(REAL_ADB, X_OK) != 0) {
        why = std::string(REAL_ADB) + " is not there (Debian's package adb installs it)";
        return false;
    }
    if (hostAdb("version").find("Android Debug Bridge") == std::string::npos) {
        why = std::string(REAL_ADB) + " does not run here";
        return false;
    }
    if (system("python3 -c 'import selectors' >/dev/null 2>&1") != 0) {
        why = "python3 is missing; the emulated cabinet needs it";
        return false;
    }
    return true;
}

std::string processMark() {
    // Computed once, so every call in a run returns the same mark; the pid keeps runs happening at
    // the same time apart.
    static const std::string mark = "quillmere-adb-tests-" + std::to_string(getpid());
    return mark;
}

std::vector<int> markedProcesses() {
    const std::string wanted = "QUILLMERE_ADB_TEST_MARK=" + processMark();
    std::vector<int> found;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    // Only entries with a numeric name are processes. The test's own pid is skipped because SetUp
    // put the mark in its environment too.
    while (dirent *entry = readdir(proc)) {
        const int id = atoi(entry->d_name);
        if (id <= 0 || id == getpid())
            continue;
        const std::string environment =
            readFile("/proc/" + std::string(entry->d_name) + "/environ");
        size_t begin = 0;
        // environ holds NUL-separated NAME=VALUE entries; only an exact match counts. An environ
        // that cannot be read comes back empty and never matches.
        while (begin < environment.size()) {
            const size_t end = environment.find('\0', begin);
            const std::string entryText = environment.substr(begin, end - begin);
            if (entryText == wanted) {
                found.push_back(id);
                break;
            }
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
    }
    closedir(proc);
    return found;
}

void RealAdbTest::SetUp() {
    CabinetTest::SetUp();
    std::string why;
    if (!realAdbRuns(why))
        GTEST_SKIP() << "the real adb cannot run here: " << why;
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A HOME of its own puts adb's key under home/.android, where the fixture is told to find it.
    home = scratchFolder("home-" + name);
    setEnvironment("HOME", home.c_str());
    setEnvironment("ADB_VENDOR_KEYS", nullptr);
    setEnvironment("ANDROID_SDK_HOME", nullptr);
    setEnvironment("ADB_SERVER_SOCKET", nullptr);
    setEnvironment("ANDROID_SERIAL", nullptr);
    // Set before any adb or fixture starts, so every child inherits it and markedProcesses can
    // find it.
    setEnvironment("QUILLMERE_ADB_TEST_MARK", processMark().c_str());
    setEnvironment("QUILLMERE_ADB_AS", nullptr); // the program's own adb, until a test says else
    // A fresh server port per test keeps a server left by one test out of the next.
    const std::string port = std::to_string(freePort());
    setEnvironment("ANDROID_ADB_SERVER_PORT", port.c_str());
    discs.remove();
    std::string error;
    ASSERT_TRUE(fixture.start(scratchFolder("cabinet-" + name),
                              joinPath(joinPath(home, ".android"), "adbkey.pub"), error))
        << error;
}

void RealAdbTest::TearDown() {
    // A skipped test never started adb or the fixture, so there is nothing to stop.
    if (!IsSkipped()) {
        // A test may have played the user's own ANDROID_SERIAL; kill-server does not read it.
        setEnvironment("ANDROID_SERIAL", nullptr);
        hostAdb("kill-server");
        fixture.stop();
        phone.stop();
        secondCabinet.stop();
        discs.remove();
        // The server ends once it has answered kill-server: give it up to 10 s to go.
        std::vector<int> left = markedProcesses();
        // 200 checks of 50 ms give the 10 s.
        for (int i = 0; i < 200 && !left.empty(); i++) {
            pause(50);
            left = markedProcesses();
        }
        EXPECT_TRUE(left.empty()) << "processes left behind: " << left.size() << ", first "
                                  << (left.empty() ? 0 : left.front());
        // Killed after the failure is recorded, so the next test starts without them.
        for (int id : left)
            kill(id, SIGKILL);
    }
    setEnvironment("QUILLMERE_ADB_AS", nullptr);
    CabinetTest::TearDown();
}

bool RealAdbTest::startPhone() { return startDevice(phone, "phone"); }

bool RealAdbTest::startDevice(EmulatedCabinet &device, const std::string &kind) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Gives folders such as "phone-Name" or "cabinet-second-Name", apart from SetUp's
    // "cabinet-Name".
    const std::string folder = kind + (&device == &phone ? "-" : "-second-") + name;
    std::string error;
    if (device.start(scratchFolder(folder), joinPath(joinPath(home, ".android"), "adbkey.pub"),
                     error, kind))
        return true;
    ADD_FAILURE() << "the " << kind << " did not start: " << error;
    return false;
}

void RealAdbTest::plugIn() const { plugIn(fixture); }

void RealAdbTest::plugIn(const EmulatedCabinet &device) const {
    hostAdb("connect " + device.serial());
}

void RealAdbTest::unplug() const { unplug(fixture); }

void RealAdbTest::unplug(const EmulatedCabinet &device) const {
    hostAdb("disconnect " + device.serial());
}

void RealAdbTest::plugInReady() {
    plugIn();
    ASSERT_TRUE(waitForState("device")) << hostAdb("devices");
}

bool RealAdbTest::waitForState(const std::string &state) const {
    return waitForState(fixture, state);
}

bool RealAdbTest::waitForState(const EmulatedCabinet &device, const std::string &state) const {
    // Matching the whole tab-separated line keeps "device" from also matching another serial's
    // line.
    const std::string line = device.serial() + "\t" + state + "\n";
    // 300 tries, 100 ms apart, plus each adb run's own time.
    for (int i = 0; i < 300; i++) {
        if (hostAdb("devices").find(line) != std::string::npos)
            return true;
        pause(100);
    }
    return false;
}
