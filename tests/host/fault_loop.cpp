/*
 * Runs an operation once undisturbed to count its calls per fault point, then once more for each
 * counted call with that call failing. The counts are taken around run() alone, so calls made by
 * stage() are not failed. Each round resets, stages, runs, checks, cleans up and only then looks
 * for held objects.
 */
#include "fault_loop.h"

#include <map>

#include "fixture.h"

namespace {

void FreshStart() {
    host::ResetAll();
    ResetSystemState();
}

void ExpectNothingHeld(const std::string &when) {
    EXPECT_EQ(host::LedgerOutstanding(), "") << when;
    EXPECT_TRUE(host::LedgerFaults().empty()) << when << ": " << ::testing::PrintToString(host::LedgerFaults());
}

// Calls of each fault point from `before` to now.
std::map<std::string, int> CallsSince(const std::map<std::string, int> &before) {
    std::map<std::string, int> calls = host::FaultPointCalls();
    for (const auto &entry : before) calls[entry.first] -= entry.second;
    return calls;
}

}  // namespace

int FaultLoop::Run() const {
    FreshStart();
    stage();
    std::map<std::string, int> before = host::FaultPointCalls();
    int injectedBefore = host::FaultsInjected();
    run();
    std::map<std::string, int> calls = CallsSince(before);
    // Faults that the stage arranged can strike during the run too. Their number is expected again
    // in each later run, plus one.
    int staged = host::FaultsInjected() - injectedBefore;
    check(nullptr);
    cleanUp();
    ExpectNothingHeld("the run without a fault");

    int failed = 0;
    for (const auto &entry : calls) {
        // Compares the beginning of the name; with no prefix set, every fault point takes part.
        if (entry.first.compare(0, only.size(), only) != 0) continue;
        for (int nth = 1; nth <= entry.second; ++nth) {
            Fault fault{entry.first, nth};
            SCOPED_TRACE(fault.Name());
            FreshStart();
            stage();
            // Armed after stage(), since nth counts from the start of run().
            host::FailCall(fault.function, nth, error);
            int injected = host::FaultsInjected();
            run();
            // Up to the failed call the run is the one without a fault, so
            // the call is always reached.
            EXPECT_EQ(host::FaultsInjected() - injected, staged + 1);
            check(&fault);
            cleanUp();
            ExpectNothingHeld(fault.Name());
            ++failed;
        }
    }
    ::testing::Test::RecordProperty("fault_points", failed);
    FreshStart();
    return failed;
}
