// Another program's older adb fighting ours for adb's port, through Debian's real adb: the window
// names the program, stays out of the fight, and goes back to the cabinet once it is closed.
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.h"
#include "app/clock.h"
#include "cabinet/status_poller.h"
#include "platform/platform.h"
#include "tests/adb_cabinet/real_adb.h"
#include "tests/support/test_environment.h"

namespace {

const char namedText[] = "Another program uses adb:\nPhoneSuite\nClose it, replug the cabinet.";
const char installText[] = "Cabinet detected.\nPress INSTALL to begin.";

// The other program, a real process whose file is PhoneSuite, on this test's adb port.
class OtherProgram {
  public:
    bool start(const std::string &logFile, int version) {
        log = logFile;
        const std::string port = std::to_string(adbPort());
        pid = fork();
        if (pid == 0) {
            execl(FIGHTING_SERVER_PATH, FIGHTING_SERVER_PATH, port.c_str(),
                  std::to_string(version).c_str(), log.c_str(), "120000",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; pid > 0 && i < 500 && count("took") == 0; i++)
            sleepMilliseconds(10);
        return pid > 0 && count("took") > 0;
    }
    void stop() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    // How often a line was logged: "took" the port, was "ended", "ended-theirs".
    int count(const std::string &line) const {
        const std::string text = readFile(log);
        int found = 0;
        for (size_t at = text.find(line + "\n"); at != std::string::npos;
             at = text.find(line + "\n", at + 1))
            found += at == 0 || text[at - 1] == '\n';
        return found;
    }
    static int adbPort() { return atoi(getenv("ANDROID_ADB_SERVER_PORT")); }

  private:
    pid_t pid = -1;
    std::string log;
};

class OtherProgramsAdb : public RealAdbTest {
  protected:
    OtherProgram other;
    void *poller = nullptr;
    void TearDown() override {
        stopPoller();
        other.stop();
        RealAdbTest::TearDown();
    }
    void startPoller() {
        VirtualClock::uninstall(); // the poller and the other program on the real clock
        appState.pollerRunning = true;
        poller = startThread(statusPoller, nullptr);
        ASSERT_NE(poller, nullptr);
    }
    void stopPoller() {
        if (poller == nullptr)
            return;
        appState.pollerRunning = false;
        EXPECT_TRUE(waitForThread(poller, 30000));
        poller = nullptr;
    }
    // Milliseconds until the status text was `text`; -1 when it was not within `ms`.
    static int64_t millisecondsUntil(const std::string &text, uint64_t ms) {
        const uint64_t start = wallMilliseconds();
        while (wallMilliseconds() - start < ms) {
            if (statusText() == text)
                return static_cast<int64_t>(wallMilliseconds() - start);
            sleepMilliseconds(20);
        }
        return -1;
    }
};

TEST_F(OtherProgramsAdb, FightIsToldWithTheProgramsNameAndLeftAlone) {
    ASSERT_TRUE(other.start(joinPath(scratchFolder("other-program"), "log"), 40));
    startPoller();
    const int64_t told = millisecondsUntil(namedText, 20000);
    EXPECT_GE(told, 0) << statusText();
    printf("  the other program was named after %lld ms, having been ended %d times\n",
           static_cast<long long>(told), other.count("ended"));

    // No more of the fight: over five passes its server is not ended again.
    const int ended = other.count("ended");
    sleepMilliseconds(6000);
    EXPECT_EQ(other.count("ended"), ended);
    EXPECT_EQ(statusText(), namedText);

    // The owner closes it: the passes are as before once our server has the port.
    other.stop();
    const int64_t over = millisecondsUntil(initialStatusText, 20000);
    EXPECT_GE(over, 0) << statusText();
    printf("  the waiting text came back %lld ms after the other program was closed\n",
           static_cast<long long>(over));
    // And plugs the cabinet in again.
    plugIn();
    EXPECT_GE(millisecondsUntil(installText, 20000), 0) << statusText();
}

} // namespace
