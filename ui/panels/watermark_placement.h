#pragma once
// The placement controls both watermark panels share, in field order: position list,
// X and Y offsets with their unit lists, opacity, rotation and transparency (the
// placement fields). The picture panel's controls carry the prefix "p".
#include <QCheckBox>
#include <QComboBox>
#include <string>

#include "ui/panels/action_panel.h"

struct WatermarkPlacementControls {
    // Builds the controls in `box` from `top` down; the transparency check box is captioned
    // `transparencyCaption`. Returns the y below the last row.
    int build(QWidget* box, const char* prefix, const QString& transparencyCaption, int top);

    // The placement fields; stops at the first missing or malformed one.
    void fill(const pictorix::ActionFields& fields);
    // Sets the placement fields of `action`, the boxes' text as it stands (also empty).
    void compose(pictorix::ActionText& action) const;
    // After a language change: the offset boxes line up behind the wider offset label, the
    // opacity and rotation boxes follow their own labels, and the refilled position and
    // unit lists start from their first entries.
    void languageChanged();

    QComboBox* direction = nullptr;
    QLabel* xLabel = nullptr;
    QLabel* yLabel = nullptr;
    NumberBox x;
    NumberBox y;
    QComboBox* xUnit = nullptr;
    QComboBox* yUnit = nullptr;
    NumberBox opacity;
    QComboBox* rotation = nullptr;
    UpDown* rotationArrows = nullptr;
    QCheckBox* transparent = nullptr;
    QLabel* opacityLabel = nullptr;
    QLabel* percentLabel = nullptr;
    QLabel* rotationLabel = nullptr;
    QLabel* degreesLabel = nullptr;
};
