/*
 * Resets the program's process-wide variables and gives a test a folder of its own. The folder is
 * made at the first TempDir() call and remembered in tempDir_, so all files of one test share it.
 * TearDown() deletes it with its contents, and does nothing if no folder was asked for.
 */
#include "fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "config/config.h"
#include "device/device.h"
#include "workflow/workflow.h"

void ResetSystemState() {
    ghInstance = NULL;
    ghMainWnd = NULL;
    gszCfgFile[0] = 0;
    gbShowWindow = 0;
    guInstallingDeviceInterval = DEFAULT_INSTALLING_DEVICE_INTERVAL;
    guRemoveDeviceInterval = DEFAULT_REMOVE_DEVICE_INTERVAL;
    guCloseInfoDialogInterval = DEFAULT_CLOSE_INFO_DIALOG_INTERVAL;
    guCheckDeviceInstallingCount = CHECK_RETRY_LIMIT;
    guCheckDeviceInstalledCount = CHECK_RETRY_LIMIT;
    ghInfoDlg = NULL;
    gbEventLog = 0;
}

void HostTest::TearDown() {
    if (!tempDir_.empty()) std::filesystem::remove_all(tempDir_);
}

std::string HostTest::TempDir() {
    if (tempDir_.empty()) {
        char pattern[] = "/tmp/quorvel-test-XXXXXX";
        tempDir_ = mkdtemp(pattern);
    }
    return tempDir_;
}

std::string HostTest::WriteFile(const std::string &name, const std::string &content) {
    std::string path = TempDir() + "/" + name;
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}
