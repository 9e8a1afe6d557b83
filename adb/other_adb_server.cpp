#include "adb/other_adb_server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "adb/adb_version.h"
#include "adb/answer_text.h"
#include "adb/tool_runner.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t defaultServerPort = 5037;
constexpr char versionRequest[] = "000chost:version";
constexpr uint32_t replyWaitMs = 1000; // a server answers at once; a silent one holds adb up

// Our adb's version, asked once: 0 until it has been asked, -1 when it cannot be told.
std::atomic<int> ourVersion{0};

std::mutex nameGuard;
char lastNamed[programNameSize] = "";

int ourAdbVersion() {
    const int known = ourVersion.load();
    if (known != 0)
        return known;
    // "adb version" starts no server, and so ends none.
    char output[1024];
    if (runAdb("version", output, sizeof output, 15000) < 0)
        return 0; // not run (not unpacked yet, say): asked again next time
    const int version = versionFromToolOutput(output);
    ourVersion.store(version > 0 ? version : -1);
    return ourVersion.load();
}

// A name as it may stand in a status line: no line breaks nor other control characters.
void keepPrintable(char *name) {
    for (char *c = name; *c != '\0'; c++)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
            *c = '?';
}

} // namespace

uint16_t adbServerPort() {
    const char *text = getenv("ANDROID_ADB_SERVER_PORT");
    if (text == nullptr || text[0] == '\0')
        return defaultServerPort;
    uint64_t port = 0;
    if (!decimalValue(text, strlen(text), &port) || port == 0 || port > 65535)
        return defaultServerPort;
    return static_cast<uint16_t>(port);
}

PortHolder adbPortHolder() {
    char reply[serverVersionReplyBytes];
    const int32_t count =
        loopbackExchange(adbServerPort(), versionRequest, sizeof versionRequest - 1, reply,
                         sizeof reply, replyWaitMs);
    if (count == loopbackNobodyListens)
        return PortHolder::Free;
    // Without our own version, or without a way to ask, adb runs as it always did.
    const int ours = ourAdbVersion();
    if (count == loopbackFailed || ours <= 0)
        return PortHolder::Ours;
    return versionFromServerReply(reply, static_cast<size_t>(count)) == ours ? PortHolder::Ours
                                                                             : PortHolder::Other;
}

void otherAdbProgramText(const char *programName, char *out, size_t size) {
    if (programName != nullptr && programName[0] != '\0')
        snprintf(out, size, "Another program uses adb:\n%.30s\nClose it, replug the cabinet.",
                 programName);
    else
        snprintf(out, size, "%s", "Another program uses adb.\nClose it, then replug\nthe cabinet.");
}

bool nameAdbPortListener(char *name, size_t size) {
    if (size == 0 || !portListenerName(adbServerPort(), name, size))
        return false;
    keepPrintable(name);
    std::lock_guard<std::mutex> guard(nameGuard);
    snprintf(lastNamed, sizeof lastNamed, "%s", name);
    return true;
}

void otherAdbProgramCause(char *out, size_t size) {
    char name[programNameSize] = "";
    if (adbPortHolder() != PortHolder::Other || !nameAdbPortListener(name, sizeof name)) {
        std::lock_guard<std::mutex> guard(nameGuard);
        snprintf(name, sizeof name, "%s", lastNamed);
    }
    otherAdbProgramText(name, out, size);
}
