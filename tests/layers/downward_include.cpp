// Compiled with the include roots of the operations layer only: its own headers and
// those of the image layer below are found.
#include "core/bitmap.h"
#include "operations/geometry.h"
