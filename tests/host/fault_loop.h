// The failure loop of the host tests: an operation is run once as it is,
// to learn which fault points it reaches and how often, and then once for
// each of those calls with that one call failing.  Every run starts on a
// fresh platform with fresh process-wide variables and ends with the ledger
// checked: nothing the system obtained may be left held, whatever failed.
#ifndef QUORVEL_TEST_FAULT_LOOP_H
#define QUORVEL_TEST_FAULT_LOOP_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/host/control.h"

// The call that failed in a run of the loop.
struct Fault {
    std::string function;
    int nth;  // 1 = the first call of the function during the operation
    std::string Name() const { return function + " #" + std::to_string(nth); }
};

struct FaultLoop {
    // Builds the world the operation runs in (after the fresh start).
    std::function<void()> stage = [] {};
    // The operation itself.
    std::function<void()> run;
    // Checks each run: the one without a fault (null) and each in which
    // the call failed.
    std::function<void(const Fault *)> check;
    // Releases what the operation keeps by design (a window it created...)
    // before the ledger is checked.
    std::function<void()> cleanUp = [] {};
    // The error of the failed call; 0: the function's usual error.
    DWORD error = 0;
    // Only the fault points whose name begins with this are failed.
    std::string only;

    // Runs the loop; returns how many calls were failed in turn.
    int Run() const;
};

#endif
