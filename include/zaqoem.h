/* SPDX-License-Identifier: MIT */
/* zaqoem: client library of the video I/O boards.
 *
 * One header declares the whole interface: the handle and transport, errors
 * and tracing, the driver interface through which the library reaches a
 * board, and every family of board functions. */
#ifndef ZAQOEM_H
#define ZAQOEM_H

#include "zaqoem/types.h"
#include "zaqoem/errors.h"
#include "zaqoem/driver.h"
#include "zaqoem/core.h"
#include "zaqoem/diag.h"
#include "zaqoem/control.h"
#include "zaqoem/options.h"
#include "zaqoem/status.h"
#include "zaqoem/picture.h"
#include "zaqoem/memory.h"
#include "zaqoem/render.h"
#include "zaqoem/direct.h"
#include "zaqoem/fifo.h"
#include "zaqoem/timecode.h"
#include "zaqoem/version.h"
#include "zaqoem/vtr.h"
#include "zaqoem/queue.h"
#include "zaqoem/audio.h"
#include "zaqoem/jp2k.h"
#include "zaqoem/stats.h"

#endif
