// Holds a file open the way another Windows program may: for reading and
// writing by others, but not for deleting; or, with --alone, for nobody
// else at all. Says "held" once it has the file, and lets it go when its
// standard input ends.
//
//   hold_file [--alone] PATH
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    const bool alone = argc == 3 && std::strcmp(argv[1], "--alone") == 0;
    if (argc != 2 && !alone) {
        std::fprintf(stderr, "usage: hold_file [--alone] PATH\n");
        return 2;
    }
    const char *path = argv[argc - 1];
    const DWORD sharing = alone ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open %s: %lu\n", path, GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
