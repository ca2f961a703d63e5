// Test-only helper for the Wine tests: holds a file open without sharing, as
// an editor or a copy program may, so that nobody else can open it.
//
//   holdfile <path> <ms> <section> <key>
//
// Opens the file with share mode 0 and prints "held <value>", where <value>
// is what GetPrivateProfileStringA reads from the section and key while the
// file is held (empty when the read fails), keeps it for <ms>, closes it and
// prints "released".  Ends with 1 when the file cannot be opened.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "holdfile: bad arguments\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("cannot open %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    char value[256] = "";
    GetPrivateProfileStringA(argv[3], argv[4], "", value, sizeof value, argv[1]);
    printf("held %s\n", value);
    fflush(stdout);
    Sleep(atoi(argv[2]));
    CloseHandle(file);
    printf("released\n");
    fflush(stdout);
    return 0;
}
