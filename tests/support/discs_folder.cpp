/*
 * Builds and inspects the discs folder beside the test executable through the platform layer's
 * narrow-text calls. Tests add sub-folders and loose files; folderOrder lists the sub-folders not
 * starting with a dot, in the system's listing order. expectedPushes and expectedListings derive,
 * in that same order, the argument lists the simulator should log for each folder. matchesCabinet
 * compares every file under those sub-folders, by relative path and bytes, with what the simulator
 * stored under its sdcard/roms folder.
 */
#include "tests/support/discs_folder.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "platform/platform.h"
#include "tests/support/test_environment.h"

DiscsFolder::DiscsFolder() {
    char executable[1024] = "";
    executablePath(executable, sizeof executable);
    // Cuts the path at its last separator to keep the executable's folder, e.g. C:\t\tests.exe
    // gives C:\t and so C:\t\discs; without a separator the whole text is kept.
    if (char *last = strrchr(executable, platformPathSeparator))
        *last = '\0';
    path = joinPath(executable, "discs");
}

void DiscsFolder::remove() const { removeTree(path); }

void DiscsFolder::addFolder(const std::string &name, const Files &files) const {
    // The discs folder is made first so a sub-folder can be added when nothing exists yet.
    createPrivateFolder(path.c_str());
    const std::string folder = joinPath(path, name);
    createPrivateFolder(folder.c_str());
    for (const auto &file : files) {
        bool opened = false;
        // Each pair names a file directly inside the new sub-folder and gives its bytes.
        writeWholeFile(joinPath(folder, file.first).c_str(), file.second.data(),
                       static_cast<uint32_t>(file.second.size()), false, &opened);
    }
}

void DiscsFolder::addFile(const std::string &name, const std::string &bytes) const {
    createPrivateFolder(path.c_str());
    bool opened = false;
    writeWholeFile(joinPath(path, name).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                   false, &opened);
}

struct Entry {
    std::string name;
    bool isFolder;
};

// Appends each entry to the vector given as context, keeping the listing's order, and returns true
// for every entry.
static bool collect(const char *name, bool isFolder, void *context) {
    static_cast<std::vector<Entry> *>(context)->push_back({name, isFolder});
    return true;
}

static std::vector<Entry> entries(const std::string &folder) {
    std::vector<Entry> list;
    listFolder(folder.c_str(), collect, &list);
    return list;
}

std::vector<std::string> DiscsFolder::folderOrder() const {
    std::vector<std::string> names;
    for (const Entry &entry : entries(path))
        if (entry.isFolder && entry.name[0] != '.')
            names.push_back(entry.name);
    return names;
}

std::vector<std::vector<std::string>> DiscsFolder::expectedPushes() const {
    std::vector<std::vector<std::string>> pushes;
    for (const std::string &name : folderOrder())
        pushes.push_back({"push", "--sync", asLogged(joinPath(path, name)), "/sdcard/roms/"});
    return pushes;
}

std::vector<std::vector<std::string>> DiscsFolder::expectedListings() const {
    std::vector<std::vector<std::string>> listings;
    for (const std::string &name : folderOrder()) {
        std::string quoted;
        for (char c : name)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        // The whole command is one shell argument: a find over the folder printing size,
        // modification time and path for each file.
        listings.push_back({"shell", asLogged("find '/sdcard/roms/" + quoted +
                                              "' -type f -exec stat -c '%s %Y %n' {} +")});
    }
    return listings;
}

// Relative path -> bytes of every file below `folder`.
static void tree(const std::string &folder, const std::string &prefix,
                 std::map<std::string, std::string> *files) {
    for (const Entry &entry : entries(folder)) {
        // Skips the self and parent entries so the walk does not revisit folders.
        if (entry.name == "." || entry.name == "..")
            continue;
        const std::string full = joinPath(folder, entry.name);
        if (entry.isFolder)
            tree(full, prefix + entry.name + "/", files);
        else
            (*files)[prefix + entry.name] = readFile(full);
    }
}

bool DiscsFolder::matchesCabinet(const SimCabinet &cabinet) const {
    std::map<std::string, std::string> sent;
    for (const std::string &name : folderOrder())
        tree(joinPath(path, name), name + "/", &sent);
    std::map<std::string, std::string> arrived;
    const std::string roms = joinPath(joinPath(cabinet.folder, "sdcard"), "roms");
    for (const Entry &entry : entries(roms))
        if (entry.isFolder && entry.name != "." && entry.name != ".." && entry.name != "system" &&
            entry.name != "saves")
            tree(joinPath(roms, entry.name), entry.name + "/", &arrived);
    // Each missing or extra path is its own failure; a file present on both sides with different
    // bytes makes the maps differ without either message.
    if (sent != arrived) {
        for (const auto &file : sent)
            if (!arrived.count(file.first))
                ADD_FAILURE_AT(__FILE__, __LINE__) << "not on the cabinet: " << file.first;
        for (const auto &file : arrived)
            if (!sent.count(file.first))
                ADD_FAILURE_AT(__FILE__, __LINE__) << "not sent: " << file.first;
    }
    return sent == arrived;
}
