// Start-up code: derives the command-line tail and the show command from
// the process's own start-up information and calls WinMain.
#include "app/app.h"

// Passes over the program name and the blanks after it.  A quoted name runs
// to the next double quote, a double-byte character taking its second byte
// along; an unquoted name runs to the first byte of code 1 to 32.
LPSTR GetCommandLineTail(LPSTR lpCommandLine)
{
    BYTE *p = (BYTE *)lpCommandLine;

    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (IsDBCSLeadByte(*p) && p[1])
                ++p;
            ++p;
        }
        if (*p == '"')
            ++p;
    } else {
        while (*p > ' ')
            ++p;
    }
    while (*p && *p <= ' ')
        ++p;
    return (LPSTR)p;
}

int GetStartupShowCommand(void)
{
    STARTUPINFOA si;

    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    GetStartupInfoA(&si);
    if (si.dwFlags & STARTF_USESHOWWINDOW)
        return (int)(WORD)si.wShowWindow;
    return SW_SHOWDEFAULT;
}

int StartProgram(void)
{
    LPSTR lpTail = GetCommandLineTail(GetCommandLineA());

    return WinMain(GetModuleHandleA(NULL), NULL, lpTail, GetStartupShowCommand());
}
