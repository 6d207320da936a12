/* Memory transfer: DMA between host and board memory. */
#ifndef ZAQOEM_MEMORY_H
#define ZAQOEM_MEMORY_H

#include "types.h"

KX_BEGIN_DECLS

KX_END_DECLS

#endif
