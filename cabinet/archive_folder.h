// Whether the program was started from inside an archive: opened there, an archive program
// unpacks the executable alone into a temporary folder of its own and starts it from there, so
// nothing that lies beside it in the archive (the discs folder) is beside it on the disk.
#pragma once

// True when a folder on the executable's path has the name such a temporary folder has:
// Windows' own "Temp1_Quillmere.zip" (a number, then the archive's name), 7-Zip's "7zO" or "7zE"
// with hexadecimal digits, WinRAR's "Rar$EXa..." or "Rar$DIa...", and on Linux the GNOME and
// MATE archive managers' ".fr-XXXXXX". Letters in any case, as Windows' file names have them.
bool insideArchiveFolder(const char *executablePath);
