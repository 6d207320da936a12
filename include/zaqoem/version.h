/* Versions: version status, checks and firmware certification. */
#ifndef ZAQOEM_VERSION_H
#define ZAQOEM_VERSION_H

#include "types.h"

KX_BEGIN_DECLS

KX_END_DECLS

#endif
