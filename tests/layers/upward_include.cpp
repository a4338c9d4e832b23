// Compiled with the include roots of the operations layer only: the engine is a higher
// layer, so this include must not be found.
#include "engine/batch.h"
