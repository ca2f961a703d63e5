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
// A text of a device or of a file as a field of a line: every control byte
// (below 0x20, and 0x7F) written as \xNN, and so is every byte that could
// make the line read as something else: a leading '[' (a class header) or
// ';' (a comment), a ';' before a blank (the comment's field separator), and
// a blank at either end or beside another blank (the separator of the
// watch's fields, or a line's indent).
std::string VisibleText(const std::string &text);
// The decimal digits of n.
std::string Number(long long n);
// A lifetime in seconds, to the hundredth: "0.40 s".  The watch's lines and
// the replay's timeline say it alike.
std::string SecondsText(unsigned long ms);
// The number that the whole text spells in decimal digits, without a sign
// or blanks; false for an empty text or any other byte.  A number above
// 18 digits reads as the largest of 18 digits.
bool ParseNumber(const std::string &text, long long *pNumber);
// The device's instance ID; empty when it cannot be read.
std::string ReadDeviceInstanceId(HDEVINFO hDevInfo, SP_DEVINFO_DATA *pDevInfoData);
// The configuration beside the probe, into a CFG_TEXT_SIZE buffer; FALSE
// when its path does not fit.
BOOL GetDefaultConfigName(LPSTR lpName);

// What a fleet collects beside every JSON document: this computer's name
// and the time of the report (UTC, ISO 8601 to the second).
typedef struct FLEET_FIELDS {
    std::string computer;
    std::string time;
} FLEET_FIELDS;
void ReadFleetFields(FLEET_FIELDS *pFields);

// The options of the command line, each a row of the option table in
// probe.cpp; a command's row says which it takes.
enum ProbeOption {
    PROBE_OPTION_JSON,
    PROBE_OPTION_MATCH,
    PROBE_OPTION_PLUG,
    PROBE_OPTION_OUT,
    PROBE_OPTION_FROM,
    PROBE_OPTION_RECORD,
    PROBE_OPTION_COUNT
};
#define PROBE_OPTION_BIT(option) (1u << (option))
// The words a command takes after its word, at most.
#define PROBE_MAX_WORDS 2

// A command line as the table read it: each option's text (an empty text
// for a switch), NULL where it was not given, and the words after the
// command word.
typedef struct PROBE_ARGS {
    LPCSTR apOptions[PROBE_OPTION_COUNT];
    LPCSTR apWords[PROBE_MAX_WORDS];
    int nWords;
} PROBE_ARGS;

// Prints the line that names what the command line got wrong, then the
// usage; returns PROBE_EXIT_USAGE.
int ProbeUsageError(PROBE *pProbe, const std::string &what);

// QuorvelProbe watch [--json] [--record <plug.json>] [<file>]: see
// watch.cpp.  pProbe->bJson: JSON lines instead of the plain ones;
// lpRecordPath, when not null: the JSON lines to that file as well.
int WatchDevices(PROBE *pProbe, LPCSTR lpName, LPCSTR lpRecordPath);
// QuorvelProbe instance [--json]: see instance.cpp.  Always PROBE_EXIT_CLEAN.
int ProbeInstance(PROBE *pProbe);

#endif
