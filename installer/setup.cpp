// QuorvelSetup.dll: the custom actions of Quorvel.msi.  The package carries
// it in its Binary table; it is never installed.
//
// Every action takes its values from the installer (MsiGetPropertyA), never
// from a command line, and starts no shell: the one outside value, the
// CONFIG path, only ever reaches CopyFileA as a file name.
//
//   CloseRunning  (immediate, before an uninstall or an upgrade) runs
//                 "Quorvel.exe Close" when a copy is running and waits until
//                 that copy has ended, so that no installed file is in use.
//   PlaceConfig   (deferred; CustomActionData "INSTALLDIR|CONFIG") copies
//                 CONFIG to Quorvel.CFG, or, without CONFIG, the sample when
//                 no Quorvel.CFG is there.
//   ForgetConfig  (deferred; CustomActionData "INSTALLDIR") deletes
//                 Quorvel.CFG at an uninstall when it is still the sample.
//   CreateTask    (deferred; CustomActionData "INSTALLDIR") writes the logon
//                 task's definition, Quorvel.task.xml, beside the program
//                 and registers it through schtasks /create /xml.
//   DeleteTask    (deferred; CustomActionData "INSTALLDIR") removes the task
//                 through schtasks /delete, and its definition.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <string.h>

#define MAIN_WINDOW_CLASS "KorvanQuorvel4ForwardWndClass"
#define TASK_NAME "Quorvel"
#define CONFIG_NAME "Quorvel.CFG"
#define SAMPLE_NAME "Quorvel.sample.CFG"
#define TASK_FILE_NAME "Quorvel.task.xml"
#define CLOSE_WAIT_MS 30000
#define SCHTASKS_WAIT_MS 60000

// Text buffers here hold paths: MAX_PATH plus room for a file name.
#define PATH_BUFFER (MAX_PATH + 64)

// One line in the installer's log (msiexec /l*v).
static void LogLine(MSIHANDLE hInstall, LPCSTR lpText)
{
    MSIHANDLE hRecord = MsiCreateRecord(1);
    char szLine[PATH_BUFFER * 2];

    wsprintfA(szLine, "Quorvel: %s", lpText);
    MsiRecordSetStringA(hRecord, 0, szLine);
    MsiProcessMessage(hInstall, INSTALLMESSAGE_INFO, hRecord);
    MsiCloseHandle(hRecord);
}

static void LogPath(MSIHANDLE hInstall, LPCSTR lpFormat, LPCSTR lpPath)
{
    char szLine[PATH_BUFFER * 2];

    wsprintfA(szLine, lpFormat, lpPath);
    LogLine(hInstall, szLine);
}

static BOOL GetProperty(MSIHANDLE hInstall, LPCSTR lpName, LPSTR lpValue, DWORD cchValue)
{
    DWORD cch = cchValue;

    lpValue[0] = 0;
    return MsiGetPropertyA(hInstall, lpName, lpValue, &cch) == ERROR_SUCCESS;
}

// Appends a file name to a folder, with one backslash between them.
static BOOL JoinPath(LPSTR lpPath, LPCSTR lpFolder, LPCSTR lpName)
{
    int cchFolder = lstrlenA(lpFolder);

    if (cchFolder == 0 || cchFolder + lstrlenA(lpName) + 2 > PATH_BUFFER)
        return FALSE;
    lstrcpyA(lpPath, lpFolder);
    if (lpPath[cchFolder - 1] != '\\')
        lstrcatA(lpPath, "\\");
    lstrcatA(lpPath, lpName);
    return TRUE;
}

static BOOL FileExists(LPCSTR lpPath)
{
    return GetFileAttributesA(lpPath) != INVALID_FILE_ATTRIBUTES;
}

// Runs a program by its full path and waits for its end; returns its exit
// code, or -1 when it cannot be started or does not end in time.
static int RunAndWait(LPCSTR lpProgram, LPSTR lpCommandLine, DWORD dwWaitMs)
{
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    DWORD dwExitCode = (DWORD)-1;

    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    if (!CreateProcessA(lpProgram, lpCommandLine, NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi))
        return -1;
    if (WaitForSingleObject(pi.hProcess, dwWaitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)dwExitCode;
}

// schtasks.exe of the system folder with the given arguments.
static int RunSchtasks(MSIHANDLE hInstall, LPCSTR lpArguments)
{
    char szProgram[PATH_BUFFER];
    char szSystem[MAX_PATH];
    char szCommandLine[PATH_BUFFER * 2];
    int nExitCode;

    if (!GetSystemDirectoryA(szSystem, MAX_PATH) || !JoinPath(szProgram, szSystem, "schtasks.exe"))
        return -1;
    wsprintfA(szCommandLine, "\"%s\" %s", szProgram, lpArguments);
    LogPath(hInstall, "running %s", szCommandLine);
    nExitCode = RunAndWait(szProgram, szCommandLine, SCHTASKS_WAIT_MS);
    wsprintfA(szCommandLine, "schtasks ended with %d", nExitCode);
    LogLine(hInstall, szCommandLine);
    return nExitCode;
}

extern "C" UINT __stdcall CloseRunning(MSIHANDLE hInstall)
{
    char szFolder[PATH_BUFFER];
    char szProgram[PATH_BUFFER];
    char szCommandLine[PATH_BUFFER + 16];
    HWND hRunning = FindWindowA(MAIN_WINDOW_CLASS, NULL);
    DWORD dwProcessId = 0;
    HANDLE hProcess;

    if (!hRunning) {
        LogLine(hInstall, "no running copy");
        return ERROR_SUCCESS;
    }
    GetWindowThreadProcessId(hRunning, &dwProcessId);
    hProcess = OpenProcess(SYNCHRONIZE, FALSE, dwProcessId);
    if (!GetProperty(hInstall, "INSTALLDIR", szFolder, PATH_BUFFER) ||
        !JoinPath(szProgram, szFolder, "Quorvel.exe") || !FileExists(szProgram)) {
        // No Quorvel.exe of ours to ask: tell the copy what Close would.
        LogLine(hInstall, "closing the running copy by its window");
        PostMessageA(hRunning, WM_CLOSE, 0, 0);
    } else {
        wsprintfA(szCommandLine, "\"%s\" Close", szProgram);
        LogPath(hInstall, "running %s", szCommandLine);
        RunAndWait(szProgram, szCommandLine, CLOSE_WAIT_MS);
    }
    if (hProcess) {
        if (WaitForSingleObject(hProcess, CLOSE_WAIT_MS) == WAIT_OBJECT_0)
            LogLine(hInstall, "the running copy has ended");
        else
            LogLine(hInstall, "the running copy has not ended in time");
        CloseHandle(hProcess);
    }
    return ERROR_SUCCESS;
}

// Splits CustomActionData "INSTALLDIR|CONFIG".  A folder name cannot hold a
// '|', so the first one ends it; CONFIG is everything after it, as given.
static BOOL GetFolderAndConfig(MSIHANDLE hInstall, LPSTR lpFolder, LPSTR lpConfig)
{
    char szData[PATH_BUFFER * 2];
    int i;

    if (!GetProperty(hInstall, "CustomActionData", szData, sizeof(szData)))
        return FALSE;
    for (i = 0; szData[i] && szData[i] != '|'; i++)
        ;
    if (szData[i] != '|' || i == 0 || i >= PATH_BUFFER || lstrlenA(szData + i + 1) >= PATH_BUFFER)
        return FALSE;
    szData[i] = 0;
    lstrcpyA(lpFolder, szData);
    lstrcpyA(lpConfig, szData + i + 1);
    return TRUE;
}

extern "C" UINT __stdcall PlaceConfig(MSIHANDLE hInstall)
{
    char szFolder[PATH_BUFFER];
    char szConfig[PATH_BUFFER];
    char szTarget[PATH_BUFFER];
    char szSample[PATH_BUFFER];

    if (!GetFolderAndConfig(hInstall, szFolder, szConfig) || !JoinPath(szTarget, szFolder, CONFIG_NAME) ||
        !JoinPath(szSample, szFolder, SAMPLE_NAME)) {
        LogLine(hInstall, "PlaceConfig: no install folder, or a path too long");
        return ERROR_INSTALL_FAILURE;
    }
    if (szConfig[0]) {
        if (!CopyFileA(szConfig, szTarget, FALSE)) {
            LogPath(hInstall, "CONFIG %s cannot be copied: the installation is undone", szConfig);
            return ERROR_INSTALL_FAILURE;
        }
        // The copy takes the source's attributes; a read-only CONFIG would
        // otherwise leave a Quorvel.CFG that the next CONFIG cannot replace.
        DWORD dwAttributes = GetFileAttributesA(szTarget);
        if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesA(szTarget, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
        LogPath(hInstall, "Quorvel.CFG copied from CONFIG %s", szConfig);
    } else if (FileExists(szTarget)) {
        LogPath(hInstall, "%s is there and is kept", szTarget);
    } else if (!CopyFileA(szSample, szTarget, TRUE)) {
        LogPath(hInstall, "the sample cannot be copied to %s", szTarget);
        return ERROR_INSTALL_FAILURE;
    } else {
        LogPath(hInstall, "the sample configuration copied to %s", szTarget);
    }
    return ERROR_SUCCESS;
}

// TRUE when both files can be read and hold the same bytes.
static BOOL SameContent(LPCSTR lpFirst, LPCSTR lpSecond)
{
    HANDLE hFirst = CreateFileA(lpFirst, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    HANDLE hSecond = CreateFileA(lpSecond, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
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
    char szFolder[PATH_BUFFER];
    char szTarget[PATH_BUFFER];
    char szSample[PATH_BUFFER];

    if (!GetProperty(hInstall, "CustomActionData", szFolder, PATH_BUFFER) ||
        !JoinPath(szTarget, szFolder, CONFIG_NAME) || !JoinPath(szSample, szFolder, SAMPLE_NAME))
        return ERROR_SUCCESS;
    if (!FileExists(szTarget))
        return ERROR_SUCCESS;
    if (SameContent(szTarget, szSample) && DeleteFileA(szTarget))
        LogPath(hInstall, "%s was the unchanged sample and is deleted", szTarget);
    else
        LogPath(hInstall, "%s is the site's configuration and is kept", szTarget);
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
static BOOL WriteEscapedPath(HANDLE hFile, LPCSTR lpPath)
{
    WCHAR wszPath[PATH_BUFFER];
    WCHAR wszOne[2] = {0, 0};
    BOOL bOk = TRUE;
    int i;

    if (!MultiByteToWideChar(CP_ACP, 0, lpPath, -1, wszPath, PATH_BUFFER))
        return FALSE;
    for (i = 0; bOk && wszPath[i]; i++) {
        if (wszPath[i] == L'&')
            bOk = WriteWide(hFile, L"&amp;");
        else if (wszPath[i] == L'<')
            bOk = WriteWide(hFile, L"&lt;");
        else if (wszPath[i] == L'>')
            bOk = WriteWide(hFile, L"&gt;");
        else {
            wszOne[0] = wszPath[i];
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

static BOOL WriteTaskFile(LPCSTR lpFile, LPCSTR lpProgram)
{
    HANDLE hFile = CreateFileA(lpFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    BOOL bOk;

    if (hFile == INVALID_HANDLE_VALUE)
        return FALSE;
    bOk = WriteWide(hFile, kTaskHead) && WriteEscapedPath(hFile, lpProgram) && WriteWide(hFile, kTaskTail);
    CloseHandle(hFile);
    return bOk;
}

extern "C" UINT __stdcall CreateTask(MSIHANDLE hInstall)
{
    char szFolder[PATH_BUFFER];
    char szProgram[PATH_BUFFER];
    char szTaskFile[PATH_BUFFER];
    char szArguments[PATH_BUFFER + 64];
    int nExitCode;

    if (!GetProperty(hInstall, "CustomActionData", szFolder, PATH_BUFFER) ||
        !JoinPath(szProgram, szFolder, "Quorvel.exe") || !JoinPath(szTaskFile, szFolder, TASK_FILE_NAME)) {
        LogLine(hInstall, "CreateTask: no install folder, or a path too long");
        return ERROR_INSTALL_FAILURE;
    }
    // The definition stays in the install folder, which only administrators
    // may change: the task can be registered again from it by hand.
    if (!WriteTaskFile(szTaskFile, szProgram)) {
        LogPath(hInstall, "the task definition %s cannot be written", szTaskFile);
        DeleteFileA(szTaskFile);
        return ERROR_INSTALL_FAILURE;
    }
    wsprintfA(szArguments, "/create /xml \"%s\" /tn " TASK_NAME " /f", szTaskFile);
    nExitCode = RunSchtasks(hInstall, szArguments);
    return nExitCode == 0 ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

extern "C" UINT __stdcall DeleteTask(MSIHANDLE hInstall)
{
    char szFolder[PATH_BUFFER];
    char szTaskFile[PATH_BUFFER];

    RunSchtasks(hInstall, "/delete /tn " TASK_NAME " /f");
    if (GetProperty(hInstall, "CustomActionData", szFolder, PATH_BUFFER) &&
        JoinPath(szTaskFile, szFolder, TASK_FILE_NAME))
        DeleteFileA(szTaskFile);
    return ERROR_SUCCESS;
}
