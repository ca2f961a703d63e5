// SECURITY subset: filled in with the administrator check.
#ifndef QUORVEL_HOST_SECURITY_H
#define QUORVEL_HOST_SECURITY_H
#include "types.h"
#endif
