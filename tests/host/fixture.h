// Shared fixture of the host tests: a folder of the test's own for its files.
// Every test, with this fixture or without, starts on a fresh platform with
// fresh process-wide variables and ends with the ledger checked
// (ledger_listener.cpp).
#ifndef QUORVEL_TEST_FIXTURE_H
#define QUORVEL_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "platform/host/control.h"

// Puts the system's process-wide variables back to their start values.
void ResetSystemState();

class HostTest : public ::testing::Test {
protected:
    void TearDown() override;
    // A fresh directory for this test's files, removed at its end.
    std::string TempDir();
    // Writes a file into TempDir() and returns its path.
    std::string WriteFile(const std::string &name, const std::string &content);

private:
    std::string tempDir_;
};

#endif
