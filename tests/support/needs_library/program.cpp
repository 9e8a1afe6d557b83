// A program that cannot start without NeededLibrary.dll beside it; it ends with 7 when it runs,
// or, asked with "error-mode", with the error mode it was started with.
#include <windows.h>

extern "C" __declspec(dllimport) int neededAnswer();

int main(int argc, char **argv) {
    if (argc > 1 && lstrcmpA(argv[1], "error-mode") == 0)
        return static_cast<int>(GetErrorMode());
    return neededAnswer();
}
