#include "trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "files.h"

namespace {

#ifdef _WIN32
const TraceForm kBuildForm = TraceForm::Windows;
#else
const TraceForm kBuildForm = TraceForm::Linux;
#endif

struct TraceSettings {
    bool rwx = false;
    bool adb = false;
    TraceForm form = kBuildForm;
    std::string tag = "adb";
};
TraceSettings settings;

// What the server answers for host:features from this device.
const char *const kFeatures = "fixed_push_mkdir,shell_v2,cmd";

TraceForm readForm(const State &st) {
    std::string text;
    readFile(st.dir / "trace-form", text);
    const std::string word = firstWord(text);
    if (word == "linux")
        return TraceForm::Linux;
    if (word == "windows")
        return TraceForm::Windows;
    if (word == "current")
        return TraceForm::Current;
    return kBuildForm;
}

// adb's tag is its own file name as its command line gives it, folder left out.
std::string tagOf(const std::string &program) {
    size_t start = program.size();
    while (start > 0 && !isSeparator(program[start - 1]))
        --start;
    const std::string name = program.substr(start);
    return name.empty() ? std::string("adb") : name;
}

// The local time to the second, or to the millisecond as logcat shows it.
std::string timestamp(bool withMilliseconds) {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    char text[48] = "";
    const std::tm *local = std::localtime(&seconds);
    if (local != nullptr)
        std::strftime(text, sizeof text, "%m-%d %H:%M:%S", local);
    if (!withMilliseconds)
        return text;
    const long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
    return text + std::string(fraction);
}

// The Windows build's standard error is in text mode: the C runtime makes each "\n" a "\r\n"
// itself, so that writing "\r\n" there would arrive as "\r\r\n".
const char *lineEnd() {
#ifdef _WIN32
    return "\n";
#else
    return settings.form == TraceForm::Windows ? "\r\n" : "\n";
#endif
}

// The build the form copies, as its banner names it.
const char *version() {
    switch (settings.form) {
    case TraceForm::Linux:
        return "29.0.6-debian";
    case TraceForm::Windows:
        return "29.0.6-6198805";
    case TraceForm::Current:
        break;
    }
    return "35.0.2-12147458";
}

// android-base's logger up to 34.0.3: "TAG SEVERITY DATE TIME PID TID FILE:LINE] MESSAGE"; from
// 34.0.4 logcat's: "DATE TIME.MS PID TID SEVERITY TAG: FILE:LINE MESSAGE", the tag padded to 8.
void line(const char *file, int at, const std::string &message, char severity = 'D') {
    char head[512];
    if (settings.form == TraceForm::Current)
        std::snprintf(head, sizeof head, "%s %5lu %5lu %c %-8s: %s:%d ", timestamp(true).c_str(),
                      processId(), threadId(), severity, settings.tag.c_str(), file, at);
    else
        std::snprintf(head, sizeof head, "%s %c %s %5lu %5lu %s:%d] ", settings.tag.c_str(),
                      severity, timestamp(false).c_str(), processId(), threadId(), file, at);
    writeErr(head + message + lineEnd());
}

// adb's dump_hex: the first 16 bytes in hex, then as characters.
std::string dumpHex(const std::string &bytes, size_t length) {
    const size_t shown = std::min<size_t>({length, 16, bytes.size()});
    std::string text;
    char hex[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    text += ' ';
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
    }
    if (length > 16)
        text += " [truncated]";
    return text;
}

// The smart-socket framing: four hex digits of length, then the text.
std::string request(const std::string &text) {
    char length[8];
    std::snprintf(length, sizeof length, "%04x", static_cast<unsigned>(text.size()));
    return length + text;
}

void readOkay(int fd) { traceRead(fd, "OKAY"); }

void readFail(int fd, const std::string &message) {
    traceRead(fd, "FAIL");
    traceRead(fd, request(message).substr(0, 4));
    traceRead(fd, message);
}

// Every client command starts with a version check on its first connection.
void connect(int fd, const std::string &service) {
    line("adb_client.cpp", 329, "adb_connect: service: " + service);
    line("adb_client.cpp", 154, "_adb_connect: host:version");
    const std::string version = request("host:version");
    traceWrite(fd, version, version.size());
    readOkay(fd);
    traceAdb("adb_client.cpp", 188, "_adb_connect: return fd " + fdText(fd));
    traceRead(fd, "0004");
    traceRead(fd, "0029");
}

void connected(int fd) {
    traceAdb("adb_client.cpp", 188, "_adb_connect: return fd " + fdText(fd));
    traceAdb("adb_client.cpp", 347, "adb_connect: return fd " + fdText(fd));
}

} // namespace

bool startTrace(const State &st) {
    settings.form = readForm(st);
    settings.tag = tagOf(st.program);
    std::string value;
    if (!readEnv("ADB_TRACE", value) || value.empty())
        return false;
    // adb 29 splits the list at blanks only: "adb,rwx" is one flag it does not know.
    for (const std::string &word : split(value, ' ')) {
        if (word == "1" || word == "all")
            settings.rwx = settings.adb = true;
        else if (word == "rwx")
            settings.rwx = true;
        else if (word == "adb")
            settings.adb = true;
        else
            line("adb_trace.cpp", 142, "Unknown trace flag: " + word, 'E');
    }
    return settings.rwx;
}

bool tracing() { return settings.rwx; }

TraceForm traceForm() { return settings.form; }

// adb for Windows numbers its sockets from 2048 up; the first it opens here is 2050.
std::string fdText(int fd) {
    return std::to_string(settings.form == TraceForm::Windows ? fd + 2044 : fd);
}

void traceAdb(const char *file, int at, const std::string &message) {
    if (settings.adb)
        line(file, at, message);
}

void traceBanner() {
    if (!settings.adb)
        return;
    traceAdb("adb_trace.cpp", 192, "Android Debug Bridge version 1.0.41");
    traceAdb("adb_trace.cpp", 192, std::string("Version ") + version());
    traceAdb("adb_trace.cpp", 192, "Installed as " + selfPath());
    traceAdb("adb_trace.cpp", 192, "");
}

void traceWrite(int fd, const std::string &head, size_t length) {
    if (settings.rwx)
        line("adb_io.cpp", 107,
             "writex: fd=" + fdText(fd) + " len=" + std::to_string(length) + " " +
                 dumpHex(head, length));
}

void traceRead(int fd, const std::string &bytes) {
    if (!settings.rwx)
        return;
    const std::string wanted =
        "readx: fd=" + fdText(fd) + " wanted=" + std::to_string(bytes.size());
    line("adb_io.cpp", 81, wanted);
    line("adb_io.cpp", 97,
         wanted + " got=" + std::to_string(bytes.size()) + " " + dumpHex(bytes, bytes.size()));
}

void traceReadFailed(int fd, size_t wanted) {
    if (!settings.rwx)
        return;
    line("adb_io.cpp", 81, "readx: fd=" + fdText(fd) + " wanted=" + std::to_string(wanted));
    line("adb_io.cpp", 91, "readx: fd=" + fdText(fd) + " disconnected");
}

void traceFeatures(const State &st, const Target &target) {
    if (!settings.rwx)
        return;
    const std::string service =
        st.serial.empty() ? "host:features" : "host-serial:" + st.serial + ":features";
    traceAdb("adb_client.cpp", 370, "adb_query: " + service);
    connect(kFirstFd, service);
    line("adb_client.cpp", 154, "_adb_connect: " + service);
    const std::string sent = request(service);
    traceWrite(kFirstFd, sent, sent.size());
    if (target.refusal != Refusal::None) {
        readFail(kFirstFd, target.problem);
        return;
    }
    readOkay(kFirstFd);
    connected(kFirstFd);
    traceRead(kFirstFd, request(kFeatures).substr(0, 4));
    traceRead(kFirstFd, kFeatures);
}

void traceService(const State &st, const Target &target, const std::string &service, int fd) {
    if (!settings.rwx)
        return;
    line("adb_client.cpp", 329, "adb_connect: service: " + service);
    line("adb_client.cpp", 154, "_adb_connect: " + service);
    const std::string transport =
        st.serial.empty() ? "host:tport:any" : "host:tport:serial:" + st.serial;
    const std::string sent = request(transport);
    traceWrite(fd, sent, sent.size());
    line("adb_client.cpp", 113, "Switch transport in progress: " + transport);
    readOkay(fd);
    traceRead(fd, u64(target.device.id));
    traceAdb("adb_client.cpp", 127, "Switch transport success");
    const std::string open = request(service);
    traceWrite(fd, open, open.size());
    readOkay(fd);
    connected(fd);
}

std::string u32(unsigned long long value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::string u64(unsigned long long value) { return u32(value) + u32(value >> 32); }
