// The memory bookkeeping of a virtual card: which regions of its board
// memory are handed out (the bytes themselves live in store.h's mapping).
#pragma once

#include "board/memory/store.h"
