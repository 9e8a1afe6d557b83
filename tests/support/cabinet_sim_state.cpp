/*
 * Reads and writes the simulated cabinet's state folder, whose path reaches simulator processes
 * through CABINET_SIM_STATE, which create sets and destroy clears. Tests set the link word and
 * queue faults as text files there, then parse what the simulator wrote back: a tab-separated
 * invocation log with %XX-escaped fields, a list of process ids with roles, and one ADB_MDNS line
 * per process. Two helpers turn expected text into the form the Windows build produces: CR LF line
 * ends, and ANSI names re-encoded as UTF-8.
 */
#include "tests/support/cabinet_sim_state.h"

#include <filesystem>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/platform.h"
#include "tests/support/test_environment.h"

SimCabinet SimCabinet::create(const std::string &name) {
    SimCabinet cabinet{scratchFolder("cabinet-" + name)};
    // Set in the test process's environment, so only simulators started after create inherit the
    // folder.
    setEnvironment("CABINET_SIM_STATE", cabinet.folder.c_str());
    return cabinet;
}

// Every waiting simulator ends once its state folder is gone. On Windows a file that a simulator
// has open at that moment cannot be removed, so the removal is tried again for a few seconds.
void SimCabinet::destroy() const {
    // At most 100 tries, 50 ms apart after the first (about five seconds), ending as soon as the
    // folder no longer exists.
    for (int attempt = 0; attempt < 100 && pathExists(folder); attempt++) {
        if (attempt > 0)
            sleepMilliseconds(50);
        removeTree(folder);
    }
    setEnvironment("CABINET_SIM_STATE", nullptr);
}

// Written whole, so it replaces any earlier link word.
void SimCabinet::setLink(const std::string &word) const { write("link", word + "\n"); }

void SimCabinet::addFault(const std::string &line) const {
    // Reads the whole faults file and writes it back with the new line added, so faults keep the
    // order they were added in.
    write("faults", read("faults") + line + "\n");
}

// A name may lie in a folder of the state ("packages/com.arcade") that the simulator has not
// made yet.
void SimCabinet::write(const std::string &name, const std::string &bytes) const {
    const std::string path = joinPath(folder, name);
    // For a plain name such as "link" the parent is the state folder itself, which already exists.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, bytes);
}

std::string SimCabinet::read(const std::string &name) const {
    return readFile(joinPath(folder, name));
}

// Turns each % and the two hex digits after it into that byte, e.g. %09 into a tab and %25 into a
// percent sign; every other character is copied unchanged.
static std::string unescape(const std::string &field) {
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] == '%' && i + 2 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits just read; the loop's own increment passes the percent sign.
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A line is FOLDER \t SERIAL, then \t and each argument (escaped with %XX).
std::vector<SimInvocation> SimCabinet::log() const {
    std::vector<SimInvocation> invocations;
    std::istringstream lines(read("log"));
    std::string line;
    while (std::getline(lines, line)) {
        // Starts with one empty field, so a line without tabs still yields a folder; each tab
        // opens a new field, and two adjacent tabs leave an empty one.
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        SimInvocation invocation;
        invocation.folder = unescape(fields[0]);
        if (fields.size() > 1)
            invocation.serial = unescape(fields[1]);
        // Fields from index 2 on are the arguments in order, e.g. FOLDER\tSERIAL\tshell\tls gives
        // the arguments shell and ls.
        for (size_t i = 2; i < fields.size(); i++)
            invocation.arguments.push_back(unescape(fields[i]));
        invocations.push_back(invocation);
    }
    return invocations;
}

unsigned long SimCabinet::lastProcess(const std::string &role) const {
    unsigned long last = 0;
    std::istringstream lines(read("pids"));
    unsigned long pid = 0;
    std::string said;
    // Reads pid and role pairs and keeps the last match, so "12 client 15 server 20 client" gives
    // 20 for client; reading stops at the first pair that does not parse.
    while (lines >> pid >> said)
        if (said == role)
            last = pid;
    return last;
}

std::vector<std::pair<std::string, std::string>> SimCabinet::mdnsSettings() const {
    std::vector<std::pair<std::string, std::string>> settings;
    std::istringstream lines(read("mdns"));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first blank only: the role before it, the still-escaped value after it;
        // lines without a blank are skipped.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            settings.emplace_back(line.substr(0, blank), unescape(line.substr(blank + 1)));
    }
    return settings;
}

std::string toolText(const std::string &lines) {
#ifdef _WIN32
    std::string out;
    for (char c : lines) {
        // A CR goes before every LF, so text written with plain \n matches what the tool writes.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
#else
    return lines;
#endif
}

std::string asLogged(const std::string &ansi) {
#ifdef _WIN32
    wchar_t wide[1024];
    // Passing -1 as the length converts the terminating null too, so count includes it and the
    // UTF-8 result ends with one.
    const int count = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 1024);
    char utf8[4096];
    WideCharToMultiByte(CP_UTF8, 0, wide, count, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
#else
    return ansi;
#endif
}
