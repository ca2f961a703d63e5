// QuorvelProbe.exe: the console entry of the probe, writing its report to
// standard output.
#include <stdio.h>

#include "config/config.h"
#include "tools/probe/probe.h"

static void WriteLine(LPCSTR lpLine, void *pContext)
{
    fputs(lpLine, stdout);
    fputc('\n', stdout);
}

BOOL ProbeLocateFile(LPCSTR lpName, LPSTR lpPath)
{
    DWORD dwLength;
    DWORD dwAttributes;

    dwLength = GetFullPathNameA(lpName, CFG_TEXT_SIZE, lpPath, NULL);
    if (dwLength == 0 || dwLength >= CFG_TEXT_SIZE) {
        lpPath[0] = 0;
        return FALSE;
    }
    dwAttributes = GetFileAttributesA(lpPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && !(dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

int main(int argc, char **argv)
{
    int nExitCode = RunProbe(argc, argv, WriteLine, NULL);
    fflush(stdout);
    return nExitCode;
}
