/* Status, device information and jacks. */
#ifndef ZAQOEM_STATUS_H
#define ZAQOEM_STATUS_H

#include "types.h"

KX_BEGIN_DECLS

KX_END_DECLS

#endif
