#pragma once

// Listener<T> is declared with its broadcaster: the two are one protocol.
#include "orv/util/Broadcaster.h"
