// Test-only console helper for the Wine tests: runs the system's own device
// checks against a configuration file, over the real SETUPAPI.
//
//   devcheck <configuration file> [remove]
//
// Prints "installing=<n>" and "installed=<n>", then, with "remove", calls
// RemoveDevice and prints "removed".
#include <stdio.h>

#include "config/config.h"
#include "device/device.h"

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && lstrcmpiA(argv[2], "remove") != 0)) {
        fprintf(stderr, "usage: devcheck <configuration file> [remove]\n");
        return 2;
    }
    if (lstrlenA(argv[1]) >= CFG_TEXT_SIZE) {
        fprintf(stderr, "devcheck: path too long\n");
        return 2;
    }
    lstrcpynA(gszCfgFile, argv[1], CFG_TEXT_SIZE);
    printf("installing=%d\n", IsDeviceInstalling());
    printf("installed=%d\n", IsDeviceInstalled());
    if (argc == 3) {
        RemoveDevice();
        printf("removed\n");
    }
    fflush(stdout);
    return 0;
}
