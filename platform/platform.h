// The one header through which the system reaches its platform.
//
// On Windows it brings the real Win32 and SETUPAPI declarations; in the host
// build it brings our own declarations of the same names, implemented in
// platform/host.  The companion library's one function is declared here too.
#ifndef QUORVEL_PLATFORM_H
#define QUORVEL_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <dbt.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#else
#include "host/types.h"
#include "host/kernel.h"
#include "host/user.h"
#include "host/security.h"
#include "host/setupapi.h"
#endif

#include "../vantrel/vantrel.h"

#endif
