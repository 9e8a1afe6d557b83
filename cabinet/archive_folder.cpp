#include "cabinet/archive_folder.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "platform/platform.h"

static bool sameLetters(const char *name, size_t length, const char *prefix) {
    const size_t prefixLength = strlen(prefix);
    if (length < prefixLength)
        return false;
    for (size_t i = 0; i < prefixLength; i++)
        if (tolower(static_cast<unsigned char>(name[i])) !=
            tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

static size_t countWhile(const char *text, size_t length, int (*is)(int)) {
    size_t count = 0;
    while (count < length && is(static_cast<unsigned char>(text[count])) != 0)
        count++;
    return count;
}

// Windows' compressed folders: "Temp", the number of the copy, "_", then the archive's name
// ("Temp1_Quillmere.zip", "Temp2_Quillmere (1).zip").
static bool explorersFolder(const char *name, size_t length) {
    if (!sameLetters(name, length, "Temp"))
        return false;
    const size_t digits = countWhile(name + 4, length - 4, isdigit);
    return digits > 0 && 4 + digits + 1 < length && name[4 + digits] == '_';
}

// 7-Zip: "7zO" when a file is opened from its window, "7zE" when it is dragged out, each with a
// hexadecimal number ("7zO8A3C5F12").
static bool sevenZipsFolder(const char *name, size_t length) {
    if (!sameLetters(name, length, "7zO") && !sameLetters(name, length, "7zE"))
        return false;
    return length > 3 && countWhile(name + 3, length - 3, isxdigit) == length - 3;
}

// WinRAR: "Rar$EXa" (opened) or "Rar$DIa" (dragged out) with numbers ("Rar$EXa1234.5678").
static bool winRarsFolder(const char *name, size_t length) {
    return sameLetters(name, length, "Rar$EX") || sameLetters(name, length, "Rar$DI");
}

// File Roller and Engrampa: ".fr-" and six random characters.
static bool fileRollersFolder(const char *name, size_t length) {
    return length == 10 && strncmp(name, ".fr-", 4) == 0;
}

bool insideArchiveFolder(const char *executablePath) {
    const char *name = executablePath;
    // Every folder on the path; the last part is the executable's own name.
    for (const char *end = strchr(name, platformPathSeparator); end != nullptr;
         name = end + 1, end = strchr(name, platformPathSeparator)) {
        const size_t length = static_cast<size_t>(end - name);
        if (explorersFolder(name, length) || sevenZipsFolder(name, length) ||
            winRarsFolder(name, length) || fileRollersFolder(name, length))
            return true;
    }
    return false;
}
