/*
 * Answers a simulated adb's commands, each returning the exit code and printing through writeOut.
 * cmdDevices and cmdUninstall read and change the device state kept under st.dir, between
 * lockState and unlockState, and release the lock before they print or wait. For an uninstall,
 * pickTarget's refusal chooses the error lines and exit code, and the package's stored location
 * chooses what changes and whether Success is printed.
 */
#include "answers.h"

#include "files.h"

// Maps a device's stored link word to the state column of the device list: "ready" becomes
// "device", "nopermissions" the long permission message, and any other word, such as "offline",
// passes through unchanged.
std::string deviceState(const std::string &link) {
    if (link == "ready")
        return "device";
    if (link == "nopermissions")
        return "no permissions (user in plugdev group; are your udev rules wrong?); see "
               "[http://developer.android.com/tools/device.html]";
    return link;
}

namespace {} // namespace

// Scans from the end and stops before args[0], so the command name is never taken; an empty
// argument counts as an operand. For {"uninstall", "-k", "pkg"} it yields "pkg"; for {"uninstall",
// "-k"} it returns false.
bool lastOperand(const Args &args, std::string &operand) {
    for (size_t i = args.size(); i > 1; --i) {
        if (args[i - 1].empty() || args[i - 1][0] != '-') {
            operand = args[i - 1];
            return true;
        }
    }
    return false;
}

std::string refusalLine(const Target &target) { return "error: " + target.problem + "\n"; }

// These are the refusals that print the waiting line; cmdUninstall catches MoreThanOne before it
// asks this.
bool refusedAtFeatureQuery(const Target &target) {
    return target.refusal == Refusal::NotFound || target.refusal == Refusal::MoreThanOne ||
           target.refusal == Refusal::Unauthorized || target.refusal == Refusal::Offline;
}

std::string featureSetFailure(const Target &target) {
    return "adb: error: failed to get feature set: " + target.problem + "\n";
}

// A queued link change is applied and the devices are read in one locked step. A devices-output
// file, when present, replaces the generated list byte for byte.
int cmdDevices(const State &st) {
    if (!lockState(st.dir))
        return 1;
    std::string link;
    if (takeQueuedLink(st, link))
        setLink(st, link);
    const std::vector<Device> devices = listDevices(st);
    std::string fixed;
    bool haveFixed = readFile(st.dir / "devices-output", fixed);
    unlockState(st.dir);
    if (haveFixed) {
        writeOutRaw(fixed);
        return 0;
    }
    std::string text = "List of devices attached\n";
    for (const Device &d : devices)
        text += d.serial + "\t" + deviceState(d.link) + "\n";
    // The extra newline leaves the blank line after the list.
    writeOut(text + "\n");
    return 0;
}

int cmdUninstall(const State &st, const Args &args) {
    std::string package;
    if (!lastOperand(args, package)) {
        writeOut("adb: usage: uninstall requires an argument\n");
        return 1;
    }
    const Target target = pickTarget(st);
    if (target.refusal == Refusal::MoreThanOne) {
        // The wait for a device fails at once, for the same reason.
        writeOut(refusalLine(target) + "- waiting for device -\n" + refusalLine(target));
        return 1;
    }
    if (refusedAtFeatureQuery(target)) {
        // adb names the problem, then keeps waiting for a device that it will never see.
        writeOut(refusalLine(target) + "- waiting for device -\n");
        // Flushed before the wait, so whoever reads the output sees these lines while the process
        // hangs.
        fflush(stdout);
        waitFor(st.dir, defaultHangMs(st));
        return 1;
    }
    if (target.refusal != Refusal::None) {
        writeOut(refusalLine(target));
        return 1;
    }
    if (!lockState(st.dir))
        return 1;
    // A negative dropAfter means no drop happens during this command.
    if (st.dropAfter >= 0) {
        // The cable comes out before the package manager has answered: adb says nothing and
        // ends with 0, so only the missing "Success" tells.
        dropDevice(st, target.device);
        unlockState(st.dir);
        return 0;
    }
    ensurePackages(target.device);
    const std::string where = packageLocation(target.device, package);
    // Taking off an update leaves the system's copy; a package of the user's own goes away.
    if (where == "data")
        setPackageLocation(target.device, package, "system");
    else if (where == "user")
        removePackage(target.device, package);
    unlockState(st.dir);
    // Any other location, including none or "system", counts as a failure and exits with 1.
    const bool removed = where == "data" || where == "user";
    writeOut(removed ? "Success\n" : "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
    return removed ? 0 : 1;
}

// Counts the bytes up to end of input in 64 KiB reads, after makeStdinBinary.
int cmdReadStdin() {
    makeStdinBinary();
    char buf[65536];
    std::uintmax_t total = 0;
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), stdin)) > 0)
        total += n;
    writeOut("stdin: " + std::to_string(total) + " bytes\n");
    return 0;
}

int cmdVersion(const State &st) {
    writeOut("Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as " +
             st.program + "\n");
    return 0;
}

int cmdUnknown(const Args &args) {
    // With no arguments the command name is left blank.
    writeOut("adb: unknown command " + (args.empty() ? std::string() : args[0]) + "\n");
    return 1;
}
