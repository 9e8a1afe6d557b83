// Prints what the progress line costs: a disc copy of 300 MB through Debian's real adb and the
// emulated cabinet, pushed with and without the trace that the progress line reads, in turns in
// one run; and what reading the trace costs per line. Each is measured for the three shapes the
// trace comes in: Debian's adb itself, and through the tests' stand-in tool, as adb.exe prints it
// on Windows and as current platform-tools print it.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "adb/adb_trace.h"
#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "payload/payload.h"
#include "tests/adb_cabinet/adb_as_built_output.h"
#include "tests/adb_cabinet/adb_in_place.h"

namespace fs = std::filesystem;

static double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

static pid_t startCabinet(const fs::path &state, const fs::path &hostKey) {
    const pid_t child = fork();
    if (child == 0) {
        if (freopen((state / "fixture.log").c_str(), "w", stderr) == nullptr)
            _exit(126);
        execlp("python3", "python3", ADB_CABINET_SCRIPT, "--state", state.c_str(), "--host-key",
               hostKey.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return child;
}

// The builds, and how the figures name them.
static const struct {
    AdbBuild build;
    const char *name;
} builds[] = {{AdbBuild::Debian, "Debian's adb 29"},
              {AdbBuild::Windows, "as adb.exe prints (CR LF)"},
              {AdbBuild::Current, "as current builds print (logcat-like)"}};

static int traceCost(AdbBuild build, const char *name) {
    // The capture is Debian's; the stand-in's own rewriting gives the other shapes.
    const std::string debian = readAll(TRACE_CAPTURE);
    AdbOutputRewriter rewriter(build);
    const std::string capture = rewriter.take(debian.data(), debian.size()) + rewriter.finish();
    std::string many;
    while (many.size() < 64 * 1024 * 1024)
        many += capture;
    std::vector<char> output(8192);
    const auto start = std::chrono::steady_clock::now();
    TraceReader reader;
    startTrace(&reader);
    for (size_t at = 0; at < many.size(); at += 4096) {
        size_t position = 0; // adb's own words: dropped here, only the trace is timed
        readTrace(&reader, many.data() + at, std::min<size_t>(4096, many.size() - at),
                  output.data(), output.size() - 1, &position);
    }
    const double seconds = secondsSince(start);
    printf("trace reading, %s: %u lines (%zu MB) in %.3f s: %.0f ns a line, %.0f MB/s\n", name,
           reader.traceLines, many.size() / 1000000, seconds, seconds * 1e9 / reader.traceLines,
           many.size() / seconds / 1e6);
    return 0;
}

int main() {
    for (const auto &build : builds)
        traceCost(build.build, build.name);

    const fs::path base = fs::temp_directory_path() / "quillmere-progress-bench";
    fs::remove_all(base);
    const fs::path home = base / "home";
    const fs::path state = base / "cabinet";
    const fs::path discs = base / "discs" / "Racing";
    fs::create_directories(home / ".android");
    fs::create_directories(state);
    fs::create_directories(discs);
    fs::create_directories(base / "temp");
    setenv("HOME", home.c_str(), 1);
    setenv("TMPDIR", (base / "temp").c_str(), 1);
    setenv("ANDROID_ADB_SERVER_PORT", "15277", 1);

    // 300 MB in 30 files of 10 MB.
    std::string block(10000000, '\0');
    for (size_t i = 0; i < block.size(); i++)
        block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int i = 0; i < 30; i++)
        std::ofstream(discs / ("track" + std::to_string(i) + ".bin"), std::ios::binary) << block;
    const uint64_t bytes = 30ull * block.size();

    if (!prepareAdb()) {
        printf("the tool could not be unpacked\n");
        return 1;
    }
    char output[4096];
    runAdb("start-server", output, sizeof output, 30000); // makes the host's key
    const pid_t cabinet = startCabinet(state, home / ".android" / "adbkey.pub");
    std::string port;
    for (int i = 0; i < 300 && port.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port = readAll(state / "port");
        while (!port.empty() && (port.back() == '\n' || port.back() == '\r'))
            port.pop_back();
    }
    const std::string serial = "127.0.0.1:" + port;
    runAdb(("connect " + serial).c_str(), output, sizeof output, 30000);
    for (int i = 0; i < 100; i++) {
        runAdb("devices", output, sizeof output, 15000);
        if (std::string(output).find("\tdevice") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const std::string command = "push \"" + discs.string() + "\" /sdcard/roms/";
    bool allArrived = true;
    constexpr int buildCount = sizeof builds / sizeof builds[0];
    // As fast as the emulated cabinet goes, and at 40 MB/s, about what a cabinet takes over USB.
    const struct {
        const char *name;
        const char *control;
        int rounds;
    } paces[] = {{"unpaced", "{\"mode\": \"ready\"}", 6},
                 {"at 40 MB/s", "{\"mode\": \"ready\", \"rate\": 40000000}", 2}};
    for (const auto &pace : paces) {
        std::ofstream(state / "control.json") << pace.control;
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the fixture reads it anew
        // In turns, ABBA, so that a drift of the machine's speed weighs on both alike; the builds
        // take their turns within each round, each round starting with the next one.
        std::vector<double> times[buildCount][2];
        for (int round = 0; round < 2 * pace.rounds; round++) {
            const bool measured = (round % 4 == 1 || round % 4 == 2);
            for (int turn = 0; turn < buildCount; turn++) {
                const int b = (round + turn) % buildCount;
                if (!putAdbInPlace(builds[b].build)) {
                    printf("the tool for %s could not be put in place\n", builds[b].name);
                    return 1;
                }
                fs::remove_all(state / "root" / "sdcard" / "roms");
                TransferProgress progress;
                beginTransfer(&progress, bytes);
                const auto start = std::chrono::steady_clock::now();
                const int32_t result =
                    measured
                        ? runAdbMeasured(serial.c_str(), command.c_str(), output, sizeof output,
                                         1200000, &progress, bytes)
                        : runAdbOn(serial.c_str(), command.c_str(), output, sizeof output, 1200000);
                times[b][measured].push_back(secondsSince(start));
                allArrived = allArrived && result == 0 &&
                             std::string(output).find("30 files pushed") != std::string::npos &&
                             (!measured || progress.runMeasured == bytes);
            }
        }
        printf("300 MB disc copy through the real adb, %s (%d runs each, in turns)%s\n", pace.name,
               pace.rounds, allArrived ? "" : " - A COPY FAILED");
        for (int b = 0; b < buildCount; b++) {
            double medians[2];
            for (int kind = 0; kind < 2; kind++) {
                std::sort(times[b][kind].begin(), times[b][kind].end());
                const size_t n = times[b][kind].size();
                medians[kind] = (times[b][kind][(n - 1) / 2] + times[b][kind][n / 2]) / 2;
            }
            printf("  %s\n", builds[b].name);
            printf("    without progress: best %.3f s, median %.3f s\n", times[b][0][0],
                   medians[0]);
            printf("    with progress:    best %.3f s, median %.3f s\n", times[b][1][0],
                   medians[1]);
            printf("    with / without:   best %.3f, median %.3f\n",
                   times[b][1][0] / times[b][0][0], medians[1] / medians[0]);
        }
    }

    putAdbInPlace(AdbBuild::Debian);
    runAdb("kill-server", output, sizeof output, 30000);
    kill(cabinet, SIGTERM);
    waitpid(cabinet, nullptr, 0);
    removeWorkDir();
    fs::remove_all(base);
    return allArrived ? 0 : 1;
}
