// Fuzz target of the host profile reader: any bytes as the file, any section
// and key, read with several buffer sizes.
//
// Input: byte 0 is the length of the section name and byte 1 that of the
// key name (each modulo 64), byte 2 holds flags (bit 0: no section, bit 1:
// no key, bit 2: a default text), then come the section and key bytes, and
// the rest is the file.  Names may hold any byte, NUL included (a NUL ends
// the name as the functions see it).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/host/control.h"
#include "platform/platform.h"

namespace {

std::string gPath;

[[noreturn]] void Fail(const char *what) {
    fprintf(stderr, "profile invariant broken: %s\n", what);
    abort();
}

void Check(bool condition, const char *what) {
    if (!condition) Fail(what);
}

// Reads with a buffer of exactly nSize bytes on the heap, so that a write
// past its end is caught, and checks what came back.
std::string Read(const char *section, const char *key, const char *dflt, DWORD nSize) {
    char *buffer = new char[nSize ? nSize : 1];
    memset(buffer, 0x5A, nSize ? nSize : 1);
    char *target = nSize ? buffer : buffer + 1;  // nothing may be written for size 0
    DWORD count = GetPrivateProfileStringA(section, key, dflt, nSize ? buffer : target, nSize, gPath.c_str());
    std::string value;
    if (nSize == 0) {
        Check(count == 0, "a zero-size buffer gets a count");
        Check((unsigned char)buffer[0] == 0x5A, "a zero-size buffer was written");
    } else {
        Check(count < nSize, "count does not fit the buffer");
        Check(buffer[count] == 0, "text not terminated at its count");
        Check(strlen(buffer) == count, "text holds a NUL before its count");
        if (!section || !key) {
            Check(count == 0, "an enumeration form returned a count");
            if (nSize > 1) Check(buffer[1] == 0, "an empty list is not doubly terminated");
        }
        value.assign(buffer, count);
    }
    delete[] buffer;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char pattern[] = "/tmp/quorvel-fuzz-profile-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) abort();
    close(fd);
    gPath = pattern;
    atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    size_t sectionLength = data[0] % 64, keyLength = data[1] % 64;
    uint8_t flags = data[2];
    data += 3;
    size -= 3;
    if (sectionLength + keyLength > size) return 0;
    std::string section((const char *)data, sectionLength);
    std::string key((const char *)data + sectionLength, keyLength);
    FILE *file = fopen(gPath.c_str(), "wb");
    if (!file) abort();
    fwrite(data + sectionLength + keyLength, 1, size - sectionLength - keyLength, file);
    fclose(file);

    host::ResetAll();
    const char *pSection = (flags & 1) ? nullptr : section.c_str();
    const char *pKey = (flags & 2) ? nullptr : key.c_str();
    const char *pDefault = (flags & 4) ? "  default value  " : nullptr;

    std::string full = Read(pSection, pKey, pDefault, 256);
    const DWORD sizes[] = {0, 1, 2, 3, 16, 255, 257, 4096};
    for (DWORD n : sizes) {
        std::string value = Read(pSection, pKey, pDefault, n);
        if (n == 0) continue;
        // A smaller buffer gets the same text, cut to what fits.
        size_t expected = n - 1 < 255 ? n - 1 : 255;
        if (n <= 256) {
            Check(value == full.substr(0, expected < full.size() ? expected : full.size()),
                  "a smaller buffer read another text");
        } else {
            Check(value.compare(0, full.size(), full) == 0, "a larger buffer read another text");
        }
    }
    // The default applies only where the key is absent: then the text is the
    // default without its trailing blanks.
    if (pSection && pKey && pDefault && full != "  default value") {
        std::string plain = Read(pSection, pKey, nullptr, 256);
        Check(plain == full, "a default changed a present value");
    }

    UINT first = GetPrivateProfileIntA(pSection, pKey, 7, gPath.c_str());
    UINT second = GetPrivateProfileIntA(pSection, pKey, 7, gPath.c_str());
    Check(first == second, "the same integer read twice differs");
    if (pSection && pKey && Read(pSection, pKey, nullptr, 4096).empty())
        Check(first == 7, "an absent integer key did not give its default");
    return 0;
}
