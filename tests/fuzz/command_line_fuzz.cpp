// Fuzz target of the command-line tail: any bytes as the line, with or
// without lead bytes of a double-byte code page.
//
// Input: byte 0 holds flags (bit 0: a double-byte code page whose lead
// bytes run from byte 1 to byte 2), the rest is the line; the line ends at
// its first NUL, as the process's command line does.
//
// Invariants: the tail lies inside the line, at or before its terminator;
// it never begins with a byte of code 1 to 32; an unquoted name is passed
// over exactly to its first byte of code 1 to 32.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "platform/host/control.h"

namespace {

[[noreturn]] void Fail(const char *what) {
    fprintf(stderr, "command-line tail invariant broken: %s\n", what);
    abort();
}

void Check(bool condition, const char *what) {
    if (!condition) Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    host::ResetAll();
    if (data[0] & 1) host::SetLeadByteRange(data[1], data[2]);
    data += 3;
    size -= 3;

    // Exactly the line and its terminator on the heap: a read past the
    // terminator is caught.
    char *line = new char[size + 1];
    memcpy(line, data, size);
    line[size] = 0;
    size_t length = strlen(line);

    char *tail = GetCommandLineTail(line);
    Check(tail >= line && tail <= line + length, "the tail lies outside the line");
    unsigned char first = (unsigned char)*tail;
    Check(first == 0 || first > ' ', "the tail begins with a blank");
    if (line[0] != '"') {
        size_t name = 0;
        while (name < length && (unsigned char)line[name] > ' ') ++name;
        size_t start = name;
        while (start < length && (unsigned char)line[start] <= ' ') ++start;
        Check(tail == line + start, "an unquoted name was not passed over exactly");
    }
    delete[] line;
    return 0;
}
