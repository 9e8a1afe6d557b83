// The progress line and adb's failure words through each build an owner may run, played by
// Debian's real adb: as Debian ships it, as adb.exe prints on Windows (the tag "adb.exe", CR LF)
// and as current platform-tools print (logcat-like trace lines), the last two through the
// stand-in tool adb_as_built.cpp in place of the program's copy.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "cabinet/operations.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/adb_cabinet/adb_as_built_output.h"
#include "tests/adb_cabinet/adb_in_place.h"
#include "tests/adb_cabinet/real_adb.h"
#include "tests/support/discs_folder.h"
#include "tests/support/test_environment.h"

namespace {

// `text` with every "\n" written as `lineEnd`.
std::string withLineEnds(const std::string &text, const std::string &lineEnd) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// A trace line of either shape names its source file and line, as no answer of adb's does.
bool holdsTrace(const std::string &text) {
    static const std::regex source(R"([A-Za-z_]+\.cpp:[0-9]+)");
    return std::regex_search(text, source);
}

// The percentage a progress line shows; -1 without one.
int percentOf(const std::string &line) {
    const size_t sign = line.find('%');
    if (sign == std::string::npos)
        return -1;
    const size_t start = line.rfind(' ', sign) + 1;
    return std::stoi(line.substr(start, sign - start));
}

std::string buildName(const ::testing::TestParamInfo<AdbBuild> &param) {
    return adbBuildName(param.param);
}

TEST(AdbAsBuilt, RewritesAdbsOutputAsTheBuildPrintsIt) {
    const std::string trace =
        "adb.exe D 12-11 19:08:30  5698  5698 adb_io.cpp:107] writex: fd=6 len=65536 "
        "44415441f8ff0000 DATA....";
    const std::string own = "adb: error: failed to copy 'a' to 'b': remote write failed: No "
                            "space left on device\n[ 47%] /sdcard/roms/Disc/sub/second.bin: 66%\n";
    struct Case {
        AdbBuild build;
        std::string expected; // a pattern: current builds stamp each line with the milliseconds
    };
    const Case cases[] = {
        {AdbBuild::Debian, regexLiteral(trace + "\n" + own)},
        {AdbBuild::Windows, regexLiteral(trace + "\r\n" + withLineEnds(own, "\r\n"))},
        {AdbBuild::Current, regexLiteral("12-11 19:08:30.") + "[0-9]{3}" +
                                regexLiteral("  5698  5698 D adb.exe : adb_io.cpp:107 writex: fd=6 "
                                             "len=65536 44415441f8ff0000 DATA....\n" +
                                             own)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(adbBuildName(c.build));
        // As a pipe may hand the bytes over: one at a time, or all at once.
        for (size_t piece : {size_t{1}, size_t{4096}}) {
            AdbOutputRewriter rewriter(c.build);
            const std::string input = trace + "\n" + own;
            std::string out;
            for (size_t at = 0; at < input.size(); at += piece)
                out += rewriter.take(input.data() + at, std::min(piece, input.size() - at));
            out += rewriter.finish();
            EXPECT_TRUE(std::regex_match(out, std::regex(c.expected))) << out;
        }
    }

    // Debian's own tag and process numbers of five places and more.
    EXPECT_EQ(
        asCurrentBuildLine(
            "adb D 12-11 13:23:25 22687 22687 adb_client.cpp:154] _adb_connect: host:version", 7),
        "12-11 13:23:25.007 22687 22687 D adb     : adb_client.cpp:154 _adb_connect: "
        "host:version");
    for (const char *line :
         {"* daemon not running; starting now at tcp:5037", "List of devices attached",
          "127.0.0.1:5555\tdevice", "", "adb D 12-11 13:23:25 22687 22687 no source here"})
        EXPECT_EQ(asCurrentBuildLine(line, 7), line);
}

class AdbBuilds : public RealAdbTest, public ::testing::WithParamInterface<AdbBuild> {};

// The progress line of a paced disc copy moves through several figures, rising, and adb's answer
// comes back without a trace line: the trace was read as trace, and it counted every byte of the
// folder (the bytes the tool has read, the measure without a trace, are the stand-in's here and
// come nowhere near). adb and its server run up to about 4 MB ahead of the cabinet, so the folder
// is larger than that.
TEST_P(AdbBuilds, APacedDiscCopyMovesTheProgressLine) {
    const AdbBuild build = GetParam();
    fixture.control("{\"mode\": \"ready\", \"rate\": 3000000}");
    plugInReady();
    ASSERT_TRUE(prepareAdb());
    ASSERT_TRUE(putAdbInPlace(build));
    const std::string source = joinPath(scratchFolder("paced-source"), "Slow");
    const std::map<std::string, std::string> files = {{"a.bin", std::string(4000000, 'a')},
                                                      {"b.bin", std::string(4000000, 'b')},
                                                      {"note.txt", "hello\n"},
                                                      {"sub/c.bin", std::string(4000000, 'c')}};
    createPrivateFolder(source.c_str());
    createPrivateFolder(joinPath(source, "sub").c_str());
    for (const auto &file : files)
        writeFile(joinPath(source, file.first), file.second);
    const uint64_t folderBytes = 12000006;

    TransferProgress progress;
    beginTransfer(&progress, folderBytes);
    char output[8192];
    const int32_t result =
        runAdbMeasured(fixture.serial().c_str(), ("push \"" + source + "\" /sdcard/roms/").c_str(),
                       output, sizeof output, 300000, &progress, folderBytes);
    EXPECT_EQ(result, 0);
    const std::regex answer(
        regexLiteral(source + "/") +
        R"(: 4 files pushed, 0 skipped\. [0-9.]+ MB/s \(12000006 bytes in [0-9.]+s\))" +
        regexLiteral(adbLineEnd(build)));
    EXPECT_TRUE(std::regex_match(output, answer)) << output;
    EXPECT_EQ(progress.runMeasured, folderBytes);

    std::vector<int> figures;
    for (const std::string &line : recorded().progress)
        if (!line.empty())
            figures.push_back(percentOf(line));
    EXPECT_GE(std::set<int>(figures.begin(), figures.end()).size(), 3u)
        << "the line showed three figures at least";
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << "the figure only rises";
    EXPECT_TRUE(std::none_of(figures.begin(), figures.end(), [](int f) { return f < 0; }));
    EXPECT_EQ(std::count(figures.begin(), figures.end(), 100), 0) << "100% only once it is done";
    EXPECT_EQ(readFile(joinPath(joinPath(fixture.sdcard(), "roms"), "Slow/sub/c.bin")),
              files.at("sub/c.bin"));
}

// The cabinet's storage fills during a disc: the install fails with adb's own words, in its line
// ends, after the folder's name, and no status text of the whole install ever shows a trace line.
TEST_P(AdbBuilds, AFullStorageFailsTheCopyWithAdbsOwnWords) {
    const AdbBuild build = GetParam();
    // One file a folder, so that the order is fixed: adb sends a folder's files before its
    // sub-folders. The second file finds no room, after the first's DATA chunks have gone; df
    // claimed room enough, so the copy was begun.
    discs.addFolder("Disc", {{"first.bin", std::string(300000, 'f')}});
    discs.addFolder("Disc/sub", {{"second.bin", std::string(300000, 's')}});
    fixture.control("{\"mode\": \"ready\", \"sdcard_free\": 450000, \"df_free\": 100000000, "
                    "\"data_free\": 100000000}");
    plugInReady();
    ASSERT_TRUE(preparePackages());
    ASSERT_TRUE(putAdbInPlace(build));
    clearRecording();

    installWorker(nullptr);
    const std::string lineEnd = adbLineEnd(build);
    // adb's error on standard error, then on standard output the progress it had made.
    const std::regex said(
        regexLiteral("Copying discs failed.\nDisc\nadb: error: failed to copy '" + discs.path +
                     "/Disc/sub/second.bin' to '/sdcard/roms/Disc/sub/second.bin': remote write "
                     "failed: No space left on device" +
                     lineEnd) +
        R"(\[ *[0-9]+%\] /sdcard/roms/Disc/sub/second\.bin: [0-9]+%)" + regexLiteral(lineEnd));
    EXPECT_TRUE(std::regex_match(statusText(), said)) << statusText();
    const Recording seen = recorded();
    ASSERT_FALSE(seen.stages.empty());
    EXPECT_EQ(seen.stages.back(), Failed);
    EXPECT_NE(std::find(seen.stages.begin(), seen.stages.end(), CopyingDiscs), seen.stages.end());
    for (const std::string &text : seen.texts)
        EXPECT_FALSE(holdsTrace(text)) << text;
    EXPECT_EQ(fixture.packagePlace("com.arcade"), "data");
    EXPECT_EQ(readFile(joinPath(joinPath(fixture.sdcard(), "roms"), "Disc/first.bin")),
              std::string(300000, 'f'));
}

INSTANTIATE_TEST_SUITE_P(EachBuild, AdbBuilds,
                         ::testing::Values(AdbBuild::Debian, AdbBuild::Windows, AdbBuild::Current),
                         buildName);

// The stand-in's bare answers (no trace asked for) against Debian's adb run from the same folder:
// the same words in the build's line ends, the same exit codes, nothing added.
class AdbAsBuiltAnswers : public AdbBuilds {};

std::string answer(const char *tool, const std::string &line) {
    char output[8192];
    const int32_t code = runTool(tool, line.c_str(), output, sizeof output, 20000);
    return std::to_string(code) + ": " + output;
}

// The ids of the live processes of this test run whose command's first word is `program`.
std::vector<int> running(const std::string &program) {
    std::vector<int> found;
    for (int id : markedProcesses()) {
        const std::string command = readFile("/proc/" + std::to_string(id) + "/cmdline");
        if (command.substr(0, command.find('\0')) == program)
            found.push_back(id);
    }
    return found;
}

TEST_P(AdbAsBuiltAnswers, AnswerAsDebiansAdbInTheirLineEnds) {
    const AdbBuild build = GetParam();
    plugInReady();
    ASSERT_TRUE(prepareAdb());
    ASSERT_TRUE(extractResource(platformToolFiles[0].resourceId,
                                joinPath(workDir(), "adb-debian").c_str()));
    ASSERT_TRUE(putAdbInPlace(build));
    const std::string lines[] = {"devices", "shell pm path com.arcade",
                                 "shell pm path com.nothing.here",
                                 "push \"" + joinPath(workDir(), "missing") + "\" /sdcard/roms/"};
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(answer("adb", line), withLineEnds(answer("adb-debian", line), adbLineEnd(build)));
    }

    // Waiting for a device in recovery never ends: at the limit the stand-in and adb end together.
    char output[8192];
    EXPECT_EQ(runTool("adb", "wait-for-recovery", output, sizeof output, 2000), 259);
    std::vector<int> left = running("adb.exe");
    for (int i = 0; i < 100 && !left.empty(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = running("adb.exe");
    }
    EXPECT_TRUE(left.empty()) << "adb outlived the run: " << left.front();
    EXPECT_TRUE(running(joinPath(workDir(), "adb")).empty());
}

INSTANTIATE_TEST_SUITE_P(OtherBuilds, AdbAsBuiltAnswers,
                         ::testing::Values(AdbBuild::Windows, AdbBuild::Current), buildName);

} // namespace
