// QuorvelProbe: shows what the device checks of Quorvel would decide right
// now, without touching any device.
//
//   QuorvelProbe list            the present devices of every class of the
//                                class table with their hardware-ID texts
//   QuorvelProbe check [<file>]  the verdicts of the checks for the device
//                                list of the file (default: Quorvel.CFG
//                                beside the probe)
#ifndef QUORVEL_PROBE_H
#define QUORVEL_PROBE_H

#include "platform/platform.h"

#define PROBE_EXIT_OK 0
#define PROBE_EXIT_NO_FILE 1
#define PROBE_EXIT_USAGE 2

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

#endif
