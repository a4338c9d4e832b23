#pragma once
// The main values of an action as the action list shows them after its caption:
// "50 %" for a resize by half, "90°" for a rotation, the first line of a text watermark.
#include <QString>
#include <string>

// Empty for an action of no known kind or with fields that do not read.
QString ActionMainValues(const std::string& action);
