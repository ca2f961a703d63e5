// The decision whether an installation's end starts the installed
// Quorvel.exe again, shared by the package's two ends: the end of an
// installation that finished and the end of one that failed and was rolled
// back.  Plain values only, so that it builds for the host's tests too.
#ifndef QUORVEL_INSTALLER_RESTART_H
#define QUORVEL_INSTALLER_RESTART_H

enum RestartDecision {
    RESTART_COPY,             // start the installed copy again
    RESTART_NONE_CLOSED,      // no copy was closed by this installation
    RESTART_UNINSTALL,        // an uninstall: the program is to stay ended
    RESTART_BY_NEWER,         // the removal of this version by a newer one,
                              // which starts its own copy
    RESTART_NO_PROGRAM        // no Quorvel.exe in the install folder
};

// bClosed: CloseRunning closed a copy; bRemoveAll: REMOVE is "ALL";
// bUpgrading: UPGRADINGPRODUCTCODE is set (this version is being removed by
// a newer one); bProgramThere: Quorvel.exe is in the install folder.
RestartDecision DecideRestart(int bClosed, int bRemoveAll, int bUpgrading, int bProgramThere);

#endif
