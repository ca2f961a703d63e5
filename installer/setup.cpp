// QuorvelSetup.dll: the custom actions of Quorvel.msi.  The package carries
// it in its Binary table; it is never installed.
//
// Every action takes its values from the installer (MsiGetPropertyW), never
// from a command line, and starts no shell: the one outside value, the
// CONFIG path, only ever reaches CopyFileW as a file name.  Properties and
// paths are wide strings throughout, so that any path a user can type is the
// path used.
//
//   CheckConfig   (immediate, before CloseRunning, only with CONFIG)
//                 fails the installation, before anything is closed or
//                 changed, when CONFIG is not a full path or cannot be
//                 opened for reading.
//   CloseRunning  (immediate, before an uninstall, upgrade, repair or
//                 CONFIG push) runs "Quorvel.exe Close" when a copy is
//                 running and waits until that copy has ended, so that no
//                 installed file is in use; it then sets QUORVELRESTART.
//   StartAgain    (immediate, after InstallFinalize) and
//   StartAgainAfterFailure (the sequence's fatal-error action, after the
//                 rollback) start the installed Quorvel.exe through the
//                 package's LaunchCopy when CloseRunning closed a copy
//                 (installer/restart.cpp decides: never after an
//                 uninstall), and log why when they do not.
//   PlaceConfig   (deferred; CustomActionData "INSTALLDIR|CONFIG") copies
//                 CONFIG, a full path, to Quorvel.CFG, or, without CONFIG,
//                 the sample when no Quorvel.CFG is there.  A CONFIG that
//                 names the installed Quorvel.CFG itself is kept as it is.
//   ForgetConfig  (deferred; CustomActionData "INSTALLDIR") deletes
//                 Quorvel.CFG at an uninstall when it is still the sample.
//   CreateTask    (deferred; CustomActionData "INSTALLDIR") writes the logon
//                 task's definition, Quorvel.task.xml, beside the program
//                 and registers it through schtasks /create /xml.
//   DeleteTask    (deferred; CustomActionData "INSTALLDIR") removes the task
//                 through schtasks /delete, and its definition.
//   RestoreConfig (rollback of PlaceConfig and ForgetConfig) and
//   RestoreTask   (rollback of CreateTask and DeleteTask) put back what those
//                 actions replaced or deleted, and remove what they added;
//   KeepChanges   (commit) forgets what they kept for that.
//
// A file that an action replaces or deletes is kept beside it until the
// installation ends, as "<file>.before"; a file that it adds without one
// there is marked by an empty "<file>.added".  A failed installation puts
// the ".before" file back and deletes an added file; a finished one
// deletes both records.  An action that fails undoes its own change at once,
// so that its file is right even where rollback is turned off.
//
// Every line in the installer's log starts with "Quorvel: "; a failure's
// line ends with the Windows error code and its text.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <stdarg.h>
#include <string.h>
#include <strsafe.h>

#include "installer/restart.h"

#define MAIN_WINDOW_CLASS L"KorvanQuorvel4ForwardWndClass"
#define TASK_NAME L"Quorvel"
#define CONFIG_NAME L"Quorvel.CFG"
#define SAMPLE_NAME L"Quorvel.sample.CFG"
#define TASK_FILE_NAME L"Quorvel.task.xml"
#define CLOSE_WAIT_MS 30000
#define SCHTASKS_WAIT_MS 60000

// Text buffers here hold paths: MAX_PATH plus room for a file name.
#define PATH_BUFFER (MAX_PATH + 64)
// A log line: two paths and their words.
#define LINE_BUFFER (PATH_BUFFER * 3)

// One line in the installer's log (msiexec /l*v), formatted into a bounded
// buffer: a longer line is cut, never overrun.
static void LogLineV(MSIHANDLE hInstall, LPCWSTR lpFormat, va_list args)
{
    WCHAR szText[LINE_BUFFER];
    WCHAR szLine[LINE_BUFFER + 16];
    MSIHANDLE hRecord;

    StringCchVPrintfW(szText, LINE_BUFFER, lpFormat, args);
    StringCchPrintfW(szLine, LINE_BUFFER + 16, L"Quorvel: %s", szText);
    hRecord = MsiCreateRecord(1);
    MsiRecordSetStringW(hRecord, 0, szLine);
    MsiProcessMessage(hInstall, INSTALLMESSAGE_INFO, hRecord);
    MsiCloseHandle(hRecord);
}

static void LogLine(MSIHANDLE hInstall, LPCWSTR lpFormat, ...)
{
    va_list args;

    va_start(args, lpFormat);
    LogLineV(hInstall, lpFormat, args);
    va_end(args);
}

// A failure's line: the text, then the Windows error code and its text.
static void LogFailure(MSIHANDLE hInstall, DWORD dwError, LPCWSTR lpFormat, ...)
{
    WCHAR szText[LINE_BUFFER];
    WCHAR szError[256];
    va_list args;
    int cch;

    va_start(args, lpFormat);
    StringCchVPrintfW(szText, LINE_BUFFER, lpFormat, args);
    va_end(args);
    cch = (int)FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, dwError, 0, szError,
                              256, NULL);
    while (cch > 0 && (szError[cch - 1] == L'\r' || szError[cch - 1] == L'\n' || szError[cch - 1] == L' '))
        cch--;
    szError[cch] = 0;
    LogLine(hInstall, L"%s (error %lu: %s)", szText, dwError, cch ? szError : L"no text for this code");
}

static BOOL GetProperty(MSIHANDLE hInstall, LPCWSTR lpName, LPWSTR lpValue, DWORD cchValue)
{
    DWORD cch = cchValue;

    lpValue[0] = 0;
    return MsiGetPropertyW(hInstall, lpName, lpValue, &cch) == ERROR_SUCCESS;
}

// Appends a file name to a folder, with one backslash between them.
static BOOL JoinPath(LPWSTR lpPath, LPCWSTR lpFolder, LPCWSTR lpName)
{
    int cchFolder = lstrlenW(lpFolder);

    if (cchFolder == 0 || StringCchCopyW(lpPath, PATH_BUFFER, lpFolder) != S_OK)
        return FALSE;
    if (lpPath[cchFolder - 1] != L'\\' && StringCchCatW(lpPath, PATH_BUFFER, L"\\") != S_OK)
        return FALSE;
    return StringCchCatW(lpPath, PATH_BUFFER, lpName) == S_OK;
}

// A full path: a drive letter with its root ("C:\..."), or a UNC path
// ("\\server\share\...").  A relative path would depend on the folder the
// installer happens to run in.
static BOOL IsFullPath(LPCWSTR lpPath)
{
    if (((lpPath[0] >= L'A' && lpPath[0] <= L'Z') || (lpPath[0] >= L'a' && lpPath[0] <= L'z')) &&
        lpPath[1] == L':' && lpPath[2] == L'\\')
        return TRUE;
    return lpPath[0] == L'\\' && lpPath[1] == L'\\' && lpPath[2] && lpPath[2] != L'\\';
}

static BOOL FileExists(LPCWSTR lpPath)
{
    return GetFileAttributesW(lpPath) != INVALID_FILE_ATTRIBUTES;
}

// The records beside a file that this installation changes.
static BOOL RecordNames(LPCWSTR lpPath, LPWSTR lpBefore, LPWSTR lpAdded)
{
    return StringCchPrintfW(lpBefore, PATH_BUFFER, L"%s.before", lpPath) == S_OK &&
           StringCchPrintfW(lpAdded, PATH_BUFFER, L"%s.added", lpPath) == S_OK;
}

// Drops the records an earlier installation left (one that neither
// finished nor was undone).
static void DropRecords(LPCWSTR lpBefore, LPCWSTR lpAdded)
{
    SetFileAttributesW(lpBefore, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(lpBefore);
    DeleteFileW(lpAdded);
}

// The names of the file's records, with what an earlier installation left
// of them dropped; FALSE, logged, when the names do not fit.
static BOOL StartRecords(MSIHANDLE hInstall, LPCWSTR lpPath, LPWSTR lpBefore, LPWSTR lpAdded)
{
    if (!RecordNames(lpPath, lpBefore, lpAdded)) {
        LogLine(hInstall, L"%s: a path too long", lpPath);
        return FALSE;
    }
    DropRecords(lpBefore, lpAdded);
    return TRUE;
}

// Writes the empty ".added" record.
static BOOL MarkAdded(MSIHANDLE hInstall, LPCWSTR lpAdded)
{
    HANDLE hAdded = CreateFileW(lpAdded, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);

    if (hAdded == INVALID_HANDLE_VALUE) {
        LogFailure(hInstall, GetLastError(), L"%s cannot be written", lpAdded);
        return FALSE;
    }
    CloseHandle(hAdded);
    return TRUE;
}

// Marks the file, which this installation adds, as ".added".
static BOOL KeepAdded(MSIHANDLE hInstall, LPCWSTR lpPath)
{
    WCHAR szBefore[PATH_BUFFER];
    WCHAR szAdded[PATH_BUFFER];

    return StartRecords(hInstall, lpPath, szBefore, szAdded) && MarkAdded(hInstall, szAdded);
}

// Before the file is replaced, written or deleted: moves it aside as
// ".before", or marks it ".added" when there is none.
static BOOL KeepBefore(MSIHANDLE hInstall, LPCWSTR lpPath)
{
    WCHAR szBefore[PATH_BUFFER];
    WCHAR szAdded[PATH_BUFFER];
    DWORD dwError;

    if (!StartRecords(hInstall, lpPath, szBefore, szAdded))
        return FALSE;
    if (MoveFileExW(lpPath, szBefore, MOVEFILE_REPLACE_EXISTING))
        return TRUE;
    dwError = GetLastError();
    if (dwError == ERROR_FILE_NOT_FOUND)
        return MarkAdded(hInstall, szAdded);
    LogFailure(hInstall, dwError, L"%s cannot be kept as %s", lpPath, szBefore);
    return FALSE;
}

enum PutBackResult { NOTHING_KEPT, PUT_BACK, REMOVED };

// Undoes the change KeepBefore recorded: the ".before" file goes back in
// place, or an added file is deleted.
static PutBackResult PutBack(MSIHANDLE hInstall, LPCWSTR lpPath)
{
    WCHAR szBefore[PATH_BUFFER];
    WCHAR szAdded[PATH_BUFFER];

    if (!RecordNames(lpPath, szBefore, szAdded))
        return NOTHING_KEPT;
    if (FileExists(szBefore)) {
        SetFileAttributesW(lpPath, FILE_ATTRIBUTE_NORMAL);
        if (MoveFileExW(szBefore, lpPath, MOVEFILE_REPLACE_EXISTING)) {
            LogLine(hInstall, L"%s is put back as it was", lpPath);
            return PUT_BACK;
        }
        LogFailure(hInstall, GetLastError(), L"%s cannot be put back from %s", lpPath, szBefore);
        return NOTHING_KEPT;
    }
    if (!FileExists(szAdded))
        return NOTHING_KEPT;
    SetFileAttributesW(lpPath, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(lpPath) || GetLastError() == ERROR_FILE_NOT_FOUND)
        LogLine(hInstall, L"%s, added by this installation, is deleted", lpPath);
    else
        LogFailure(hInstall, GetLastError(), L"%s, added by this installation, cannot be deleted", lpPath);
    DeleteFileW(szAdded);
    return REMOVED;
}

// The installation has finished: the records of the file go.
static void ForgetBefore(LPCWSTR lpPath)
{
    WCHAR szBefore[PATH_BUFFER];
    WCHAR szAdded[PATH_BUFFER];

    if (RecordNames(lpPath, szBefore, szAdded))
        DropRecords(szBefore, szAdded);
}

// Runs a program by its full path and waits for its end; returns its exit
// code, or -1 when it cannot be started or does not end in time.
static int RunAndWait(MSIHANDLE hInstall, LPCWSTR lpProgram, LPWSTR lpCommandLine, DWORD dwWaitMs)
{
    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    DWORD dwExitCode = (DWORD)-1;

    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    if (!CreateProcessW(lpProgram, lpCommandLine, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        LogFailure(hInstall, GetLastError(), L"%s cannot be started", lpProgram);
        return -1;
    }
    if (WaitForSingleObject(pi.hProcess, dwWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &dwExitCode);
    else
        LogLine(hInstall, L"%s has not ended in time", lpProgram);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)dwExitCode;
}

// schtasks.exe of the system folder with the given arguments.
static int RunSchtasks(MSIHANDLE hInstall, LPCWSTR lpArguments)
{
    WCHAR szProgram[PATH_BUFFER];
    WCHAR szSystem[MAX_PATH];
    WCHAR szCommandLine[LINE_BUFFER];
    int nExitCode;

    if (!GetSystemDirectoryW(szSystem, MAX_PATH) || !JoinPath(szProgram, szSystem, L"schtasks.exe") ||
        StringCchPrintfW(szCommandLine, LINE_BUFFER, L"\"%s\" %s", szProgram, lpArguments) != S_OK)
        return -1;
    LogLine(hInstall, L"running %s", szCommandLine);
    nExitCode = RunAndWait(hInstall, szProgram, szCommandLine, SCHTASKS_WAIT_MS);
    LogLine(hInstall, L"schtasks ended with %d", nExitCode);
    return nExitCode;
}

// The installed Quorvel.exe, when it is in the install folder.
static BOOL GetInstalledProgram(MSIHANDLE hInstall, LPWSTR lpProgram)
{
    WCHAR szFolder[PATH_BUFFER];

    return GetProperty(hInstall, L"INSTALLDIR", szFolder, PATH_BUFFER) &&
           JoinPath(lpProgram, szFolder, L"Quorvel.exe") && FileExists(lpProgram);
}

extern "C" UINT __stdcall CloseRunning(MSIHANDLE hInstall)
{
    WCHAR szProgram[PATH_BUFFER];
    WCHAR szCommandLine[PATH_BUFFER + 16];
    HWND hRunning = FindWindowW(MAIN_WINDOW_CLASS, NULL);
    DWORD dwProcessId = 0;
    HANDLE hProcess;

    if (!hRunning) {
        LogLine(hInstall, L"no running copy");
        return ERROR_SUCCESS;
    }
    GetWindowThreadProcessId(hRunning, &dwProcessId);
    hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    if (!GetInstalledProgram(hInstall, szProgram) ||
        StringCchPrintfW(szCommandLine, PATH_BUFFER + 16, L"\"%s\" Close", szProgram) != S_OK) {
        // No Quorvel.exe of ours to ask: tell the copy what Close would.
        LogLine(hInstall, L"closing the running copy by its window");
        PostMessageW(hRunning, WM_CLOSE, 0, 0);
    } else {
        LogLine(hInstall, L"running %s", szCommandLine);
        RunAndWait(hInstall, szProgram, szCommandLine, CLOSE_WAIT_MS);
    }
    if (hProcess) {
        if (WaitForSingleObject(hProcess, CLOSE_WAIT_MS) == WAIT_OBJECT_0) {
            // StartAgain starts the installed copy once the installation has
            // finished, StartAgainAfterFailure once a failed one is rolled
            // back, in this session and with these rights.
            LogLine(hInstall, L"the running copy has ended");
            MsiSetPropertyW(hInstall, L"QUORVELRESTART", L"1");
        } else {
            LogLine(hInstall, L"the running copy has not ended in time");
        }
        CloseHandle(hProcess);
    }
    return ERROR_SUCCESS;
}

// A CONFIG is checked before CloseRunning closes anything: a push that
// cannot succeed leaves the running copy alone.
extern "C" UINT __stdcall CheckConfig(MSIHANDLE hInstall)
{
    WCHAR szConfig[PATH_BUFFER];
    HANDLE hFile;

    if (!GetProperty(hInstall, L"CONFIG", szConfig, PATH_BUFFER)) {
        LogFailure(hInstall, ERROR_FILENAME_EXCED_RANGE, L"CONFIG is too long: nothing has been changed");
        return ERROR_INSTALL_FAILURE;
    }
    if (!szConfig[0])
        return ERROR_SUCCESS;
    if (!IsFullPath(szConfig)) {
        LogFailure(hInstall, ERROR_BAD_PATHNAME,
                   L"CONFIG %s is not a full path (such as C:\\Configs\\Quorvel.CFG or "
                   L"\\\\server\\share\\Quorvel.CFG): nothing has been changed", szConfig);
        return ERROR_INSTALL_FAILURE;
    }
    hFile = CreateFileW(szConfig, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        LogFailure(hInstall, GetLastError(), L"CONFIG %s cannot be read: nothing has been changed", szConfig);
        return ERROR_INSTALL_FAILURE;
    }
    CloseHandle(hFile);
    LogLine(hInstall, L"CONFIG %s can be read", szConfig);
    return ERROR_SUCCESS;
}

static BOOL IsPropertySet(MSIHANDLE hInstall, LPCWSTR lpName)
{
    WCHAR szValue[64];
    DWORD cch = 64;
    UINT uResult = MsiGetPropertyW(hInstall, lpName, szValue, &cch);

    // A value longer than the buffer is set too.
    return (uResult == ERROR_SUCCESS && szValue[0]) || uResult == ERROR_MORE_DATA;
}

static void StartAgainAt(MSIHANDLE hInstall, LPCWSTR lpWhen)
{
    WCHAR szProgram[PATH_BUFFER];
    WCHAR szRemove[16];
    BOOL bProgramThere = GetInstalledProgram(hInstall, szProgram);
    BOOL bRemoveAll = GetProperty(hInstall, L"REMOVE", szRemove, 16) && lstrcmpiW(szRemove, L"ALL") == 0;
    UINT uResult;

    if (!bProgramThere)
        StringCchCopyW(szProgram, PATH_BUFFER, L"Quorvel.exe");
    switch (DecideRestart(IsPropertySet(hInstall, L"QUORVELRESTART"), bRemoveAll,
                          IsPropertySet(hInstall, L"UPGRADINGPRODUCTCODE"), bProgramThere)) {
    case RESTART_COPY:
        uResult = MsiDoActionW(hInstall, L"LaunchCopy");
        if (uResult == ERROR_SUCCESS)
            LogLine(hInstall, L"%s: the installed copy %s is started again", lpWhen, szProgram);
        else
            LogFailure(hInstall, uResult, L"%s: the installed copy %s cannot be started again", lpWhen,
                       szProgram);
        break;
    case RESTART_NONE_CLOSED:
        LogLine(hInstall, L"%s: no copy is started: none was closed by this installation", lpWhen);
        break;
    case RESTART_UNINSTALL:
        LogLine(hInstall, L"%s: no copy is started: an uninstall leaves Quorvel ended", lpWhen);
        break;
    case RESTART_BY_NEWER:
        LogLine(hInstall, L"%s: no copy is started: the newer version that removes this one starts its own",
                lpWhen);
        break;
    case RESTART_NO_PROGRAM:
        LogLine(hInstall, L"%s: the closed copy is not started again: %s is not there", lpWhen, szProgram);
        break;
    }
}

extern "C" UINT __stdcall StartAgain(MSIHANDLE hInstall)
{
    StartAgainAt(hInstall, L"the installation has finished");
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall StartAgainAfterFailure(MSIHANDLE hInstall)
{
    StartAgainAt(hInstall, L"the installation has failed and is undone");
    return ERROR_SUCCESS;
}

// TRUE when both names lead to one file: the same volume and file index.
static BOOL IsSameFile(LPCWSTR lpFirst, LPCWSTR lpSecond)
{
    BY_HANDLE_FILE_INFORMATION infoFirst;
    BY_HANDLE_FILE_INFORMATION infoSecond;
    HANDLE hFirst = CreateFileW(lpFirst, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    HANDLE hSecond = CreateFileW(lpSecond, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL bSame = hFirst != INVALID_HANDLE_VALUE && hSecond != INVALID_HANDLE_VALUE &&
                 GetFileInformationByHandle(hFirst, &infoFirst) && GetFileInformationByHandle(hSecond, &infoSecond) &&
                 infoFirst.dwVolumeSerialNumber == infoSecond.dwVolumeSerialNumber &&
                 infoFirst.nFileIndexHigh == infoSecond.nFileIndexHigh &&
                 infoFirst.nFileIndexLow == infoSecond.nFileIndexLow;

    if (hFirst != INVALID_HANDLE_VALUE)
        CloseHandle(hFirst);
    if (hSecond != INVALID_HANDLE_VALUE)
        CloseHandle(hSecond);
    return bSame;
}

// Splits CustomActionData "INSTALLDIR|CONFIG".  A folder name cannot hold a
// '|', so the first one ends it; CONFIG is everything after it, as given.
static BOOL GetFolderAndConfig(MSIHANDLE hInstall, LPWSTR lpFolder, LPWSTR lpConfig)
{
    WCHAR szData[PATH_BUFFER * 2];
    int i;

    if (!GetProperty(hInstall, L"CustomActionData", szData, PATH_BUFFER * 2))
        return FALSE;
    for (i = 0; szData[i] && szData[i] != L'|'; i++)
        ;
    if (szData[i] != L'|' || i == 0)
        return FALSE;
    szData[i] = 0;
    return StringCchCopyW(lpFolder, PATH_BUFFER, szData) == S_OK &&
           StringCchCopyW(lpConfig, PATH_BUFFER, szData + i + 1) == S_OK;
}

extern "C" UINT __stdcall PlaceConfig(MSIHANDLE hInstall)
{
    WCHAR szFolder[PATH_BUFFER];
    WCHAR szConfig[PATH_BUFFER];
    WCHAR szTarget[PATH_BUFFER];
    WCHAR szSample[PATH_BUFFER];
    DWORD dwError;

    if (!GetFolderAndConfig(hInstall, szFolder, szConfig) || !JoinPath(szTarget, szFolder, CONFIG_NAME) ||
        !JoinPath(szSample, szFolder, SAMPLE_NAME)) {
        LogLine(hInstall, L"PlaceConfig: no install folder, or a path too long");
        return ERROR_INSTALL_FAILURE;
    }
    if (szConfig[0]) {
        // CheckConfig, earlier in the same sequence and under a condition
        // that this action's implies, has refused a CONFIG that is not a
        // full path or cannot be read.
        //
        // The file in place named as CONFIG is already what CONFIG asks for;
        // moving it aside first would leave nothing to copy.
        if (IsSameFile(szConfig, szTarget)) {
            LogLine(hInstall, L"CONFIG %s is the installed Quorvel.CFG: it stays as it is", szConfig);
            return ERROR_SUCCESS;
        }
        if (!KeepBefore(hInstall, szTarget))
            return ERROR_INSTALL_FAILURE;
        if (!CopyFileW(szConfig, szTarget, TRUE)) {
            LogFailure(hInstall, GetLastError(), L"CONFIG %s cannot be copied: the installation is undone",
                       szConfig);
            PutBack(hInstall, szTarget);
            return ERROR_INSTALL_FAILURE;
        }
        // The copy takes the source's attributes; a read-only CONFIG would
        // otherwise leave a Quorvel.CFG that the next CONFIG cannot replace.
        DWORD dwAttributes = GetFileAttributesW(szTarget);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(szTarget, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
        LogLine(hInstall, L"Quorvel.CFG copied from CONFIG %s", szConfig);
    } else if (CopyFileW(szSample, szTarget, TRUE)) {
        // Marked as added only now: the one copy call has told that no
        // Quorvel.CFG was there, and a failure to mark it is undone here.
        if (!KeepAdded(hInstall, szTarget)) {
            DeleteFileW(szTarget);
            return ERROR_INSTALL_FAILURE;
        }
        LogLine(hInstall, L"the sample configuration copied to %s", szTarget);
    } else if ((dwError = GetLastError()) == ERROR_FILE_EXISTS) {
        LogLine(hInstall, L"%s is there and is kept", szTarget);
    } else {
        LogFailure(hInstall, dwError, L"the sample cannot be copied to %s", szTarget);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

// TRUE when both files can be read and hold the same bytes.
static BOOL SameContent(LPCWSTR lpFirst, LPCWSTR lpSecond)
{
    HANDLE hFirst = CreateFileW(lpFirst, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE hSecond = CreateFileW(lpSecond, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    BOOL bSame = hFirst != INVALID_HANDLE_VALUE && hSecond != INVALID_HANDLE_VALUE;
    char bufFirst[4096];
    char bufSecond[4096];
    DWORD cbFirst, cbSecond;

    while (bSame) {
        if (!ReadFile(hFirst, bufFirst, sizeof(bufFirst), &cbFirst, NULL) ||
            !ReadFile(hSecond, bufSecond, sizeof(bufSecond), &cbSecond, NULL) || cbFirst != cbSecond ||
            memcmp(bufFirst, bufSecond, cbFirst) != 0)
            bSame = FALSE;
        else if (cbFirst == 0)
            break;
    }
    if (hFirst != INVALID_HANDLE_VALUE)
        CloseHandle(hFirst);
    if (hSecond != INVALID_HANDLE_VALUE)
        CloseHandle(hSecond);
    return bSame;
}

extern "C" UINT __stdcall ForgetConfig(MSIHANDLE hInstall)
{
    WCHAR szFolder[PATH_BUFFER];
    WCHAR szTarget[PATH_BUFFER];
    WCHAR szSample[PATH_BUFFER];

    if (!GetProperty(hInstall, L"CustomActionData", szFolder, PATH_BUFFER) ||
        !JoinPath(szTarget, szFolder, CONFIG_NAME) || !JoinPath(szSample, szFolder, SAMPLE_NAME))
        return ERROR_SUCCESS;
    if (!FileExists(szTarget))
        return ERROR_SUCCESS;
    if (!SameContent(szTarget, szSample))
        LogLine(hInstall, L"%s is the site's configuration and is kept", szTarget);
    else if (KeepBefore(hInstall, szTarget))
        LogLine(hInstall, L"%s was the unchanged sample and is deleted", szTarget);
    return ERROR_SUCCESS;
}

// Writes a wide string as UTF-16LE.
static BOOL WriteWide(HANDLE hFile, LPCWSTR lpText)
{
    DWORD cbWritten;
    DWORD cb = (DWORD)(lstrlenW(lpText) * sizeof(WCHAR));

    return WriteFile(hFile, lpText, cb, &cbWritten, NULL) && cbWritten == cb;
}

// The program's path as XML character data: & < > become entities.
static BOOL WriteEscapedPath(HANDLE hFile, LPCWSTR lpPath)
{
    WCHAR wszOne[2] = {0, 0};
    BOOL bOk = TRUE;
    int i;

    for (i = 0; bOk && lpPath[i]; i++) {
        if (lpPath[i] == L'&')
            bOk = WriteWide(hFile, L"&amp;");
        else if (lpPath[i] == L'<')
            bOk = WriteWide(hFile, L"&lt;");
        else if (lpPath[i] == L'>')
            bOk = WriteWide(hFile, L"&gt;");
        else {
            wszOne[0] = lpPath[i];
            bOk = WriteWide(hFile, wszOne);
        }
    }
    return bOk;
}

// The task: at the logon of any user (the Users group), with the highest
// rights that user has, no time limit, on battery too, one copy at a time.
static const WCHAR kTaskHead[] =
    L"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
    L"  <RegistrationInfo>\r\n"
    L"    <Author>Korvan</Author>\r\n"
    L"    <Description>Starts Quorvel, the USB keypad installation repair, at every logon.</Description>\r\n"
    L"  </RegistrationInfo>\r\n"
    L"  <Triggers>\r\n"
    L"    <LogonTrigger>\r\n"
    L"      <Enabled>true</Enabled>\r\n"
    L"    </LogonTrigger>\r\n"
    L"  </Triggers>\r\n"
    L"  <Principals>\r\n"
    L"    <Principal id=\"Users\">\r\n"
    L"      <GroupId>S-1-5-32-545</GroupId>\r\n"
    L"      <RunLevel>HighestAvailable</RunLevel>\r\n"
    L"    </Principal>\r\n"
    L"  </Principals>\r\n"
    L"  <Settings>\r\n"
    L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
    L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
    L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
    L"    <AllowHardTerminate>true</AllowHardTerminate>\r\n"
    L"    <StartWhenAvailable>false</StartWhenAvailable>\r\n"
    L"    <AllowStartOnDemand>true</AllowStartOnDemand>\r\n"
    L"    <Enabled>true</Enabled>\r\n"
    L"    <Hidden>false</Hidden>\r\n"
    L"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n"
    L"    <Priority>7</Priority>\r\n"
    L"  </Settings>\r\n"
    L"  <Actions Context=\"Users\">\r\n"
    L"    <Exec>\r\n"
    L"      <Command>";
static const WCHAR kTaskTail[] =
    L"</Command>\r\n"
    L"    </Exec>\r\n"
    L"  </Actions>\r\n"
    L"</Task>\r\n";

static BOOL WriteTaskFile(LPCWSTR lpFile, LPCWSTR lpProgram)
{
    HANDLE hFile = CreateFileW(lpFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL bOk;

    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    bOk = WriteWide(hFile, kTaskHead) && WriteEscapedPath(hFile, lpProgram) && WriteWide(hFile, kTaskTail);
    if (!bOk) {
        DWORD dwError = GetLastError();
        CloseHandle(hFile);
        SetLastError(dwError);
        return FALSE;
    }
    CloseHandle(hFile);
    return TRUE;
}

extern "C" UINT __stdcall CreateTask(MSIHANDLE hInstall)
{
    WCHAR szFolder[PATH_BUFFER];
    WCHAR szProgram[PATH_BUFFER];
    WCHAR szTaskFile[PATH_BUFFER];
    WCHAR szArguments[PATH_BUFFER + 64];
    int nExitCode;

    if (!GetProperty(hInstall, L"CustomActionData", szFolder, PATH_BUFFER) ||
        !JoinPath(szProgram, szFolder, L"Quorvel.exe") || !JoinPath(szTaskFile, szFolder, TASK_FILE_NAME) ||
        StringCchPrintfW(szArguments, PATH_BUFFER + 64, L"/create /xml \"%s\" /tn " TASK_NAME L" /f", szTaskFile) !=
            S_OK) {
        LogLine(hInstall, L"CreateTask: no install folder, or a path too long");
        return ERROR_INSTALL_FAILURE;
    }
    // The definition stays in the install folder, which only administrators
    // may change: the task can be registered again from it by hand.
    if (!KeepBefore(hInstall, szTaskFile))
        return ERROR_INSTALL_FAILURE;
    if (!WriteTaskFile(szTaskFile, szProgram)) {
        LogFailure(hInstall, GetLastError(), L"the task definition %s cannot be written", szTaskFile);
        PutBack(hInstall, szTaskFile);
        return ERROR_INSTALL_FAILURE;
    }
    nExitCode = RunSchtasks(hInstall, szArguments);
    if (nExitCode != 0) {
        LogLine(hInstall, L"the task " TASK_NAME L" cannot be registered: the installation is undone");
        PutBack(hInstall, szTaskFile);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall DeleteTask(MSIHANDLE hInstall)
{
    WCHAR szFolder[PATH_BUFFER];
    WCHAR szTaskFile[PATH_BUFFER];

    RunSchtasks(hInstall, L"/delete /tn " TASK_NAME L" /f");
    if (GetProperty(hInstall, L"CustomActionData", szFolder, PATH_BUFFER) &&
        JoinPath(szTaskFile, szFolder, TASK_FILE_NAME) && FileExists(szTaskFile))
        KeepBefore(hInstall, szTaskFile);
    return ERROR_SUCCESS;
}

// The rollback's actions get "INSTALLDIR" as CustomActionData, and report
// success whatever they meet: a rollback cannot fail.
static BOOL GetFolderFile(MSIHANDLE hInstall, LPCWSTR lpName, LPWSTR lpPath)
{
    WCHAR szFolder[PATH_BUFFER];

    return GetProperty(hInstall, L"CustomActionData", szFolder, PATH_BUFFER) && JoinPath(lpPath, szFolder, lpName);
}

extern "C" UINT __stdcall RestoreConfig(MSIHANDLE hInstall)
{
    WCHAR szTarget[PATH_BUFFER];

    if (GetFolderFile(hInstall, CONFIG_NAME, szTarget))
        PutBack(hInstall, szTarget);
    return ERROR_SUCCESS;
}

// The definition as it was goes back and is registered again; a task this
// installation added is deleted with its definition.
extern "C" UINT __stdcall RestoreTask(MSIHANDLE hInstall)
{
    WCHAR szTaskFile[PATH_BUFFER];
    WCHAR szArguments[PATH_BUFFER + 64];

    if (!GetFolderFile(hInstall, TASK_FILE_NAME, szTaskFile))
        return ERROR_SUCCESS;
    switch (PutBack(hInstall, szTaskFile)) {
    case PUT_BACK:
        if (StringCchPrintfW(szArguments, PATH_BUFFER + 64, L"/create /xml \"%s\" /tn " TASK_NAME L" /f",
                             szTaskFile) == S_OK)
            RunSchtasks(hInstall, szArguments);
        break;
    case REMOVED:
        RunSchtasks(hInstall, L"/delete /tn " TASK_NAME L" /f");
        break;
    case NOTHING_KEPT:
        break;
    }
    return ERROR_SUCCESS;
}

extern "C" UINT __stdcall KeepChanges(MSIHANDLE hInstall)
{
    WCHAR szPath[PATH_BUFFER];

    if (GetFolderFile(hInstall, CONFIG_NAME, szPath))
        ForgetBefore(szPath);
    if (GetFolderFile(hInstall, TASK_FILE_NAME, szPath))
        ForgetBefore(szPath);
    // After an uninstall the records were all that held the folder, which
    // the installer found in use and left: it goes now, while it is empty.
    if (GetProperty(hInstall, L"CustomActionData", szPath, PATH_BUFFER))
        RemoveDirectoryW(szPath);
    return ERROR_SUCCESS;
}
