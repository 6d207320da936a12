/* Picture processing (LUT, mixer, zoom, overlay, colour matrix) and key loading. */
#ifndef ZAQOEM_PICTURE_H
#define ZAQOEM_PICTURE_H

#include "types.h"

KX_BEGIN_DECLS

KX_END_DECLS

#endif
