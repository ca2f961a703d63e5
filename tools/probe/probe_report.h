// What the parts of QuorvelProbe share: the command's output, the device
// facts they read beside the view, and the commands themselves.
#ifndef QUORVEL_PROBE_REPORT_H
#define QUORVEL_PROBE_REPORT_H

#include <string>

#include "platform/platform.h"
#include "tools/probe/probe.h"

#define PROBE_CONFIG_NAME "Quorvel.CFG"
// Buffer of a device's instance ID and of its name properties.
#define PROBE_PROPERTY_SIZE 512

typedef struct PROBE {
    PROBE_OUTPUT pOutput;
    void *pContext;
    BOOL bJson;
} PROBE;

// Writes one line, its control bytes as \xNN.
void Emit(PROBE *pProbe, const std::string &text);
// The text with every control byte (below 0x20, and 0x7F) written as \xNN.
std::string VisibleText(const std::string &text);
std::string Number(int n);
// The device's instance ID; empty when it cannot be read.
std::string ReadDeviceInstanceId(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData);
// The configuration beside the probe, into a CFG_TEXT_SIZE buffer; FALSE
// when its path does not fit.
BOOL GetDefaultConfigName(LPSTR lpName);

// QuorvelProbe watch [--json] [--record <plug.json>] [<file>]: see
// watch.cpp.  pProbe->bJson: JSON lines instead of the plain ones;
// lpRecordPath, when not null: the JSON lines to that file as well.
int WatchDevices(PROBE *pProbe, LPCSTR lpName, LPCSTR lpRecordPath);

#endif
