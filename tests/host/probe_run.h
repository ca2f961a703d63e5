// Runs QuorvelProbe in the host build as its command line would: the words
// after the program name, every line it prints collected.
#ifndef QUORVEL_TESTS_PROBE_RUN_H
#define QUORVEL_TESTS_PROBE_RUN_H

#include <string>
#include <vector>

#include "tools/probe/probe.h"

using Lines = std::vector<std::string>;

inline void CollectProbeLine(LPCSTR lpLine, void *pContext) { static_cast<Lines *>(pContext)->push_back(lpLine); }

// The probe's exit code; *pOut holds its lines, and nothing else.
inline int RunProbeWords(const Lines &words, Lines *pOut) {
    std::vector<std::string> storage = {"QuorvelProbe"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &word : storage) argv.push_back(&word[0]);
    pOut->clear();
    return RunProbe(static_cast<int>(argv.size()), argv.data(), CollectProbeLine, pOut);
}

#endif
