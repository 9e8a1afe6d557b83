// Prints what the disc part of an install costs with Debian's real adb and the emulated cabinet
// taking bytes in at 40 MB/s, about what a cabinet takes over USB: the weighing of each folder
// against the cabinet's copies, the room check and the push --sync of every folder, for a 300 MB
// disc set on a cabinet that holds none of it, on one that holds all of it, and after a cable
// pulled at 60% of the copy (the copy that fails, then the retry); and a whole install again on a
// cabinet that holds the set and both packages. Where a display is set, the copy onto a cabinet
// that holds none of it also runs with the program's window shown and its main loop drawing (GL as
// the program draws, GL drawing every pass as before frames were paced, and the processor's
// frame), in turns with the same copy and no window.
//
// The program finds its discs folder beside its executable, so the benchmark first copies itself
// into a folder of its own and runs from there: the build's folders never get a discs folder.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "app/main_loop.h"
#include "cabinet/cabinet_room.h"
#include "cabinet/disc_plan.h"
#include "cabinet/operations.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "render/gl_api.h"
#include "render/render_resources.h"
#include "render/software_frame.h"
#include "window/window_shape.h"

namespace fs = std::filesystem;

namespace {

constexpr char placedVariable[] = "QUILLMERE_SYNC_BENCH_PLACED";
constexpr int folderCount = 3;
constexpr int filesPerFolder = 10;
constexpr uint64_t fileBytes = 10000000;
constexpr uint64_t setBytes = folderCount * filesPerFolder * fileBytes;
constexpr uint64_t pullAt = setBytes * 60 / 100;
constexpr char paced[] = "\"mode\": \"ready\", \"rate\": 40000000";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path &path, const std::string &text) {
    const fs::path fresh = path.string() + ".new";
    std::ofstream(fresh, std::ios::binary) << text;
    fs::rename(fresh, path);
}

// A loopback port nobody listens on just now: the benchmark's own adb server, beside any other.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

struct Cabinet {
    fs::path state;
    pid_t pid = -1;
    std::string serial;

    // A fresh emulated cabinet with `control`, connected and listed as a device.
    bool start(const fs::path &folder, const fs::path &hostKey, const std::string &control) {
        state = folder;
        fs::remove_all(state);
        fs::create_directories(state);
        writeAll(state / "control.json", control);
        pid = fork();
        if (pid == 0) {
            if (freopen((state / "fixture.log").c_str(), "w", stderr) == nullptr)
                _exit(126);
            execlp("python3", "python3", ADB_CABINET_SCRIPT, "--state", state.c_str(), "--host-key",
                   hostKey.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        std::string port;
        for (int i = 0; i < 300 && (port.empty() || port.back() != '\n'); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            port = readAll(state / "port");
        }
        if (port.empty())
            return false;
        serial = "127.0.0.1:" + std::to_string(atoi(port.c_str()));
        return plugIn();
    }
    // `adb connect` again, until the server lists it as a device.
    bool plugIn() const {
        char output[4096];
        runAdb(("disconnect " + serial).c_str(), output, sizeof output, 30000);
        runAdb(("connect " + serial).c_str(), output, sizeof output, 30000);
        for (int i = 0; i < 300; i++) {
            runAdb("devices", output, sizeof output, 15000);
            if (std::string(output).find(serial + "\tdevice") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void control(const std::string &json) const { writeAll(state / "control.json", json); }
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The push and install stream bytes it has taken in so far (intake.log's last line).
    long long takenIn() const {
        const std::string text = readAll(state / "intake.log");
        const size_t end = text.find_last_not_of('\n');
        const size_t blank = end == std::string::npos ? std::string::npos : text.rfind(' ', end);
        return blank == std::string::npos ? 0 : atoll(text.c_str() + blank + 1);
    }
    fs::path roms() const { return state / "root" / "sdcard" / "roms"; }
};

int32_t answerBox(void *, const char *, const char *, uint32_t) { return messageBoxChoseOk; }

// The disc part of an install: every folder weighed, the room checked, every folder pushed.
bool discPart(const std::string &serial) {
    static DiscsPlan plans;
    appState.operationStage = CopyingDiscs;
    return planDiscs(serial.c_str(), &plans) && discsFitTheCabinet(serial.c_str(), &plans) &&
           pushDiscs(serial.c_str(), &plans);
}

// Every disc file is on the cabinet with its size and time.
bool allArrived(const fs::path &discs, const fs::path &roms) {
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(discs)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path copy = roms / fs::relative(entry.path(), discs);
        struct stat here;
        struct stat there;
        if (stat(entry.path().c_str(), &here) != 0 || stat(copy.c_str(), &there) != 0 ||
            here.st_size != there.st_size || here.st_mtime != there.st_mtime)
            return false;
    }
    return true;
}

struct Figures {
    std::vector<double> seconds;
    std::vector<long long> bytes;
    void add(double s, long long b) {
        seconds.push_back(s);
        bytes.push_back(b);
    }
    double best() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double median() const {
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return (sorted[(n - 1) / 2] + sorted[n / 2]) / 2;
    }
    void print(const char *name) const {
        printf("  %-44s best %7.3f s, median %7.3f s (%zu runs), %9.3f MB taken in\n", name, best(),
               median(), seconds.size(), bytes.front() / 1e6);
    }
};

// The copy onto a cabinet that holds none of the set, run beside the program's main loop drawing
// the window (the UI thread's work, here), as an install runs beside it.
void copyBesideTheWindow(const Cabinet &cabinet, bool software, bool framesPaced, Figures *figures,
                         bool *arrived) {
    fs::remove_all(cabinet.roms());
    fs::create_directories(cabinet.roms());
    long long before = 0;
    bool copied = false;
    double seconds = 0;
    appState.appRunning.store(true);
    std::thread copy([&] {
        // The window has been shown a while when the owner presses INSTALL: its frames are paced
        // by their cost already.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        before = cabinet.takenIn();
        const auto start = std::chrono::steady_clock::now();
        copied = discPart(cabinet.serial);
        seconds = secondsSince(start);
        appState.appRunning.store(false);
    });
    runMainLoop(software, framesPaced);
    copy.join();
    figures->add(seconds, cabinet.takenIn() - before);
    *arrived = copied && *arrived;
}

// The same copy with no window; the window, if any, is not drawn meanwhile.
void copyWithoutWindow(const Cabinet &cabinet, Figures *figures, bool *arrived) {
    fs::remove_all(cabinet.roms());
    fs::create_directories(cabinet.roms());
    const long long before = cabinet.takenIn();
    const auto start = std::chrono::steady_clock::now();
    *arrived = discPart(cabinet.serial) && *arrived;
    figures->add(secondsSince(start), cabinet.takenIn() - before);
}

struct WindowFigures {
    Figures none, gl, glEveryPass, processor;
    bool shown = false;
    std::string renderer;
};

void copiesBesideTheWindow(const Cabinet &cabinet, WindowFigures *w, bool *arrived) {
    if (getenv("DISPLAY") == nullptr ||
        createMainWindow(appState.windowWidth, appState.windowHeight) != WindowCreation::Created)
        return;
    shapeWindowFromBackdrop();
    if (!createGlContext(appState.windowHandle.load()) || !glVersionAtLeast(3, 3) ||
        !initGraphics())
        return;
    w->shown = true;
    w->renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    renderResources.timerFrequency = performanceFrequency();
    renderResources.timerStart = performanceCounter();
    for (int round = 0; round < 3; round++) {
        copyWithoutWindow(cabinet, &w->none, arrived);
        copyBesideTheWindow(cabinet, false, true, &w->gl, arrived);
        copyWithoutWindow(cabinet, &w->none, arrived);
        copyBesideTheWindow(cabinet, false, false, &w->glEveryPass, arrived);
    }
    if (!windowWithoutGl() || !startSoftwareFrame())
        return;
    for (int round = 0; round < 3; round++) {
        copyWithoutWindow(cabinet, &w->none, arrived);
        copyBesideTheWindow(cabinet, true, true, &w->processor, arrived);
    }
    stopSoftwareFrame();
}

void printWindowFigures(const WindowFigures &w) {
    if (!w.shown) {
        printf("  (no display: the copies beside the window were left out)\n");
        return;
    }
    printf("  the same copy, in turns with the window shown (%s) and with none:\n",
           w.renderer.c_str());
    w.none.print("  no window:");
    const struct {
        const char *name;
        const Figures &figures;
    } shown[] = {{"  GL, paced:", w.gl},
                 {"  GL drawing every pass (as before):", w.glEveryPass},
                 {"  the processor's frame:", w.processor}};
    for (const auto &s : shown) {
        if (s.figures.seconds.empty())
            continue;
        s.figures.print(s.name);
        printf("  %-44s best %7.3f, median %7.3f\n",
               "    shown / no window:", s.figures.best() / w.none.best(),
               s.figures.median() / w.none.median());
    }
}

int placedMain(const fs::path &base) {
    const fs::path home = base / "home";
    const fs::path discs = base / "bin" / "discs";
    fs::create_directories(home / ".android");
    fs::create_directories(base / "temp");
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (base / "temp").c_str(), 1);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(freePort()).c_str(), 1);
    unsetenv("ANDROID_SERIAL");

    // 300 MB in three folders of ten files.
    const char *names[folderCount] = {"Puzzle", "Racing", "Shooter"};
    std::string block(fileBytes, '\0');
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (const char *name : names) {
        fs::create_directories(discs / name);
        for (int i = 0; i < filesPerFolder; i++)
            std::ofstream(discs / name / ("track" + std::to_string(i) + ".bin"), std::ios::binary)
                << block;
    }

    if (!prepareAdb()) {
        printf("the tool could not be unpacked\n");
        return 1;
    }
    char output[4096];
    runAdb("start-server", output, sizeof output, 30000); // makes the host's key
    const fs::path hostKey = home / ".android" / "adbkey.pub";
    bool arrived = true;

    Figures none, bare, all, repeat, failing, retry;
    Cabinet cabinet;
    if (!cabinet.start(base / "cabinet", hostKey, std::string("{") + paced + "}")) {
        printf("the emulated cabinet did not come up\n");
        return 1;
    }
    for (int round = 0; round < 3; round++) {
        // A cabinet that holds none of the set: every byte travels.
        fs::remove_all(cabinet.roms());
        fs::create_directories(cabinet.roms());
        long long before = cabinet.takenIn();
        auto start = std::chrono::steady_clock::now();
        arrived = discPart(cabinet.serial) && arrived;
        none.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = allArrived(discs, cabinet.roms()) && arrived;

        // For comparison: the same pushes alone, as a shell would run them.
        fs::remove_all(cabinet.roms());
        fs::create_directories(cabinet.roms());
        before = cabinet.takenIn();
        start = std::chrono::steady_clock::now();
        for (const char *name : names) {
            const std::string push =
                "push --sync \"" + (discs / name).string() + "\" /sdcard/roms/";
            arrived = runAdbOn(cabinet.serial.c_str(), push.c_str(), output, sizeof output,
                               600000) == 0 &&
                      arrived;
        }
        bare.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = allArrived(discs, cabinet.roms()) && arrived;

        // The same cabinet again: it holds all of it.
        before = cabinet.takenIn();
        start = std::chrono::steady_clock::now();
        arrived = discPart(cabinet.serial) && arrived;
        all.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = allArrived(discs, cabinet.roms()) && arrived;
    }
    WindowFigures beside;
    copiesBesideTheWindow(cabinet, &beside, &arrived);

    // A whole install, once to put both packages on, then again with nothing changed: the
    // unpacking, the wait, the questions, the room, the force-stops, the copy that sends nothing
    // and the home screen.
    replaceMessageBox(answerBox);
    appState.operationStage = Idle;
    arrived = beginOperation() && arrived;
    installWorker(nullptr);
    arrived = appState.operationStage.load() == Done && arrived;
    for (int round = 0; round < 3; round++) {
        const long long before = cabinet.takenIn();
        const auto start = std::chrono::steady_clock::now();
        arrived = beginOperation() && arrived;
        installWorker(nullptr);
        repeat.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = appState.operationStage.load() == Done && arrived;
    }
    // A finished install removes its work folder: the tool is unpacked again for what follows.
    arrived = prepareAdb() && arrived;
    cabinet.stop();

    for (int round = 0; round < 2; round++) {
        // The cable comes out once 60% of the set's bytes have arrived (a fresh cabinet counts
        // from nothing); Android 9's adbd removes the file it cut short.
        if (!cabinet.start(base / "cabinet-pulled", hostKey,
                           std::string("{") + paced +
                               ", \"drop_during_push\": " + std::to_string(pullAt) + "}")) {
            printf("the emulated cabinet did not come up\n");
            return 1;
        }
        long long before = cabinet.takenIn();
        auto start = std::chrono::steady_clock::now();
        const bool failed = !discPart(cabinet.serial);
        failing.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = failed && arrived;

        // Plugged in again, and the install retried.
        cabinet.control(std::string("{") + paced + "}");
        if (!cabinet.plugIn()) {
            printf("the emulated cabinet did not come back\n");
            return 1;
        }
        before = cabinet.takenIn();
        start = std::chrono::steady_clock::now();
        arrived = discPart(cabinet.serial) && arrived;
        retry.add(secondsSince(start), cabinet.takenIn() - before);
        arrived = allArrived(discs, cabinet.roms()) && arrived;
        cabinet.stop();
    }

    printf("disc part of an install (weighing, room, push --sync), 300 MB in %d folders of %d "
           "files, through Debian's adb at 40 MB/s%s\n",
           folderCount, filesPerFolder, arrived ? "" : " - A COPY WENT WRONG");
    none.print("cabinet holds none of it:");
    bare.print("  the same pushes alone, for comparison:");
    all.print("cabinet holds all of it:");
    printf("  %-44s best %7.4f, median %7.4f\n",
           "holds all / holds none:", all.best() / none.best(), all.median() / none.median());
    printf(
        "a whole install again with nothing changed (the 300 MB set, the emulator and a launcher "
        "of 168 MB on the cabinet already)\n");
    repeat.print("from the click to Done:");
    failing.print("cable pulled at 60%, until the failure:");
    retry.print("the retry after it:");
    printf("  %-44s best %7.3f, median %7.3f\n", "retry / holds none:", retry.best() / none.best(),
           retry.median() / none.median());
    printWindowFigures(beside);

    runAdb("kill-server", output, sizeof output, 30000);
    removeWorkDir();
    if (beside.shown)
        releaseWindow();
    return arrived ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    (void)argc;
    // The placed copy finds its folder by the variable, which names it; each run has its own, so
    // that two runs at once (two checkouts, say) never take each other's files away.
    const char *placedBase = getenv(placedVariable);
    if (placedBase == nullptr) {
        const fs::path base =
            fs::temp_directory_path() /
            ("quillmere-sync-bench-" + std::to_string(getuid()) + "-" + std::to_string(getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "bin");
        const fs::path placed = base / "bin" / "quillmere_sync_bench";
        fs::copy_file("/proc/self/exe", placed);
        fs::permissions(placed, fs::perms::owner_all);
        setenv(placedVariable, base.c_str(), 1);
        const pid_t child = fork();
        if (child == 0) {
            execl(placed.c_str(), argv[0], static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        fs::remove_all(base);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return placedMain(placedBase);
}
