// Profile (INI) file functions of the host layer, over real files.
//
// The file is read anew on every call; nothing is cached.  The syntax is the
// one of KERNEL32's profile functions for what a configuration file of this
// system contains:
// - lines end in LF, CRLF or a lone CR; the last line needs no line end;
// - a NUL byte ends what counts of its line;
// - a UTF-8 byte-order mark at the start of the file is skipped;
// - blanks (spaces, tabs) at the start of a line are ignored; a line whose
//   first other character is ';' is a comment;
// - "[name]" opens a section; the name is trimmed of blanks, and text after
//   the closing bracket is ignored (a missing bracket ends the name at the
//   line end);
// - "key=value" inside a section; key and value are trimmed of blanks and a
//   value enclosed in a matching pair of ' or " loses the pair; lines
//   without '=' and lines before the first section are ignored;
// - section and key names match without regard to ASCII letter case; the
//   first section of a name is the only one consulted, and within it the
//   first key of a name wins.
// Everything is byte-oriented; no locale or code page is involved.
// Every check reads the file anew, entry by entry, so long device lists make
// this scan the hot spot of the host tests; keep it optimised even in the
// debug and sanitizer builds (it stays instrumented there).
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "control.h"
#include "kernel.h"
#include "profile_control.h"

namespace host {
namespace {

struct ProfileState {
    std::vector<ProfileRead> reads;
};
ProfileState &P() {
    static ProfileState state;
    return state;
}

void ResetProfile() { P() = ProfileState(); }

struct RegisterProfileReset {
    RegisterProfileReset() { RegisterReset(ResetProfile); }
} registerProfileReset;

inline __attribute__((always_inline)) bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline __attribute__((always_inline)) char Fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c; }

// Value of a hexadecimal digit, -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Fold(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool SameName(const char *a, size_t length, const char *name) {
    size_t i = 0;
    for (; i < length; ++i)
        if (!name[i] || Fold(a[i]) != Fold(name[i])) return false;
    return name[i] == 0;
}

// Trims blanks on both sides of [*begin, *end).
inline __attribute__((always_inline)) void Trim(const char **begin, const char **end) {
    while (*begin < *end && IsBlank(**begin)) ++*begin;
    while (*end > *begin && IsBlank((*end)[-1])) --*end;
}

// Reads a regular file whole into the buffer; anything else (a folder, a
// device, a pipe) counts as no file.
bool ReadWholeFile(const char *path, std::vector<char> *data) {
    FILE *file = fopen(path, "rb");
    if (!file) return false;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        fclose(file);
        return false;
    }
    data->resize((size_t)info.st_size);
    size_t got = data->empty() ? 0 : fread(data->data(), 1, data->size(), file);
    data->resize(got);
    fclose(file);
    return true;
}

// Looks the key up in the first section of the name; true and the value
// (trimmed, quotes removed, never holding a NUL) when it is there.  Only
// the lines up to the key, or up to the end of that section, are examined.
bool FindValue(const char *p, const char *limit, const char *section, const char *key, std::string *value) {
    if (limit - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    // The next LF and the next CR, each searched for again only once the
    // scan has passed it.
    const char *nextLf = p, *nextCr = p;
    // A name with blanks at either end, or one that holds '=' or begins a
    // comment or a section header, is never the trimmed name of a key.
    size_t keyLength = strlen(key);
    bool keyCanMatch = !strchr(key, '=') &&
                       (keyLength == 0 || (!IsBlank(key[0]) && !IsBlank(key[keyLength - 1]) &&
                                           key[0] != ';' && key[0] != '['));
    bool inSection = false;
    while (p < limit) {
        if (nextLf < p) nextLf = p;
        if (nextLf < limit && *nextLf != '\n') {
            nextLf = (const char *)memchr(nextLf, '\n', limit - nextLf);
            if (!nextLf) nextLf = limit;
        }
        if (nextCr < p) nextCr = p;
        if (nextCr < limit && *nextCr != '\r') {
            nextCr = (const char *)memchr(nextCr, '\r', limit - nextCr);
            if (!nextCr) nextCr = limit;
        }
        const char *lineEnd = nextLf < nextCr ? nextLf : nextCr;
        const char *begin = p;
        p = lineEnd < limit ? lineEnd + 1 : limit;

        while (begin < lineEnd && IsBlank(*begin)) ++begin;
        if (begin == lineEnd) continue;
        if (*begin == '[') {
            // Only the first section of the name counts.
            if (inSection) return false;
            const char *end = (const char *)memchr(begin, 0, lineEnd - begin);
            if (!end) end = lineEnd;
            const char *nameBegin = begin + 1;
            const char *nameEnd = (const char *)memchr(nameBegin, ']', end - nameBegin);
            if (!nameEnd) nameEnd = end;
            Trim(&nameBegin, &nameEnd);
            inSection = SameName(nameBegin, nameEnd - nameBegin, section);
            continue;
        }
        if (!inSection || *begin == ';' || !keyCanMatch) continue;
        // The line holds the key when the key's name, then blanks, then '='
        // follow the leading blanks.  None of these is a NUL, so a NUL can
        // only fall into the value.
        const char *q = begin;
        const char *k = key;
        while (*k && q < lineEnd && Fold(*q) == Fold(*k)) ++q, ++k;
        if (*k) continue;
        while (q < lineEnd && IsBlank(*q)) ++q;
        if (q == lineEnd || *q != '=') continue;
        const char *valueBegin = q + 1;
        const char *valueEnd = (const char *)memchr(valueBegin, 0, lineEnd - valueBegin);
        if (!valueEnd) valueEnd = lineEnd;
        Trim(&valueBegin, &valueEnd);
        if (valueEnd - valueBegin >= 2 && (*valueBegin == '"' || *valueBegin == '\'') &&
            valueEnd[-1] == *valueBegin) {
            ++valueBegin;
            --valueEnd;
        }
        value->assign(valueBegin, valueEnd);
        return true;
    }
    return false;
}

// Reads the file and looks the key up; records the call.
bool LookUp(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpFileName, std::string *value) {
    P().reads.push_back({lpFileName ? lpFileName : "", lpAppName, lpKeyName});
    if (!lpFileName || !*lpFileName) return false;
    // One buffer serves every call; the file itself is read every time.
    static std::vector<char> data;
    if (!ReadWholeFile(lpFileName, &data)) return false;
    return FindValue(data.data(), data.data() + data.size(), lpAppName, lpKeyName, value);
}

}  // namespace

int ProfileReadCount() { return (int)P().reads.size(); }

const std::vector<ProfileRead> &ProfileReads() { return P().reads; }

std::vector<std::string> ProfileReadKeys() {
    std::vector<std::string> keys;
    for (const ProfileRead &read : P().reads) keys.push_back(read.key);
    return keys;
}

void ClearProfileReads() { P().reads.clear(); }

}  // namespace host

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
    if (!host::LookUp(lpAppName, lpKeyName, lpFileName, &value)) {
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
    if (!host::LookUp(lpAppName, lpKeyName, lpFileName, &value) || value.empty())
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
