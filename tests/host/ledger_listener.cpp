// Every host test starts on a fresh platform and ends with the ledger
// checked, whatever fixture it uses (or none).
//
// The listener is appended behind GoogleTest's own printer.  Listeners get
// the end of a test in reverse order, so this OnTestEnd runs while the test
// is still the current one and before the printer reports it: a failure
// raised here with EXPECT_* is recorded in that test's result, shows in its
// output and fails it like a failure in its body would.  (GoogleTest allows
// assertions in every listener event except OnTestPartResult.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/host/control.h"

namespace {

class LedgerListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        host::ResetAll();
        ResetSystemState();
    }

    void OnTestEnd(const ::testing::TestInfo &) override {
        EXPECT_EQ(host::LedgerOutstanding(), "")
            << "after the test, the platform still holds what the system obtained";
        std::vector<std::string> faults = host::LedgerFaults();
        EXPECT_TRUE(faults.empty()) << "the system misused the platform's objects: "
                                    << ::testing::PrintToString(faults);
    }
};

struct RegisterLedgerListener {
    RegisterLedgerListener() {
        ::testing::UnitTest::GetInstance()->listeners().Append(new LedgerListener);
    }
} registerLedgerListener;

}  // namespace
