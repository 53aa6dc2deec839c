// Built against the PRBS part alone, which does not link the coordinator
// above it: this include must not compile (tests/CMakeLists.txt).
#include "check/file_check.h"
