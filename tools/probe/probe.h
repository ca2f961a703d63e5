// QuorvelProbe: shows what the device checks of Quorvel would decide right
// now, without touching any device.
//
//   QuorvelProbe list [--json] [<class>] [--match <text>]
//                                         the present devices of every class
//                                         of the class table (or of the one
//                                         named) with their hardware-ID
//                                         texts; --match keeps the devices
//                                         whose text, name or instance ID
//                                         holds the text, in any case
//   QuorvelProbe check [--json] [<file>]  the verdicts of the checks for the
//                                         device list of the file (default:
//                                         Quorvel.CFG beside the probe), and
//                                         warnings about the file's text
//   QuorvelProbe check --plug <plug.json> [--json] [<file>]
//                                         the replay of a recorded plug
//                                         against the file: a timeline of
//                                         the checks, the dialog and the
//                                         removal, and a verdict
//   QuorvelProbe learn [--out <file>] [--from <plug.json>]
//                                         records a plug (or takes one) and
//                                         proposes a file for it
//   QuorvelProbe instance [--json]        whether a copy runs: the main
//                                         window's class and the start mutex,
//                                         held or free
//   QuorvelProbe watch [--json] [--record <plug.json>] [<file>]
//                                         a line for every device that
//                                         appears or vanishes, until Ctrl+C;
//                                         --json: the plug as JSON lines
//                                         instead, --record: those lines to
//                                         the file as well
//   QuorvelProbe --help | -h | /?         the usage
//   QuorvelProbe --version                the product version
//
// --json prints one JSON document instead of the report.
#ifndef QUORVEL_PROBE_H
#define QUORVEL_PROBE_H

#include "platform/platform.h"

// Exit codes, for a deployment script to gate on; check gives the case of
// Windows' reader; check --plug and learn: 0 the replay's repair completes,
// 1 it completes with warnings about the file, 2 it does not (learn: also
// when the file of --out exists, since it writes no file over another).  list,
// instance, --help and --version end with PROBE_EXIT_CLEAN; so does watch,
// unless the devices' set cannot be opened or its recording cannot be
// written (PROBE_EXIT_CANNOT_WORK).
#define PROBE_EXIT_CLEAN 0        // check: no warning
#define PROBE_EXIT_WARNINGS 1     // check: warnings only
#define PROBE_EXIT_CANNOT_WORK 2  // check: no file, an empty device list, or no
                                  // device section with a known class
#define PROBE_EXIT_USAGE 3        // a wrong command line: the usage is printed

// Receives one line of the report, without its line end.
typedef void (*PROBE_OUTPUT)(LPCSTR lpLine, void *pContext);

// argv[0] is the program name, argv[1] the command word.  Returns the
// process exit code.
int RunProbe(int argc, char **argv, PROBE_OUTPUT pOutput, void *pContext);

// Provided by the build that runs the probe: turns a file name as given on
// the command line into the full path that the profile functions need (a
// name without a folder would be looked up in the Windows folder) and tells
// whether that file exists.  lpPath holds 256 bytes.
BOOL ProbeLocateFile(LPCSTR lpName, LPSTR lpPath);
// Provided by the build: the full path (256 bytes) of a new, empty file of
// the probe's own, which the probe writes and deletes; FALSE when none can
// be made.
BOOL ProbeTempFile(LPSTR lpPath);
// Provided by the build: the time of day for a line of the watch, as
// hh:mm:ss.mmm, into a buffer of 32 bytes.
void ProbeClockText(LPSTR lpText);

// The watch's hidden window while it runs, else null: closing it (WM_CLOSE,
// as the console's Ctrl+C handler does) ends the watch.
extern HWND ghProbeWatchWnd;

#endif
