#pragma once

// The change records moved to the core with the cache writer that fills them;
// this name stays for the tree's own includes.
#include "stores/objectchanges.h"
