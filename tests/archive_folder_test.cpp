// The note under "Done!" when no discs folder lies beside the executable, and how the program
// tells that it was started from inside an archive.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

#include "cabinet/archive_folder.h"
#include "cabinet/operations.h"
#include "platform/platform.h"
#include "tests/support/test_environment.h"

namespace {

// A path of folders below a root, with the executable's name last.
std::string pathOf(std::initializer_list<const char *> parts) {
    std::string path = "root";
    for (const char *part : parts)
        path = joinPath(path, part);
    return path;
}

TEST(ArchiveFolder, TheArchiveProgramsTemporaryFoldersAreKnownByTheirNames) {
    struct Case {
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        // Windows' compressed folders, also for an executable in a folder of the archive.
        {pathOf({"Temp", "Temp1_Quillmere.zip", "Quillmere.exe"}), true},
        {pathOf({"Temp", "Temp12_Quillmere (1).zip", "Quillmere", "Quillmere.exe"}), true},
        {pathOf({"TEMP", "temp1_quillmere.zip", "Quillmere.exe"}), true},
        // 7-Zip, opened from its window and dragged out.
        {pathOf({"Temp", "7zO8A3C5F12", "Quillmere.exe"}), true},
        {pathOf({"Temp", "7zE4c3a2b1f", "Quillmere.exe"}), true},
        // WinRAR, opened and dragged out.
        {pathOf({"Temp", "Rar$EXa14804.21839", "Quillmere.exe"}), true},
        {pathOf({"Temp", "Rar$DIa0.512", "Quillmere.exe"}), true},
        // File Roller and Engrampa.
        {pathOf({"tmp", ".fr-a1B2c3", "Quillmere"}), true},
        // Folders of the owner's own.
        {pathOf({"Downloads", "Quillmere", "Quillmere.exe"}), false},
        {pathOf({"Temp", "Quillmere.exe"}), false},
        {pathOf({"Temp1", "Quillmere.exe"}), false},
        {pathOf({"Temp1_", "Quillmere.exe"}), false},
        {pathOf({"Tempest_Games", "Quillmere.exe"}), false},
        {pathOf({"7zip stuff", "Quillmere.exe"}), false},
        {pathOf({"7zO", "Quillmere.exe"}), false},
        {pathOf({"RarFiles", "Quillmere.exe"}), false},
        {pathOf({".fr-notes-2024", "Quillmere"}), false},
        // The executable's own name is no folder.
        {pathOf({"Games", "Temp1_Quillmere.zip"}), false},
        {"Quillmere.exe", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(insideArchiveFolder(c.path.c_str()), c.inside) << c.path;
}

// The note goes by what is on the disk beside the executable: a discs folder there (even an
// empty one) needs no note; without one, or with a file of that name, the note says so, and from
// an archive's temporary folder it says to extract the archive first.
TEST(ArchiveFolder, NoteSaysThatNoDiscsFolderWasFoundAndWhatToDo) {
    const std::string root = scratchFolder("discs-note");
    struct Case {
        const char *folder;
        const char *discs; // "folder", "file" or "none"
        const char *note;  // null: none
    };
    const Case cases[] = {
        {"Quillmere", "none", "No discs folder was found\nbeside Quillmere."},
        {"Quillmere", "file", "No discs folder was found\nbeside Quillmere."},
        {"Quillmere", "folder", nullptr},
        {"Temp1_Quillmere.zip", "none",
         "No discs folder was found\nbeside Quillmere. Extract the\nZIP and start it from there."},
        {"7zO8A3C5F12", "none",
         "No discs folder was found\nbeside Quillmere. Extract the\nZIP and start it from there."},
        {"Temp1_Quillmere.zip", "folder", nullptr},
    };
    for (const Case &c : cases) {
        const std::string folder = joinPath(root, c.folder);
        removeTree(folder);
        ASSERT_TRUE(createPrivateFolder(folder.c_str()));
        const std::string discs = joinPath(folder, "discs");
        if (std::string(c.discs) == "folder")
            ASSERT_TRUE(createPrivateFolder(discs.c_str()));
        else if (std::string(c.discs) == "file")
            writeFile(discs, "not a folder");
        const char *note = noDiscsFolderNote(joinPath(folder, "Quillmere.exe").c_str());
        EXPECT_EQ(note == nullptr ? std::string("(none)") : std::string(note),
                  c.note == nullptr ? std::string("(none)") : std::string(c.note))
            << c.folder << ", discs: " << c.discs;
    }
    removeTree(root);
}

} // namespace
