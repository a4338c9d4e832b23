/*
 * Builds the mirror panel from two check boxes, each standing for one mirror field. Filling reads
 * the two fields as booleans into the boxes, and a user click on either rewrites the selected
 * action from both boxes through FormatMirror.
 */
#include "ui/panels/mirror_panel.h"

MirrorPanel::MirrorPanel(ActionPanelHost& host, QWidget* parent)
    : ActionPanel(host, TranslatedWindow::MirrorPanel, "mirror", QStringLiteral("Mirror"), QStringLiteral("frmgb2mirror"), parent) {
    QGroupBox* box = groupBox();
    leftRightBox_ = new QCheckBox(QStringLiteral("Vertical"), box);
    leftRightBox_->setObjectName(QStringLiteral("cbver"));
    leftRightBox_->move(16, 32);
    leftRightBox_->adjustSize();
    topBottomBox_ = new QCheckBox(QStringLiteral("Horizontal"), box);
    topBottomBox_->setObjectName(QStringLiteral("cbhor"));
    topBottomBox_->move(16, 58);
    topBottomBox_->adjustSize();
    // Connected to clicked rather than toggled, so setChecked during fill emits nothing here and
    // only user clicks write back.
    connect(leftRightBox_, &QCheckBox::clicked, this, &MirrorPanel::onSwapClicked);
    connect(topBottomBox_, &QCheckBox::clicked, this, &MirrorPanel::onSwapClicked);
}

void MirrorPanel::fill(const pictorix::ActionFields& fields) {
    // Box by box, so that a bad second field leaves the first box set.
    leftRightBox_->setChecked(fields.boolean(pictorix::MirrorField::LeftRight));
    topBottomBox_->setChecked(fields.boolean(pictorix::MirrorField::TopBottom));
}

std::string MirrorPanel::compose() const {
    // Passes the left-right state first and the top-bottom state second, the same order in which
    // fill reads the fields.
    return pictorix::FormatMirror({leftRightBox_->isChecked(), topBottomBox_->isChecked()});
}

// writeBack's result is not needed; nothing else follows the write.
void MirrorPanel::onSwapClicked() { writeBack(); }
