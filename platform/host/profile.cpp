// Profile (INI) file functions of the host layer, over real files.
//
// The syntax is the one of KERNEL32's profile functions for what a
// configuration file of this system contains; its line grammar lives in
// shared/profile_syntax.h, which QuorvelProbe's check of a file uses too.
// Everything is byte-oriented; no locale or code page is involved.
//
// Like Windows, the functions keep the parsed file: a call looks the key up
// in the copy parsed from the file's bytes, and the file is read and parsed
// again only when it has changed.  Changed means: another file (device and
// inode), another size, or another modification or status-change time
// (nanoseconds).  A file system keeps those times at a granularity of its
// clock's tick, so a rewrite of the same size within the tick in which the
// file was read would leave all of them as they were.  A copy is therefore
// trusted only once the file's last change lies at least kRacyMargin before
// the moment the copy was read; until then every call reads the bytes again
// and parses them anew if they differ from the copy's.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <set>

#include <string>
#include <unordered_map>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "shared/profile_syntax.h"
#include "profile_control.h"

namespace host {
namespace {

// Covers the time-stamp granularity of the local file systems the tests run
// on (tmpfs, ext4, xfs, btrfs keep nanoseconds on a clock tick of a few ms).
const long long kRacyMargin = 100 * 1000 * 1000LL;  // ns

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ProfileFold(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Folded(const char *begin, const char *end) {
    std::string name(begin, end);
    for (char &c : name) c = ProfileFold(c);
    return name;
}

std::string Folded(const char *name) { return Folded(name, name + strlen(name)); }

// A file as read and parsed: the first section of each name with the first
// key of each name, all by their folded names.
struct ParsedFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified = 0;  // ns
    long long changed = 0;   // ns
    long long readAt = 0;    // ns, the moment before the bytes were read
    bool trusted = false;
    std::vector<char> bytes;
    ProfileSections sections;
};

struct ProfileState {
    std::vector<ProfileRead> reads;
    long long readCount = 0;
    long long fileReads = 0;
    long long fileParses = 0;
    std::unordered_map<std::string, ParsedFile> files;
    int faultCountdown = 0;  // reads until the fault begins; 0: none
    FileFault fault = FileFault::Held;
    std::set<std::string> held;
    // The switch of SwitchFileAtReads: reads until it, and until the switch
    // back; what the name held before.
    int switchCountdown = 0;
    int switchBackCountdown = 0;
    FileSwitch how = FileSwitch::Replaced;
    std::string switchName, switchOther, switchOwn;
};
ProfileState &P() {
    static ProfileState state;
    return state;
}

void ResetProfile() { P() = ProfileState(); }

struct RegisterProfileReset {
    RegisterProfileReset() { RegisterReset(ResetProfile); }
} registerProfileReset;

long long Nanoseconds(const struct timespec &t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

long long Now() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

void Parse(ParsedFile *file) {
    file->sections = ParseProfileBytes(std::string(file->bytes.begin(), file->bytes.end()));
    ++P().fileParses;
}

// The file's parsed copy, read again where it may have changed; null when
// there is no regular file of that name (a folder, a device or a pipe
// counts as none).
const ParsedFile *Load(const char *path) {
    std::unordered_map<std::string, ParsedFile> &files = P().files;
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        files.erase(path);
        return nullptr;
    }
    ParsedFile &file = files[path];
    bool loaded = file.readAt != 0;
    bool same = loaded && file.device == info.st_dev && file.inode == info.st_ino && file.size == info.st_size &&
           file.modified == Nanoseconds(info.st_mtim) && file.changed == Nanoseconds(info.st_ctim);
    if (same && file.trusted) return &file;

    long long readAt = Now();
    FILE *stream = fopen(path, "rb");
    if (!stream) {
        files.erase(path);
        return nullptr;
    }
    struct stat opened;
    if (fstat(fileno(stream), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        fclose(stream);
        files.erase(path);
        return nullptr;
    }
    std::vector<char> bytes((size_t)opened.st_size);
    size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(got);
    fclose(stream);
    ++P().fileReads;

    file.device = opened.st_dev;
    file.inode = opened.st_ino;
    file.size = opened.st_size;
    file.modified = Nanoseconds(opened.st_mtim);
    file.changed = Nanoseconds(opened.st_ctim);
    file.readAt = readAt;
    long long last = file.modified > file.changed ? file.modified : file.changed;
    file.trusted = last + kRacyMargin < readAt;
    if (!loaded || bytes != file.bytes) {
        file.bytes.swap(bytes);
        Parse(&file);
    }
    return &file;
}

// A held file is the file, whatever name or link it is reached by.
std::string HeldName(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Starts the fault at its read.
void CountDownToFault(LPCSTR lpFileName) {
    ProfileState &state = P();
    if (state.faultCountdown == 0 || --state.faultCountdown != 0) return;
    std::string path = lpFileName ? lpFileName : "";
    if (state.fault == FileFault::Held) {
        state.held.insert(HeldName(path));
    } else if (!path.empty()) {
        if (truncate(path.c_str(), 0) != 0) perror(path.c_str());
    }
}

std::string FileBytes(const std::string &path) {
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

// Puts the bytes, with the name's last write time, in the name's place by
// a rename, as a writer that saves through a temporary file does.
void RenameOver(const std::string &name, const std::string &bytes) {
    struct stat info;
    std::string temporary = name + ".switch";
    if (stat(name.c_str(), &info) != 0) return;
    FILE *file = fopen(temporary.c_str(), "wb");
    if (!file) return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (utimensat(AT_FDCWD, temporary.c_str(), times, 0) != 0 || rename(temporary.c_str(), name.c_str()) != 0)
        perror(name.c_str());
}

void PointLink(const std::string &name, const std::string &target) {
    std::string temporary = name + ".switch";
    if (symlink(target.c_str(), temporary.c_str()) != 0 || rename(temporary.c_str(), name.c_str()) != 0)
        perror(name.c_str());
}

void CountDownToSwitch() {
    ProfileState &state = P();
    if (state.switchCountdown > 0 && --state.switchCountdown == 0) {
        if (state.how == FileSwitch::Replaced) {
            state.switchOwn = FileBytes(state.switchName);
            RenameOver(state.switchName, FileBytes(state.switchOther));
        } else {
            char target[PATH_MAX];
            ssize_t length = readlink(state.switchName.c_str(), target, sizeof target - 1);
            state.switchOwn.assign(target, length > 0 ? (size_t)length : 0);
            PointLink(state.switchName, state.switchOther);
        }
    }
    if (state.switchBackCountdown > 0 && --state.switchBackCountdown == 0) {
        if (state.how == FileSwitch::Replaced) {
            RenameOver(state.switchName, state.switchOwn);
        } else {
            PointLink(state.switchName, state.switchOwn);
        }
    }
}

void Record(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpFileName) {
    ProfileState &state = P();
    CountDownToFault(lpFileName);
    CountDownToSwitch();
    ++state.readCount;
    if (state.reads.size() < kProfileReadLogLimit)
        state.reads.push_back({lpFileName ? lpFileName : "", lpAppName, lpKeyName});
}

// Looks the key up; records the call.  A fault at the call is a file
// that could not be read this time: the default is given.
bool LookUp(const char *function, LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpFileName, std::string *value) {
    Record(lpAppName, lpKeyName, lpFileName);
    if (Faulted(function, ERROR_FILE_NOT_FOUND) || !lpFileName || !*lpFileName) return false;
    if (IsFileHeld(lpFileName)) return false;
    const ParsedFile *file = Load(lpFileName);
    if (!file) return false;
    auto section = file->sections.find(Folded(lpAppName));
    if (section == file->sections.end()) return false;
    auto key = section->second.find(Folded(lpKeyName));
    if (key == section->second.end()) return false;
    *value = key->second;
    return true;
}

}  // namespace

ProfileSections ParseProfileBytes(const std::string &bytes) {
    ProfileSections sections;
    std::vector<char> decoded;
    const char *p = bytes.data();
    const char *limit = p + bytes.size();
    if (ProfileEncoding((const unsigned char *)p, bytes.size()) == PROFILE_ENCODING_UTF16LE) {
        decoded.resize(bytes.size() / 2);
        decoded.resize(ProfileDecodeUtf16((const unsigned char *)p, bytes.size(), decoded.data()));
        p = decoded.data();
        limit = p + decoded.size();
    }
    // Keys go to the current section; null before the first header and
    // behind a repeated one.
    std::unordered_map<std::string, std::string> *current = nullptr;
    while (p < limit) {
        PROFILE_LINE line;
        p = NextProfileLine(p, limit, &line);
        if (line.nKind == PROFILE_LINE_SECTION) {
            std::string name = Folded(line.pName, line.pNameEnd);
            if (sections.count(name)) {
                current = nullptr;
            } else {
                current = &sections[name];
            }
        } else if (line.nKind == PROFILE_LINE_KEY && current) {
            current->emplace(Folded(line.pName, line.pNameEnd), std::string(line.pValue, line.pValueEnd));
        }
    }
    return sections;
}

int ProfileReadCount() { return (int)P().readCount; }

const std::vector<ProfileRead> &ProfileReads() { return P().reads; }

std::vector<std::string> ProfileReadKeys() {
    std::vector<std::string> keys;
    for (const ProfileRead &read : P().reads) keys.push_back(read.key);
    return keys;
}

void ClearProfileReads() {
    P().reads.clear();
    P().readCount = 0;
}

long long ProfileFileReads() { return P().fileReads; }

long long ProfileFileParses() { return P().fileParses; }

void FaultFileFromRead(int nth, FileFault fault) {
    P().faultCountdown = nth > 0 ? nth : 0;
    P().fault = fault;
}

void SwitchFileAtReads(const std::string &name, const std::string &other, int first, int last, FileSwitch how) {
    ProfileState &state = P();
    state.switchName = name;
    state.switchOther = other;
    state.how = how;
    state.switchCountdown = first > 0 ? first : 0;
    state.switchBackCountdown = first > 0 && last >= first ? last + 1 : 0;
}

void ReleaseHeldFiles() { P().held.clear(); }

bool IsFileHeld(const std::string &path) { return !P().held.empty() && P().held.count(HeldName(path)) != 0; }

namespace {

const char kFileKind[] = "file";

struct OpenFile {
    int fd;
};

void CloseFile(void *object) {
    OpenFile *file = static_cast<OpenFile *>(object);
    close(file->fd);
    delete file;
}

struct RegisterFileCloser {
    RegisterFileCloser() { RegisterHandleCloser(kFileKind, CloseFile); }
} registerFileCloser;

bool FileInfo(HANDLE hFile, struct stat *info) {
    OpenFile *file = static_cast<OpenFile *>(HandleObject(hFile, kFileKind));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (fstat(file->fd, info) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// 100-ns intervals since 1601-01-01, as Windows counts file times.
void ToFileTime(const struct timespec &t, FILETIME *fileTime) {
    unsigned long long ticks = ((unsigned long long)t.tv_sec + 11644473600ULL) * 10000000ULL +
                               (unsigned long long)t.tv_nsec / 100;
    fileTime->dwLowDateTime = (DWORD)ticks;
    fileTime->dwHighDateTime = (DWORD)(ticks >> 32);
}

}  // namespace

}  // namespace host

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          struct _SECURITY_ATTRIBUTES *lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (!lpFileName || dwDesiredAccess != GENERIC_READ || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (host::IsFileHeld(lpFileName)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(lpFileName, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return host::NewHandle(host::kFileKind, new host::OpenFile{fd});
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPVOID lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    host::OpenFile *file = static_cast<host::OpenFile *>(host::HandleObject(hFile, host::kFileKind));
    if (!file || lpOverlapped) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (host::Faulted("ReadFile", ERROR_READ_FAULT)) return FALSE;
    ssize_t got = read(file->fd, lpBuffer, nNumberOfBytesToRead);
    if (got < 0) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = (DWORD)got;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    struct stat info;
    if (!lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (host::Faulted("GetFileInformationByHandle", ERROR_INVALID_HANDLE) || !host::FileInfo(hFile, &info))
        return FALSE;
    unsigned long long size = (unsigned long long)info.st_size;
    unsigned long long index = (unsigned long long)info.st_ino;
    lpFileInformation->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    host::ToFileTime(info.st_ctim, &lpFileInformation->ftCreationTime);
    host::ToFileTime(info.st_atim, &lpFileInformation->ftLastAccessTime);
    host::ToFileTime(info.st_mtim, &lpFileInformation->ftLastWriteTime);
    lpFileInformation->dwVolumeSerialNumber = (DWORD)info.st_dev;
    lpFileInformation->nFileSizeHigh = (DWORD)(size >> 32);
    lpFileInformation->nFileSizeLow = (DWORD)size;
    lpFileInformation->nNumberOfLinks = (DWORD)info.st_nlink;
    lpFileInformation->nFileIndexHigh = (DWORD)(index >> 32);
    lpFileInformation->nFileIndexLow = (DWORD)index;
    return TRUE;
}

// As Windows: the length without the terminating zero, or, when the
// buffer is too small, the size it needs with the zero.
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
    host::OpenFile *file = static_cast<host::OpenFile *>(host::HandleObject(hFile, host::kFileKind));
    if (!file || dwFlags != 0) {
        SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    if (host::Faulted("GetFinalPathNameByHandleA", ERROR_PATH_NOT_FOUND)) return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", file->fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if ((DWORD)length >= cchFilePath || !lpszFilePath) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return (DWORD)length + 1;
    }
    memcpy(lpszFilePath, path, (size_t)length);
    lpszFilePath[length] = 0;
    return (DWORD)length;
}

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    if (!lpAppName || !lpKeyName) {
        // The enumeration forms are not used here: an empty list.
        lpReturnedString[0] = 0;
        if (nSize > 1) lpReturnedString[1] = 0;
        return 0;
    }
    std::string value;
    if (!host::LookUp(__func__, lpAppName, lpKeyName, lpFileName, &value)) {
        value = lpDefault ? lpDefault : "";
        while (!value.empty() && host::IsBlank(value.back())) value.pop_back();
    }
    // Too long a value is cut and terminated, and nSize - 1 returned.
    size_t count = value.size() < nSize - 1 ? value.size() : nSize - 1;
    memcpy(lpReturnedString, value.data(), count);
    lpReturnedString[count] = 0;
    return (DWORD)count;
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault,
                                  LPCSTR lpFileName) {
    if (!lpAppName || !lpKeyName) return (UINT)nDefault;
    std::string value;
    // A key with an empty value counts as missing.
    if (!host::LookUp(__func__, lpAppName, lpKeyName, lpFileName, &value) || value.empty())
        return (UINT)nDefault;
    // An optional sign, then decimal digits or "0x" and hexadecimal digits,
    // up to the first other character; no digits give 0.  The value is
    // taken modulo 2^32, and a negative one in two's complement.
    const char *p = value.c_str();
    while (host::IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    UINT result = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && host::HexDigit(p[2]) >= 0) {
        for (p += 2; host::HexDigit(*p) >= 0; ++p) result = result * 16 + (UINT)host::HexDigit(*p);
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) result = result * 10 + (UINT)(*p - '0');
    }
    return negative ? 0u - result : result;
}
