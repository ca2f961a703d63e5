// Shared fixture of the host tests: a fresh platform and fresh process-wide
// variables for every test, and the ledger checked at its end.
#ifndef QUORVEL_TEST_FIXTURE_H
#define QUORVEL_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "platform/host/control.h"

// Puts the system's process-wide variables back to their start values.
void ResetSystemState();

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh directory for this test's files, removed at its end.
    std::string TempDir();
    // Writes a file into TempDir() and returns its path.
    std::string WriteFile(const std::string &name, const std::string &content);

private:
    std::string tempDir_;
};

#endif
