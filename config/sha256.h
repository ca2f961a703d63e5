// SHA-256 (FIPS 180-4) of a byte string, fed in pieces, as 64 lower-case
// hex digits: what the event log's start record and "check --json" report
// of the configuration file they read, so that a fleet can tell which
// Quorvel.CFG a PC holds.
#ifndef QUORVEL_CONFIG_SHA256_H
#define QUORVEL_CONFIG_SHA256_H

#include <stdint.h>

#define SHA256_HEX_SIZE 65

typedef struct SHA256_STATE {
    uint32_t state[8];
    unsigned char buffer[64];
    unsigned int cbBuffer;
    uint64_t cbTotal;
} SHA256_STATE;

void Sha256Init(SHA256_STATE *pState);
void Sha256Update(SHA256_STATE *pState, const void *pData, unsigned long cbData);
// The hash of everything fed, with its terminating zero; the state is used
// up.
void Sha256FinishHex(SHA256_STATE *pState, char szHex[SHA256_HEX_SIZE]);

#endif
