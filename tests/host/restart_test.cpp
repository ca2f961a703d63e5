// When the package starts the installed copy again: after an upgrade, a
// repair or a CONFIG push that closed a copy, whether it finished or was
// undone; never after an uninstall, in the removal of an older version by
// a newer one, when nothing was closed, or when no program is there.
#include <gtest/gtest.h>

#include "installer/restart.h"

namespace {

struct Case {
    const char *what;
    int closed;
    int removeAll;
    int upgrading;
    int programThere;
    RestartDecision expected;
};

TEST(StartAgain, TheCopyIsStartedOnlyWhenOneWasClosedAndTheProgramStays) {
    const Case cases[] = {
        {"an upgrade, repair or push that closed a copy", 1, 0, 0, 1, RESTART_COPY},
        {"one that failed after the close: the earlier files are back", 1, 0, 0, 1, RESTART_COPY},
        {"an upgrade undone with no earlier program left", 1, 0, 0, 0, RESTART_NO_PROGRAM},
        {"a first install, finished or undone: nothing was closed", 0, 0, 0, 1, RESTART_NONE_CLOSED},
        {"a first install undone: no program either", 0, 0, 0, 0, RESTART_NONE_CLOSED},
        {"an uninstall that closed the copy", 1, 1, 0, 1, RESTART_UNINSTALL},
        {"an uninstall that failed and is undone", 1, 1, 0, 1, RESTART_UNINSTALL},
        {"the older version removed by a newer one", 0, 1, 1, 1, RESTART_BY_NEWER},
        {"the older version's removal, had it closed a copy", 1, 1, 1, 1, RESTART_BY_NEWER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecideRestart(c.closed, c.removeAll, c.upgrading, c.programThere), c.expected);
    }
}

}  // namespace
