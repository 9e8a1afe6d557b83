/*
 * Maps adb's free-text answer to one FailureCause, and each cause to a two-line sentence for the
 * owner. causeOfFailure checks in a fixed order. It reads the package manager's code after
 * "Failure [", matched by name or by its numeric form. It then tries phrase lists for a local
 * file, full storage, refused storage and a lost link, and finally whether the run was still
 * going. The first match decides, so when an answer holds several phrases the earlier check hides
 * the later ones.
 */
#include "adb/failure_causes.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

// One table row serves both forms of a code, so a match by name and a match by number give the
// same cause.
struct CodeCause {
    const char *code; // the package manager's code, or its start for a family of them
    long number;      // the same code as Android 7 to 9 may print it
    FailureCause cause;
};

// Each name matches only when the character after it ends a code, so a longer code that merely
// begins with a listed name is not taken for it.
const CodeCause codeCauses[] = {
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE", -4, FailureCause::StorageFull},
    {"INSTALL_FAILED_UPDATE_INCOMPATIBLE", -7, FailureCause::OtherCopy},
    {"INSTALL_FAILED_SHARED_USER_INCOMPATIBLE", -8, FailureCause::OtherCopy},
    {"INSTALL_FAILED_VERSION_DOWNGRADE", -25, FailureCause::NewerCopy},
    {"INSTALL_FAILED_OLDER_SDK", -12, FailureCause::CannotRun},
    {"INSTALL_FAILED_NO_MATCHING_ABIS", -113, FailureCause::CannotRun},
    {"INSTALL_FAILED_USER_RESTRICTED", -111, FailureCause::UsbInstallOff},
    {"INSTALL_FAILED_VERIFICATION_FAILURE", -22, FailureCause::CheckRefused},
    {"INSTALL_FAILED_INVALID_APK", -2, FailureCause::Damaged},
};

// INSTALL_PARSE_FAILED_*, -100 to -110 when printed as numbers: the package cannot be read.
constexpr char parseFailedFamily[] = "INSTALL_PARSE_FAILED_";
// The numbers are negative, so the range runs from low to high: -105 lies inside, while -111 lies
// outside and is found in the table instead.
constexpr long firstParseFailure = -110;
constexpr long lastParseFailure = -100;

// A code ends at "]", ":", a space or the end of the text, as in "Failure
// [INSTALL_FAILED_OLDER_SDK: ...]".
bool endsCode(char c) { return c == ']' || c == ':' || c == ' ' || c == '\0'; }

// The cause of "Failure [CODE...]" or "Failure [-N...]".
FailureCause causeOfCode(const char *code) {
    // A leading minus means the numeric form: "-25]" parses to -25, which gives NewerCopy.
    if (code[0] == '-') {
        char *end = nullptr;
        const long number = strtol(code, &end, 10);
        // The number must be followed by a character that ends a code, so "-25x" gives None.
        if (end == code + 1 || !endsCode(*end))
            return FailureCause::None;
        for (const CodeCause &known : codeCauses)
            if (known.number == number)
                return known.cause;
        // A number found in the table wins; otherwise only -110 to -100 counts, as Damaged.
        return number >= firstParseFailure && number <= lastParseFailure ? FailureCause::Damaged
                                                                         : FailureCause::None;
    }
    for (const CodeCause &known : codeCauses) {
        const size_t length = strlen(known.code);
        if (strncmp(code, known.code, length) == 0 && endsCode(code[length]))
            return known.cause;
    }
    // A name not in the table counts as Damaged when it starts with the INSTALL_PARSE_FAILED_
    // family; sizeof minus one leaves the terminating NUL out of the comparison.
    return strncmp(code, parseFailedFamily, sizeof parseFailedFamily - 1) == 0
               ? FailureCause::Damaged
               : FailureCause::None;
}

bool holds(const char *output, const char *words) { return strstr(output, words) != nullptr; }

bool holdsAny(const char *output, const char *const *words) {
    // The word list ends at a null pointer.
    for (; *words != nullptr; words++)
        if (holds(output, *words))
            return true;
    return false;
}

// adb's words about a file here that it could not read.
const char *const localWords[] = {"cannot stat '", "locally failed", "failed to read all of '",
                                  "cannot open '", nullptr};
// The cabinet's storage would not take the files.
const char *const refusedWords[] = {"Read-only file system", "remote couldn't create file",
                                    "remote secure_mkdirs failed", nullptr};
// The link dropped, or the cabinet went away.
const char *const linkWords[] = {
    "couldn't read from device",  "no response",        "device offline",
    "no devices/emulators found", "-byte write failed", nullptr};

// "device 'SERIAL' not found"
bool deviceNotFound(const char *output) {
    // Each occurrence of "device '" is tried in turn. The closing quote must lie on the same line
    // and be followed by "' not found": "device 'abc' not found" matches, but a closing quote on a
    // later line does not.
    for (const char *at = strstr(output, "device '"); at != nullptr;
         at = strstr(at + 1, "device '")) {
        const char *close = strchr(at + 8, '\'');
        const char *lineEnd = strchr(at, '\n');
        if (close != nullptr && (lineEnd == nullptr || close < lineEnd) &&
            strncmp(close, "' not found", 11) == 0)
            return true;
    }
    return false;
}

} // namespace

FailureCause causeOfFailure(const char *output, int32_t result) {
    // Only the first "Failure [" is read; a code that maps to None falls through to the phrase
    // checks.
    if (const char *failure = strstr(output, "Failure [")) {
        const FailureCause cause = causeOfCode(failure + 9);
        if (cause != FailureCause::None)
            return cause;
    }
    // The local-file phrases are checked before the storage and link phrases, so a file that could
    // not be read here is reported even if the output also mentions the device.
    if (holdsAny(output, localWords))
        return FailureCause::LocalFile;
    if (holds(output, "No space left on device"))
        return FailureCause::StorageFull;
    if (holdsAny(output, refusedWords))
        return FailureCause::FolderRefused;
    // An install whose answer names no reason at all lost its cabinet on the way.
    const bool installWithoutReason =
        holds(output, "adb: failed to install") && !holds(output, "Failure [");
    // A run that produced none of the phrases before this point, yet mentions a lost device or an
    // install failure with no code, counts as a lost link.
    if (holdsAny(output, linkWords) || deviceNotFound(output) || installWithoutReason)
        return FailureCause::LinkLost;
    // Only when no words matched does a run whose result is childStillRunning count as NoAnswer.
    if (result == childStillRunning)
        return FailureCause::NoAnswer;
    return FailureCause::None;
}

// Each sentence is two short lines split by one line feed; None gives the empty string.
const char *causeSentence(FailureCause cause) {
    switch (cause) {
    case FailureCause::StorageFull:
        return "The cabinet's storage is full.\nFree space or remove discs.";
    case FailureCause::LinkLost:
        return "Lost the link to the cabinet.\nCheck the cable, try again.";
    case FailureCause::OtherCopy:
        return "The cabinet has another copy of\nthis app. Uninstall it first.";
    case FailureCause::NewerCopy:
        return "The cabinet has a newer copy of\nthis app. Uninstall it first.";
    case FailureCause::CannotRun:
        return "This cabinet cannot run this\napp. Ask your seller for help.";
    case FailureCause::UsbInstallOff:
        return "Installing over USB is off.\nTurn on Install via USB.";
    case FailureCause::CheckRefused:
        return "Its app check refused the app.\nTurn off Verify apps over USB.";
    case FailureCause::Damaged:
        return "The app file is damaged.\nDownload Quillmere again.";
    case FailureCause::FolderRefused:
        return "The cabinet refused the files.\nRestart it and try again.";
    case FailureCause::LocalFile:
        return "A disc file cannot be read.\nCheck the discs folder.";
    case FailureCause::NoAnswer:
        return "The cabinet stopped answering.\nRestart it and try again.";
    case FailureCause::None:
        break;
    }
    return "";
}
