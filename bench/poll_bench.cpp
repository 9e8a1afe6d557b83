// Prints what a poll costs with no cabinet listed, with and without the looks for why: the plain
// probe (one "devices" run of the simulator), the probe through the looks as the poller makes it
// (the files and the driver once every few seconds), and the probe with every look made each time;
// then each look on its own: the carried files, the USB driver walk, the question to adb's port,
// and the naming of the program that holds it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adb/other_adb_server.h"
#include "app/app_state.h"
#include "app/clock.h"
#include "cabinet/absence_reasons.h"
#include "cabinet/probe.h"
#include "payload/carried_files.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/port_stand_in.h"

namespace fs = std::filesystem;

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void setVariable(const char *name, const std::string &value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// The median, mean and slowest of timed calls, in milliseconds.
void report(const char *name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    printf("  %-52s median %8.3f ms, mean %8.3f ms, slowest %8.3f ms (%zu rounds)\n", name,
           times[times.size() / 2], sum / static_cast<double>(times.size()), times.back(),
           times.size());
}

template <typename Call> void measure(const char *name, int rounds, Call call) {
    std::vector<double> times;
    for (int i = 0; i < rounds; i++) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(millisecondsSince(start));
    }
    report(name, times);
}

// The program's clock moves 1200 ms a poll, as the poller's sleep moves it.
uint32_t pollClock = 0;
uint32_t pollTick() { return pollClock; }
void pollSleep(uint32_t ms) { pollClock += ms; }

} // namespace

int main() {
    const fs::path base = fs::temp_directory_path() / "quillmere-poll-bench";
    const fs::path state = base / "cabinet";
    const fs::path temporary = base / "temp";
    fs::remove_all(base);
    fs::create_directories(state);
    fs::create_directories(temporary);
    std::ofstream(state / "link") << "none\n";
    setVariable("CABINET_SIM_STATE", state.string());
#ifdef _WIN32
    setVariable("TMP", temporary.string() + "\\");
    setVariable("TEMP", temporary.string() + "\\");
#else
    setVariable("TMPDIR", temporary.string());
#endif
    replaceClock({pollTick, pollSleep});
    if (!prepareAdb()) {
        printf("the tool could not be unpacked\n");
        return 1;
    }
    const int rounds = 100;
    CabinetSearch found;
    findCabinet(nullptr, nullptr, Unanswered::MayBeTheCabinet, &found); // the server starts

    // The three in turns, round by round, so that the machine's own ups and downs fall on each
    // alike.
    printf("A poll with no cabinet listed (the simulator as the tool), in turns:\n");
    AbsenceLooks looks;
    AbsenceLooks everyTime;
    startAbsenceLooks(&looks);
    std::vector<double> alone, asPolled, everyLook;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        findCabinet(nullptr, nullptr, Unanswered::MayBeTheCabinet, &found);
        alone.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        lookForCabinet(&looks, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found);
        asPolled.push_back(millisecondsSince(start));
        pollSleep(1200);
        start = std::chrono::steady_clock::now();
        startAbsenceLooks(&everyTime);
        lookForCabinet(&everyTime, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found);
        everyLook.push_back(millisecondsSince(start));
    }
    report("probe alone", alone);
    report("probe with the looks, as the poller makes them", asPolled);
    report("probe with every look made each time", everyLook);

    printf("Each look on its own (the files are whole: %s; a driver is missing: %s):\n",
           carriedToolFilesIntact() ? "yes" : "no", adbInterfaceLacksDriver() ? "yes" : "no");
    measure("the carried files (open, size, first bytes)", rounds,
            [] { carriedToolFilesIntact(); });
    measure("the USB devices for adb's interface without a driver", rounds,
            [] { adbInterfaceLacksDriver(); });
    PortStandIn other;
    if (other.start(40)) {
        setVariable("ANDROID_ADB_SERVER_PORT", std::to_string(other.port()));
        adbPortHolder(); // our version is asked once
        measure("adb's port asked for its server's version", rounds, [] { adbPortHolder(); });
        char name[programNameSize];
        measure("the program that holds adb's port named", rounds,
                [&] { portListenerName(other.port(), name, sizeof name); });
        other.stop();
    }
    measure("adb's port asked while nobody listens", rounds, [] { adbPortHolder(); });

    removeWorkDir();
    // The simulator's server ends once its folder is gone (on Windows it holds the tool's file
    // until then).
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
