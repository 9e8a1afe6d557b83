// adb's answers, as the real tool prints them, read for a cause the owner can act on.
#include <gtest/gtest.h>
#include <string>

#include "adb/failure_causes.h"
#include "platform/platform.h"

namespace {

// Each case pairs an answer as adb prints it with the run's result and the expected cause. Answers
// keep their trailing newlines, carriage returns and follow-on lines, so the cause has to be found
// inside the text rather than at its end. A childStillRunning result gives NoAnswer whatever the
// text says. An empty answer with result 1 or -1 gives None.
TEST(FailureCauses, EachAnswerGivesItsCause) {
    // adb writes this before every install failure. When only "Performing Streamed Install"
    // follows it, the expected cause is LinkLost, so the prefix alone never names a cause.
    const char *const failed = "adb: failed to install Emulator.apk: ";
    const std::string copy =
        "adb: error: failed to copy 'discs/A/a.bin' to '/sdcard/roms/A/a.bin': ";
    // Each row holds adb's text, the run's exit result (childStillRunning when the run passed its
    // limit) and the cause the reading must give.
    const struct {
        std::string answer;
        int32_t result;
        FailureCause cause;
    } cases[] = {
        {std::string(failed) +
             "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\nPerforming Streamed Install\n",
         1, FailureCause::StorageFull},
        {std::string(failed) +
             "Failure [INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.arcade signatures do not "
             "match previously installed version; ignoring!]\r\nPerforming Streamed Install\r\n",
         1, FailureCause::OtherCopy},
        {std::string(failed) + "Failure [INSTALL_FAILED_SHARED_USER_INCOMPATIBLE]\n", 1,
         FailureCause::OtherCopy},
        {std::string(failed) + "Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n", 1,
         FailureCause::NewerCopy},
        {std::string(failed) + "Failure [INSTALL_FAILED_OLDER_SDK]\n", 1, FailureCause::CannotRun},
        {std::string(failed) + "Failure [INSTALL_FAILED_NO_MATCHING_ABIS: Failed to extract native "
                               "libraries, res=-113]\n",
         1, FailureCause::CannotRun},
        {std::string(failed) +
             "Failure [INSTALL_FAILED_USER_RESTRICTED: Install canceled by user]\n",
         1, FailureCause::UsbInstallOff},
        {std::string(failed) + "Failure [INSTALL_FAILED_VERIFICATION_FAILURE]\n", 1,
         FailureCause::CheckRefused},
        {std::string(failed) + "Failure [INSTALL_FAILED_INVALID_APK]\n", 1, FailureCause::Damaged},
        {std::string(failed) + "Failure [INSTALL_PARSE_FAILED_NOT_APK: Failed to parse "
                               "/data/app/vmdl1234.tmp/base.apk]\n",
         1, FailureCause::Damaged},
        // Android 7 to 9 print some codes as bare numbers.
        {"Failure [-4]\n", 1, FailureCause::StorageFull},
        {"Failure [-7]\n", 1, FailureCause::OtherCopy},
        {"Failure [-25]\n", 1, FailureCause::NewerCopy},
        {"Failure [-113]\n", 1, FailureCause::CannotRun},
        {"Failure [-111]\n", 1, FailureCause::UsbInstallOff},
        {"Failure [-22]\n", 1, FailureCause::CheckRefused},
        {"Failure [-104: Failed collecting certificates]\n", 1, FailureCause::Damaged},
        // The link dropped, or the cabinet went away.
        {std::string(failed) + "Performing Streamed Install\n", 1, FailureCause::LinkLost},
        {"Performing Push Install\nerror: device offline\n", 255, FailureCause::LinkLost},
        {"error: no devices/emulators found\nPerforming Push Install\nadb: error: failed to get "
         "feature set: no devices/emulators found\n",
         255, FailureCause::LinkLost},
        {copy + "couldn't read from device\n", 1, FailureCause::LinkLost},
        {copy + "no response: Connection reset by peer\n", 1, FailureCause::LinkLost},
        {"adb: error: 65544-byte write failed: Broken pipe\n", 1, FailureCause::LinkLost},
        {"adb: error: failed to get feature set: device 'R58M12ABCDE' not found\n", 1,
         FailureCause::LinkLost},
        // The cabinet's storage.
        {copy + "remote write failed: No space left on device\r\n", 1, FailureCause::StorageFull},
        {copy + "remote couldn't create file: Read-only file system\n", 1,
         FailureCause::FolderRefused},
        {copy + "remote couldn't create file: Permission denied\n", 1, FailureCause::FolderRefused},
        {copy + "remote secure_mkdirs failed: Operation not permitted\n", 1,
         FailureCause::FolderRefused},
        // A file here.
        {"adb: error: cannot stat 'discs/A': No such file or directory\n", 1,
         FailureCause::LocalFile},
        {"adb: error: failed to read all of 'discs/A/a.bin': Permission denied\n", 1,
         FailureCause::LocalFile},
        {"adb: error: opening 'discs/A/b.bin' locally failed: Permission denied\n", 1,
         FailureCause::LocalFile},
        {"adb: error: cannot open 'discs/A/sub/': Permission denied\n", 1, FailureCause::LocalFile},
        // A run past its limit.
        {"", childStillRunning, FailureCause::NoAnswer},
        {"- waiting for device -\n", childStillRunning, FailureCause::NoAnswer},
        // Nothing known: adb's own words say it.
        {"adb: error: connect failed: closed\n", 1, FailureCause::None},
        {"Failure [DELETE_FAILED_INTERNAL_ERROR]\n", 1, FailureCause::None},
        {"Failure [-99]\n", 1, FailureCause::None},
        {"Failure [INSTALL_FAILED_SOMETHING_NEW]\n", 1, FailureCause::None},
        {"", 1, FailureCause::None},
        {"", -1, FailureCause::None},
    };
    // The answer is streamed after the check so a failing case names its own text. Both causes are
    // cast to int so they compare and print as plain numbers.
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<int>(causeOfFailure(c.answer.c_str(), c.result)),
                  static_cast<int>(c.cause))
            << c.answer;
}

// Each sentence is two short lines: what happened, and what to do.
TEST(FailureCauses, EachCauseIsTwoShortLines) {
    // None has the empty sentence, so an unknown failure adds no lines under adb's own words.
    EXPECT_STREQ(causeSentence(FailureCause::None), "");
    // The loop counts on every cause from StorageFull to NoAnswer being consecutive enumerators
    // with None outside that range. A cause added outside it would go unchecked.
    for (int i = static_cast<int>(FailureCause::StorageFull);
         i <= static_cast<int>(FailureCause::NoAnswer); i++) {
        // The sentence is copied into a std::string so find and size can measure both of its
        // lines.
        const std::string sentence = causeSentence(static_cast<FailureCause>(i));
        // The first newline splits the sentence into what happened and what to do.
        const size_t lineEnd = sentence.find('\n');
        // A sentence with no newline fails here and stops this pass, because the checks below need
        // a split.
        ASSERT_NE(lineEnd, std::string::npos) << sentence;
        // A second newline after the first would make three lines, which fails.
        EXPECT_EQ(sentence.find('\n', lineEnd + 1), std::string::npos) << sentence;
        // lineEnd is also the first line's length. In "Lost the link to the cabinet.\nCheck the
        // cable, try again." it is 29, within 31.
        EXPECT_LE(lineEnd, 31u) << sentence;
        // The second line's length is the size minus the first line and its newline. For the same
        // 57-character sentence that is 57 - 29 - 1 = 27.
        EXPECT_LE(sentence.size() - lineEnd - 1, 31u) << sentence;
    }
}

} // namespace
