// The retry counters' rule, shared by the workflow's ticks and the probe's
// replay of a plug, so that the two cannot count differently.
#include "workflow/workflow.h"

BOOL CountDownRetries(UINT *puCount)
{
    *puCount -= 1;
    if (*puCount != 0) {
        return FALSE;
    }
    *puCount = CHECK_RETRY_LIMIT;
    return TRUE;
}
