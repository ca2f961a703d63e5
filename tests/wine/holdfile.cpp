// Test-only helper for the Wine tests: holds a file open without sharing, as
// an editor or a copy program may, so that nobody else can open it; or, at a
// given moment of the installed poll, holds or empties it for a while.
//
//   holdfile <path> <ms> <section> <key>
//
// Opens the file with share mode 0 and prints "held <value>", where <value>
// is what GetPrivateProfileStringA reads from the section and key while the
// file is held (empty when the read fails), keeps it for <ms>, closes it and
// prints "released".  Ends with 1 when the file cannot be opened.
//
//   holdfile tick <path> <class> <title> <after ms> <for ms> hold|empty
//
// Waits (up to 120 s) for the title of the window of the class to become
// <title>, then <after ms> more; then holds the file without sharing, or
// empties it as an editor does when it saves, for <for ms>, and lets it go,
// or writes its bytes back.  Prints "title", then "held <ms>" or
// "emptied <ms>" and "released <ms>" or "restored <ms>", each with the time
// since the title changed.  Ends with 1 when the file cannot be had.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

int Hold(char **argv) {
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

bool ReadAll(const char *path, std::string *bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    bytes->clear();
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) bytes->append(buffer, got);
    CloseHandle(file);
    return true;
}

// Replaces the file's bytes in place, as an editor that saves over the file
// does: first cut to nothing, then written.
bool Rewrite(const char *path, const std::string &bytes) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) &&
                                written == bytes.size());
    CloseHandle(file);
    return ok;
}

HWND FindMainWindow(const char *className) {
    return FindWindowA(className, NULL);
}

int Tick(char **argv) {
    const char *path = argv[2];
    const char *className = argv[3];
    const char *title = argv[4];
    DWORD after = (DWORD)atoi(argv[5]);
    DWORD hold = (DWORD)atoi(argv[6]);
    bool empty = strcmp(argv[7], "empty") == 0;
    std::string bytes;
    if (empty && !ReadAll(path, &bytes)) {
        printf("cannot read %s: error %lu\n", path, (unsigned long)GetLastError());
        return 1;
    }
    DWORD deadline = GetTickCount() + 120000;
    for (;;) {
        char text[512] = "";
        HWND hwnd = FindMainWindow(className);
        if (hwnd) GetWindowTextA(hwnd, text, sizeof text);
        if (strcmp(text, title) == 0) break;
        if ((LONG)(GetTickCount() - deadline) > 0) {
            printf("no title\n");
            return 1;
        }
        Sleep(1);
    }
    DWORD start = GetTickCount();
    printf("title\n");
    fflush(stdout);
    Sleep(after);
    if (empty) {
        if (!Rewrite(path, std::string())) {
            printf("cannot empty %s: error %lu\n", path, (unsigned long)GetLastError());
            return 1;
        }
        printf("emptied %lu\n", (unsigned long)(GetTickCount() - start));
        fflush(stdout);
        Sleep(hold);
        if (!Rewrite(path, bytes)) {
            printf("cannot restore %s: error %lu\n", path, (unsigned long)GetLastError());
            return 1;
        }
        printf("restored %lu\n", (unsigned long)(GetTickCount() - start));
    } else {
        // Quorvel may have the file open itself at that moment: a holder
        // tries again, as a copy program does.
        HANDLE file = INVALID_HANDLE_VALUE;
        for (int attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; ++attempt) {
            file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) Sleep(1);
            else break;
        }
        if (file == INVALID_HANDLE_VALUE) {
            printf("cannot open %s: error %lu\n", path, (unsigned long)GetLastError());
            return 1;
        }
        printf("held %lu\n", (unsigned long)(GetTickCount() - start));
        fflush(stdout);
        Sleep(hold);
        CloseHandle(file);
        printf("released %lu\n", (unsigned long)(GetTickCount() - start));
    }
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 8 && strcmp(argv[1], "tick") == 0) return Tick(argv);
    if (argc == 5) return Hold(argv);
    fprintf(stderr, "holdfile: bad arguments\n");
    return 2;
}
