// Another program's adb server on adb's port: asked with real loopback connections to a stand-in
// server on a thread of this test, while the simulator plays our adb and its server lines.
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "adb/adb_version.h"
#include "adb/other_adb_server.h"
#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "cabinet/absence_reasons.h"
#include "cabinet/operations.h"
#include "cabinet/status_poller.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/port_stand_in.h"
#include "tests/support/test_environment.h"

namespace {

const char unnamedText[] = "Another program uses adb.\nClose it, then replug\nthe cabinet.";
const char installText[] = "Cabinet detected.\nPress INSTALL to begin.";

// What our adb prints, run after run, while another version's server takes the port back each
// time: it ends that server and starts its own.
const char fightingDevices[] =
    "devices\t*\tanswer\t0\tadb server version (40) doesn't match this client (41); "
    "killing...\\n* daemon not running; starting now at tcp:5037\\n"
    "* daemon started successfully\\nList of devices attached\\n\\n";

std::string namedText(const std::string &name) {
    return "Another program uses adb:\n" + name + "\nClose it, replug the cabinet.";
}

// The text the window shows for the stand-in of this test process: named where the system tells
// who listens (not under Wine, which reports no process for a listener).
std::string textForThisProgram() {
    return underWine() ? std::string(unnamedText) : namedText(testProgramName());
}

TEST(OtherAdbServerAnswers, ReadsTheVersions) {
    struct ReplyCase {
        const char *reply;
        int version;
    } replies[] = {
        {"OKAY00040029", 41}, {"OKAY00040028", 40}, {"OKAY0004001f", 31}, {"OKAY0004002", -1},
        {"FAIL00040029", -1}, {"OKAY00050029", -1}, {"OKAY0004x029", -1}, {"", -1},
    };
    for (const ReplyCase &c : replies)
        EXPECT_EQ(versionFromServerReply(c.reply, strlen(c.reply)), c.version) << c.reply;

    struct ToolCase {
        const char *output;
        int version;
    } tools[] = {
        {"Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /x/adb\n", 41},
        {"Android Debug Bridge version 1.0.39\r\nRevision 3db08f2c6889-android\r\n", 39},
        {"Android Debug Bridge version 1.0.41 \n", 41},
        {"adb: unknown command version\n", -1},
        {"Android Debug Bridge version 1.0.\n", -1},
        {"", -1},
    };
    for (const ToolCase &c : tools)
        EXPECT_EQ(versionFromToolOutput(c.output), c.version) << c.output;
}

TEST(OtherAdbServerAnswers, TextNamesTheProgramWhenItIsKnown) {
    char text[96];
    otherAdbProgramText("HiSuite.exe", text, sizeof text);
    EXPECT_STREQ(text, "Another program uses adb:\nHiSuite.exe\nClose it, replug the cabinet.");
    otherAdbProgramText(nullptr, text, sizeof text);
    EXPECT_STREQ(text, unnamedText);
    otherAdbProgramText("", text, sizeof text);
    EXPECT_STREQ(text, unnamedText);
    // A long name is cut, and the whole still fits a cause line's 96 bytes.
    otherAdbProgramText("AVeryLongProgramFileNameOfSomeSuite.exe", text, sizeof text);
    EXPECT_STREQ(text,
                 "Another program uses adb:\nAVeryLongProgramFileNameOfSome\nClose it, replug the "
                 "cabinet.");
}

class OtherAdbServer : public CabinetTest {
  protected:
    PortStandIn other;
    void SetUp() override {
        CabinetTest::SetUp();
        ASSERT_TRUE(prepareAdb());
    }
    void TearDown() override {
        other.stop();
        setEnvironment("ANDROID_ADB_SERVER_PORT", nullptr);
        CabinetTest::TearDown();
    }
    void useThePortOf(const PortStandIn &server) const {
        setEnvironment("ANDROID_ADB_SERVER_PORT", std::to_string(server.port()).c_str());
    }
    size_t runsOf(const std::string &line) const {
        size_t count = 0;
        for (const auto &arguments : commands())
            count += arguments == words(line);
        return count;
    }
};

TEST_F(OtherAdbServer, AsksTheListenerAndEndsNothing) {
    ASSERT_TRUE(other.start(40));
    useThePortOf(other);
    char reply[12];
    EXPECT_EQ(loopbackExchange(other.port(), "000chost:version", 16, reply, sizeof reply, 2000),
              12);
    EXPECT_EQ(std::string(reply, 12), "OKAY00040028");
    char name[programNameSize] = "";
    if (underWine()) {
        EXPECT_FALSE(portListenerName(other.port(), name, sizeof name)) << name;
    } else {
        ASSERT_TRUE(portListenerName(other.port(), name, sizeof name));
        EXPECT_STREQ(name, testProgramName());
    }
    EXPECT_EQ(adbPortHolder(), PortHolder::Other);
    // Our version is asked of our adb, once for the whole run (an earlier test may have asked).
    const size_t asked = runsOf("version");
    EXPECT_LE(asked, 1u);
    EXPECT_EQ(adbPortHolder(), PortHolder::Other);
    EXPECT_EQ(runsOf("version"), asked);
    EXPECT_EQ(other.kills(), 0);
    EXPECT_EQ(other.versionQuestions(), 3);

    other.stop();
    EXPECT_EQ(loopbackExchange(other.port(), "000chost:version", 16, reply, sizeof reply, 2000),
              loopbackNobodyListens);
    EXPECT_FALSE(portListenerName(other.port(), name, sizeof name));
    EXPECT_EQ(adbPortHolder(), PortHolder::Free);

    PortStandIn ours;
    ASSERT_TRUE(ours.start(41));
    useThePortOf(ours);
    EXPECT_EQ(adbPortHolder(), PortHolder::Ours);
    ours.stop();

    // A listener that never answers would hold every adb run up: it is not ours.
    PortStandIn silent;
    ASSERT_TRUE(silent.start(41, false));
    useThePortOf(silent);
    const uint64_t start = wallMilliseconds();
    EXPECT_EQ(adbPortHolder(), PortHolder::Other);
    EXPECT_LT(wallMilliseconds() - start, 5000u);
    silent.stop();
}

// The poller, a pass at a time: two passes whose runs ended another version's server tell of the
// fight; from then on no adb runs while that server holds the port, and the program that holds it
// is named. Once it has gone, and our server lives from one pass to the next, the passes are as
// before.
TEST_F(OtherAdbServer, PollerTellsOfTheFightAndStaysOutOfIt) {
    ASSERT_TRUE(other.start(40));
    useThePortOf(other);
    cabinet.write("faults", std::string(fightingDevices) + "\n");
    SteppedClock::install();
    void *poller = startThread(statusPoller, nullptr);
    ASSERT_NE(poller, nullptr);
    SteppedPasses passes;
    ASSERT_TRUE(passes.next());
    EXPECT_EQ(statusText(), initialStatusText) << "one such run alone may be a server left behind";
    ASSERT_TRUE(passes.next());
    EXPECT_EQ(statusText(), unnamedText);
    const size_t devicesRuns = runsOf("devices");
    EXPECT_EQ(devicesRuns, 2u);
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(passes.next());
        EXPECT_EQ(statusText(), textForThisProgram());
    }
    EXPECT_EQ(runsOf("devices"), devicesRuns)
        << "no adb runs while the other server holds the port";
    EXPECT_EQ(other.kills(), 0);

    // The other program closes; our first run starts our server, and it is still there at the
    // next pass.
    other.stop();
    cabinet.write("faults", "");
    cabinet.setLink("ready");
    ASSERT_TRUE(passes.next());
    EXPECT_EQ(statusText(), installText);
    EXPECT_EQ(runsOf("devices"), devicesRuns + 1);
    ASSERT_TRUE(passes.next());
    EXPECT_EQ(statusText(), installText);

    appState.pollerRunning = false;
    SteppedClock::uninstall();
    EXPECT_TRUE(waitForThread(poller, 30000));
}

// The fight goes on while the other program keeps its server: a run that finds the port free
// starts ours, which is ended again before the next pass.
TEST_F(OtherAdbServer, FightIsOverOnlyOnceOurServerLives) {
    ASSERT_TRUE(other.start(40));
    useThePortOf(other);
    cabinet.write("faults", std::string(fightingDevices) + "\n");
    AbsenceLooks looks;
    startAbsenceLooks(&looks);
    CabinetSearch found;
    EXPECT_EQ(lookForCabinet(&looks, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found),
              nullptr);
    EXPECT_EQ(lookForCabinet(&looks, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found),
              std::string(unnamedText));
    other.stop(); // the port is free: our adb runs, and starts its server once more
    const char *reason =
        lookForCabinet(&looks, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found);
    EXPECT_EQ(reason, std::string(unnamedText));
    EXPECT_EQ(runsOf("devices"), 3u);
    // The server that run started lives until the next run.
    char output[1024];
    runAdb("start-server", output, sizeof output, 30000);
    cabinet.write("faults", "");
    EXPECT_EQ(lookForCabinet(&looks, nullptr, nullptr, Unanswered::MayBeTheCabinet, &found),
              nullptr);
    EXPECT_EQ(found.link, NoCabinet);
}

// An operation's wait tells the same, and ends with it instead of "No cabinet found...".
TEST_F(OtherAdbServer, WaitTellsOfTheFightAndFailsWithIt) {
    ASSERT_TRUE(other.start(40));
    useThePortOf(other);
    cabinet.write("faults", std::string(fightingDevices) + "\n");
    char serial[serialSize] = "";
    EXPECT_FALSE(waitForCabinet(90000, serial, sizeof serial));
    const std::vector<std::string> texts = recorded().texts;
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Waiting for cabinet...\nConnect USB and enable\nUSB debugging.");
    EXPECT_EQ(texts[1], unnamedText);
    EXPECT_EQ(texts.back(), textForThisProgram());
    EXPECT_EQ(noCabinetReason(), textForThisProgram());
    EXPECT_EQ(runsOf("devices"), 2u);
    EXPECT_EQ(other.kills(), 0);
}

// The cause line an operation's step gives when adb's server was taken from under it twice.
TEST_F(OtherAdbServer, CauseNamesTheProgramThatHoldsThePort) {
    ASSERT_TRUE(other.start(40));
    useThePortOf(other);
    char cause[causeTextSize];
    otherAdbProgramCause(cause, sizeof cause);
    EXPECT_EQ(cause, textForThisProgram());
    // Our server holds the port again now: the program named last is named still.
    other.stop();
    otherAdbProgramCause(cause, sizeof cause);
    EXPECT_EQ(cause, textForThisProgram());
}

} // namespace
