// A library a program needs beside it, as adb.exe needs AdbWinApi.dll.
extern "C" __declspec(dllexport) int neededAnswer() { return 7; }
