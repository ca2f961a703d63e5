// SETUPAPI subset: filled in with device management.
#ifndef QUORVEL_HOST_SETUPAPI_H
#define QUORVEL_HOST_SETUPAPI_H
#include "types.h"
#endif
