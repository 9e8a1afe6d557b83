#include "tests/adb_cabinet/adb_in_place.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "payload/payload.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Where the tool goes in the work folder, and the file it is made in first, so that a run never
// finds half a tool; false before the work folder exists.
bool toolPlaces(fs::path *tool, fs::path *placing) {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    if (workDir[0] == '\0')
        return false;
    *tool = fs::path(workDir) / platformToolFiles[0].fileName;
    *placing = fs::path(workDir) / "adb.placing";
    return true;
}

} // namespace

bool putAdbInPlace(AdbBuild build) {
    fs::path tool, placing;
    if (!toolPlaces(&tool, &placing))
        return false;
    if (build == AdbBuild::Debian) {
        unsetenv("QUILLMERE_ADB_AS");
        // The program's own copy, as it unpacks it.
        if (!extractResource(platformToolFiles[0].resourceId, placing.c_str()))
            return false;
    } else {
        setenv("QUILLMERE_ADB_AS", adbBuildName(build), 1);
        std::error_code failed;
        fs::copy_file(ADB_AS_BUILT_PATH, placing, fs::copy_options::overwrite_existing, failed);
        if (failed)
            return false;
        fs::permissions(placing, fs::perms::owner_all, failed);
        if (failed)
            return false;
    }
    return rename(placing.c_str(), tool.c_str()) == 0;
}

bool putScriptInPlace(const std::string &script) {
    fs::path tool, placing;
    if (!toolPlaces(&tool, &placing))
        return false;
    FILE *file = fopen(placing.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = fwrite(script.data(), 1, script.size(), file) == script.size();
    if (fclose(file) != 0 || !written)
        return false;
    std::error_code failed;
    fs::permissions(placing, fs::perms::owner_all, failed);
    return !failed && rename(placing.c_str(), tool.c_str()) == 0;
}
