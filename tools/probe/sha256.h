// The probe's SHA-256 of a whole file's bytes (config/sha256.cpp), as 64
// lower-case hex digits: what "check --json" reports of the file it read.
#ifndef QUORVEL_PROBE_SHA256_H
#define QUORVEL_PROBE_SHA256_H

#include <string>
#include <vector>

#include "config/sha256.h"

inline std::string Sha256Hex(const std::vector<char> &bytes) {
    SHA256_STATE state;
    char hex[SHA256_HEX_SIZE];
    Sha256Init(&state);
    if (!bytes.empty()) Sha256Update(&state, bytes.data(), (unsigned long)bytes.size());
    Sha256FinishHex(&state, hex);
    return hex;
}

#endif
