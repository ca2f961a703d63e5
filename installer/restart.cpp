// Whether the end of an installation starts the installed copy again.
#include "installer/restart.h"

RestartDecision DecideRestart(int bClosed, int bRemoveAll, int bUpgrading, int bProgramThere)
{
    // The removal of this version by a newer one never starts a copy, nor
    // does an uninstall, even one that failed: the newer version's own end
    // decides for the former, and nobody wants the latter running again.
    if (bUpgrading)
        return RESTART_BY_NEWER;
    if (bRemoveAll)
        return RESTART_UNINSTALL;
    // A first install, or a run that found no copy running: there is no
    // user whose repair was interrupted.
    if (!bClosed)
        return RESTART_NONE_CLOSED;
    // After a rollback the folder holds what was there before; a failed
    // first install of files has none to start.
    if (!bProgramThere)
        return RESTART_NO_PROGRAM;
    return RESTART_COPY;
}
