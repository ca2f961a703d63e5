// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hex digits: what
// "check --json" reports of the file it read, so that a fleet can tell which
// Quorvel.CFG a PC holds.
#ifndef QUORVEL_PROBE_SHA256_H
#define QUORVEL_PROBE_SHA256_H

#include <string>
#include <vector>

std::string Sha256Hex(const std::vector<char> &bytes);

#endif
