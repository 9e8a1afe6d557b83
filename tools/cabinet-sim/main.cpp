// Cabinet simulator: answers like adb, keeping the simulated cabinet in a state folder.
#include "answers.h"
#include "devices.h"
#include "faults.h"
#include "files.h"
#include "server.h"

namespace {

// An empty argument list makes cmd empty, which falls through to cmdUnknown.
int answer(const State &st, const Args &args) {
    const std::string cmd = args.empty() ? std::string() : args[0];
    if (!lockState(st.dir))
        return 1;
    // kill-server and version are answered before ensureServer, so neither one starts a server.
    if (cmd == "kill-server") {
        killServer(st);
        unlockState(st.dir);
        return 0;
    }
    if (cmd == "version") {
        unlockState(st.dir);
        return cmdVersion(st);
    }
    // Starting the server and seeding the default device's packages both happen under the lock;
    // the announcement is written only after the lock is released.
    const bool started = ensureServer(st);
    ensurePackages(defaultDevice(st));
    unlockState(st.dir);
    if (started)
        announceServerStart();
    if (cmd == "start-server")
        return 0;
    if (cmd == "devices")
        return cmdDevices(st);
    if (cmd == "track-devices")
        return cmdTrackDevices(st);
    if (cmd == "shell")
        return cmdShell(st, args);
    if (cmd == "install")
        return cmdInstall(st, args);
    if (cmd == "uninstall")
        return cmdUninstall(st, args);
    if (cmd == "push")
        return cmdPush(st, args);
    if (cmd == "read-stdin")
        return cmdReadStdin();
    return cmdUnknown(args);
}

long long numberArg(const Fault &fault, size_t i, long long fallback) {
    long long v;
    if (i < fault.args.size() && parseNumber(fault.args[i], v))
        return v;
    return fallback;
}

int run(State &st, const Args &args) {
    if (!lockState(st.dir))
        return 1;
    // The log entry and the fault check share one lock, and the fault is looked up by the whole
    // command line joined with spaces.
    appendLog(st, args);
    Fault fault;
    const bool faulted = takeFault(st, join(args, " "), fault);
    unlockState(st.dir);
    if (faulted) {
        if (fault.action == "end-server") {
            // Another program's adb ends the server under this command, which then fails as
            // `answer` says.
            if (lockState(st.dir)) {
                killServer(st);
                unlockState(st.dir);
            }
            // The first fault argument is the exit code; the rest, joined with tabs and with their
            // escapes decoded, are the output.
            Args rest(fault.args.begin() + (fault.args.empty() ? 0 : 1), fault.args.end());
            writeOut(decodeEscapes(join(rest, "\t")));
            return static_cast<int>(numberArg(fault, 0, 1));
        }
        if (fault.action == "answer") {
            Args rest(fault.args.begin() + (fault.args.empty() ? 0 : 1), fault.args.end());
            writeOut(decodeEscapes(join(rest, "\t")));
            // Same layout as end-server, but the exit code defaults to 0.
            return static_cast<int>(numberArg(fault, 0, 0));
        }
        if (fault.action == "hang") {
            // Output already written is flushed so it shows while the process waits; afterwards
            // the command fails with 1.
            fflush(stdout);
            waitFor(st.dir, numberArg(fault, 0, defaultHangMs(st)));
            return 1;
        }
        // A wait that returns false fails the command; otherwise delay, hold and drop all go on to
        // answer normally.
        if (fault.action == "delay" && !waitFor(st.dir, numberArg(fault, 0, 0)))
            return 1;
        if (fault.action == "hold")
            spawnHold(numberArg(fault, 0, 0), st.dir);
        // dropAfter is the byte count after which an install's stream drops the link.
        if (fault.action == "drop")
            st.dropAfter = numberArg(fault, 0, 0);
    }
    return answer(st, args);
}

// The server's command line as adb's: "-L tcp:5037 fork-server server", then (ours instead of
// adb's --reply-fd) "--state DIR --token T". Whatever ends runs spares a process by those words.
bool serverArgs(const Args &all, std::string &state, std::string &token) {
    // all[2], the listening address, is not checked.
    if (all.size() < 5 || all[1] != "-L" || all[3] != "fork-server" || all[4] != "server")
        return false;
    // Options are read as pairs, so an odd last word is ignored; without --state the process is
    // not treated as the server.
    for (size_t i = 5; i + 1 < all.size(); i += 2) {
        if (all[i] == "--state")
            state = all[i + 1];
        else if (all[i] == "--token")
            token = all[i + 1];
    }
    return !state.empty();
}

} // namespace

int main(int argc, char **argv) {
    const Args all = programArgs(argc, argv);
    std::string serverState;
    std::string serverToken;
    if (serverArgs(all, serverState, serverToken))
        return runServer(serverState, serverToken);
    // Hold mode needs two more arguments after --hold.
    if (all.size() >= 4 && all[1] == "--hold")
        return runHold(all[2], all[3]);
    const Args args(all.begin() + (all.empty() ? 0 : 1), all.end());
    State st = openState();
    st.program = all.empty() ? std::string() : all[0];
    recordProcess(st.dir, "client");
    const int rc = run(st, args);
    // Both streams are flushed before the exit code is returned.
    fflush(stderr);
    fflush(stdout);
    return rc;
}
