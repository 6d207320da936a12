/* Timecode text. */
#ifndef ZAQOEM_TIMECODE_H
#define ZAQOEM_TIMECODE_H

#include "types.h"

KX_BEGIN_DECLS

KX_END_DECLS

#endif
