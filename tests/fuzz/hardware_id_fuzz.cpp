// Fuzz target of the hardware-ID text: any property bytes of any size, read
// through the host device model, both by a scan and by ReadHardwareIdText
// directly.
//
// Invariants: a property of 2 to 256 bytes gives a text and any other size
// skips the device; the text ends within the 256-byte buffer, is at most
// 255 characters long, has a comma at its end only when it is that single
// character, and is the property's bytes with every zero before the last
// byte read as a comma.  A skipped device does not stop the scan, and every
// device set is released.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "device/device.h"
#include "platform/host/control.h"
#include "platform/host/setupapi_control.h"
#include "platform/platform.h"

namespace {

const GUID kUsb = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

[[noreturn]] void Fail(const char *what) {
    fprintf(stderr, "hardware-ID text invariant broken: %s\n", what);
    abort();
}

void Check(bool condition, const char *what) {
    if (!condition) Fail(what);
}

// The text a property of these bytes stands for, made independently of the
// system's code.
std::string ExpectedText(const std::string &bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == 0 && i + 1 < bytes.size()) c = ',';
        if (c == 0) break;
        text.push_back(c);
    }
    if (text.size() > HARDWARE_ID_TEXT_SIZE - 1) text.resize(HARDWARE_ID_TEXT_SIZE - 1);
    while (text.size() > 1 && text.back() == ',') text.pop_back();
    return text;
}

void CheckText(const char *buffer, const std::string &bytes) {
    const void *end = memchr(buffer, 0, HARDWARE_ID_TEXT_SIZE);
    Check(end != nullptr, "text not terminated within the buffer");
    size_t length = (const char *)end - buffer;
    Check(length <= HARDWARE_ID_TEXT_SIZE - 1, "text longer than 255 characters");
    Check(length >= 1, "empty text for a device that was not skipped");
    Check(length == 1 || buffer[length - 1] != ',', "trailing comma");
    Check(std::string(buffer, length) == ExpectedText(bytes), "text differs from the property");
}

struct Visits {
    const std::string *bytes;
    int fuzzed = 0;
    int last = 0;
};

int Visit(HDEVINFO, SP_DEVINFO_DATA *pDevInfoData, LPCSTR lpText, void *pContext) {
    Visits *visits = (Visits *)pContext;
    if (pDevInfoData->DevInst == 1) {
        ++visits->fuzzed;
        CheckText(lpText, *visits->bytes);
    } else {
        ++visits->last;
        Check(strcmp(lpText, "LAST\\ID") == 0, "the device after the fuzzed one has another text");
    }
    return SCAN_CONTINUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes((const char *)data, size);
    bool readable = size >= 2 && size <= HARDWARE_ID_TEXT_SIZE;

    host::ResetAll();
    host::AddDevice(kUsb, bytes);
    host::AddDevice(kUsb, host::MultiSz({"LAST\\ID"}));

    Visits visits;
    visits.bytes = &bytes;
    HDEVINFO scanned = SetupDiGetClassDevsA(&kUsb, NULL, NULL, DIGCF_PRESENT);
    Check(scanned != INVALID_HANDLE_VALUE, "the set was not opened");
    VisitDeviceSet(scanned, Visit, &visits);
    SetupDiDestroyDeviceInfoList(scanned);
    Check(visits.fuzzed == (readable ? 1 : 0), "the fuzzed device was visited wrongly");
    Check(visits.last == 1, "the scan did not go on to the next device");

    // Directly, into a buffer of exactly 256 bytes on the heap.
    HDEVINFO set = SetupDiGetClassDevsA(&kUsb, NULL, NULL, DIGCF_PRESENT);
    Check(set != INVALID_HANDLE_VALUE, "the set was not opened");
    SP_DEVINFO_DATA record;
    memset(&record, 0, sizeof record);
    record.cbSize = sizeof record;
    Check(SetupDiEnumDeviceInfo(set, 0, &record), "no first member");
    char *buffer = new char[HARDWARE_ID_TEXT_SIZE];
    memset(buffer, 0x5A, HARDWARE_ID_TEXT_SIZE);
    BOOL read = ReadHardwareIdText(set, &record, buffer);
    Check(!!read == readable, "read result does not match the property size");
    if (read) CheckText(buffer, bytes);
    delete[] buffer;
    SetupDiDestroyDeviceInfoList(set);

    Check(host::LedgerOutstanding().empty(), "a device set was not released");
    Check(host::LedgerFaults().empty(), "a device set was misused");
    return 0;
}
