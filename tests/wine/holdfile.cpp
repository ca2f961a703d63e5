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
//
//   holdfile flip <path> <other> <class> <title> <for ms> replace|rewrite|swap
//
// Waits for the title as above, then for <for ms> switches the file between
// its own bytes and those of <other> (a file of the same size), giving
// each the file's first last write time: replace renames a copy over the
// file, rewrite writes the bytes in place, swap renames the file aside,
// the copy in, and 4 ms later both back.  A step that is refused is tried
// again a millisecond later.  Prints "title", then "flips <n> refused <m>".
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
// Quorvel refuses writers while it reads the file: the editor tries again,
// as one that saves does.
bool Rewrite(const char *path, const std::string &bytes) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 1000 && file == INVALID_HANDLE_VALUE; ++attempt) {
        file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) Sleep(1);
        else break;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) &&
                                written == bytes.size());
    CloseHandle(file);
    return ok;
}

// Waits, at most two minutes, until the window of the class has the title;
// prints "no title" when it never has.
bool WaitForTitle(const char *className, const char *title) {
    DWORD deadline = GetTickCount() + 120000;
    for (;;) {
        char text[512] = "";
        HWND hwnd = FindWindowA(className, NULL);
        if (hwnd) GetWindowTextA(hwnd, text, sizeof text);
        if (strcmp(text, title) == 0) return true;
        if ((LONG)(GetTickCount() - deadline) > 0) {
            printf("no title\n");
            return false;
        }
        Sleep(1);
    }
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
    if (!WaitForTitle(className, title)) return 1;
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

bool WriteNew(const char *path, const std::string &bytes, const FILETIME &time) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size() &&
              SetFileTime(file, NULL, NULL, &time);
    CloseHandle(file);
    return ok;
}

// One switch of the file to the bytes; false when a step was refused.
bool Switch(const char *path, const std::string &bytes, const FILETIME &time, const char *how) {
    std::string temporary = std::string(path) + ".flip";
    std::string aside = std::string(path) + ".aside";
    if (strcmp(how, "replace") == 0) {
        return WriteNew(temporary.c_str(), bytes, time) &&
               MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING);
    }
    if (strcmp(how, "rewrite") == 0) {
        HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && SetFileTime(file, NULL, NULL, &time);
        CloseHandle(file);
        return ok;
    }
    // swap: the bytes are the other file's; the file's own come back.
    if (!WriteNew(temporary.c_str(), bytes, time) || !MoveFileExA(path, aside.c_str(), 0)) return false;
    if (!MoveFileExA(temporary.c_str(), path, 0)) {
        MoveFileExA(aside.c_str(), path, 0);
        return false;
    }
    Sleep(4);
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (MoveFileExA(path, temporary.c_str(), 0)) break;
        Sleep(1);
    }
    while (!MoveFileExA(aside.c_str(), path, 0)) Sleep(1);
    DeleteFileA(temporary.c_str());
    return true;
}

int Flip(char **argv) {
    const char *path = argv[2];
    std::string own, other;
    if (!ReadAll(path, &own) || !ReadAll(argv[3], &other) || own.size() != other.size()) {
        printf("cannot read the two files of one size\n");
        return 1;
    }
    FILETIME time;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE || !GetFileTime(file, NULL, NULL, &time)) return 1;
    CloseHandle(file);
    if (!WaitForTitle(argv[4], argv[5])) return 1;
    printf("title\n");
    fflush(stdout);
    const char *how = argv[7];
    DWORD end = GetTickCount() + (DWORD)atoi(argv[6]);
    long flips = 0, refused = 0;
    bool toOther = true;
    while ((LONG)(GetTickCount() - end) < 0) {
        // swap always puts the file's own bytes back itself.
        const std::string &bytes = strcmp(how, "swap") == 0 || toOther ? other : own;
        if (Switch(path, bytes, time, how)) {
            ++flips;
            toOther = !toOther;
        } else {
            ++refused;
        }
        Sleep(1);
    }
    // The file's own bytes at the end.
    while (strcmp(how, "swap") != 0 && !toOther && !Switch(path, own, time, how)) Sleep(1);
    DeleteFileA((std::string(path) + ".flip").c_str());
    printf("flips %ld refused %ld\n", flips, refused);
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 8 && strcmp(argv[1], "tick") == 0) return Tick(argv);
    if (argc == 8 && strcmp(argv[1], "flip") == 0) return Flip(argv);
    if (argc == 5) return Hold(argv);
    fprintf(stderr, "holdfile: bad arguments\n");
    return 2;
}
