#pragma once
// Applying one action string to the working bitmap.
#include <string>

#include "core/bitmap.h"

namespace pictorix {

// A conversion run or the preview; they differ only in the blur.
enum class ActionPurpose { ConversionRun, Preview };

// Applies the action by its kind (field 0, compared exactly): its fields are parsed
// into the kind's parameters (action_parameters.h) and the operation runs with them.
// The blur is the one kind whose purposes differ: a run blurs with GaussianBlur(field
// 1 / 10), the preview with QuickBlur field 1 + 1 times (none when field 1 is negative).
// A resize of an empty picture and a picture watermark whose file does not exist are
// passed over before their other fields are read.
// Any other kind and an empty string are passed over without a message. A field that the kind needs and that is
// missing or does not convert throws Error naming the action; the fields a kind reads
// are all converted before the bitmap is touched. No range is enforced: a value
// the operation refuses (a canvas size that leaves no pixels, say) fails in the
// operation, and that Error too comes out naming the action.
void ApplyAction(const std::string& action, Bitmap& bitmap, ActionPurpose purpose);

}  // namespace pictorix
