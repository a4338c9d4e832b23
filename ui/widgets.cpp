/*
 * Makes the small controls the windows share. UpDown stacks two auto-repeating 16-pixel arrow
 * buttons; each press steps from the number the buddy edit shows, or from the stored position,
 * clamps the result, writes it back and emits changing. The two helpers build a fixed 26-pixel
 * tool button and a menu action with an object name.
 */
#include "ui/widgets.h"

#include <QVBoxLayout>
#include <algorithm>

UpDown::UpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Clicking an arrow leaves the keyboard focus in the edit.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setFixedWidth(16);
        layout->addWidget(b);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    setFixedWidth(16);
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void UpDown::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A maximum below the minimum collapses the range: setRange(5, 2) gives 5..5, and the position
    // becomes 5.
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

void UpDown::setPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    if (buddy_) buddy_->setText(QString::number(position_));
}

void UpDown::setBuddy(QLineEdit* edit) { buddy_ = edit; }

void UpDown::step(int delta) {
    int base = position_;
    if (buddy_) {
        bool ok = false;
        int shown = buddy_->text().toInt(&ok);
        // Text out of range is clamped first: with 500 shown in a range of 0..100, up gives 100.
        if (ok) base = std::clamp(shown, minimum_, maximum_);
    }
    // Widened so that base + delta cannot overflow at INT_MAX.
    long long next = static_cast<long long>(base) + delta;
    setPosition(static_cast<int>(std::clamp<long long>(next, minimum_, maximum_)));
    emit changing(position_);
}

QToolButton* MakeToolButton(QWidget* parent, const QString& objectName, const QIcon& icon, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setToolTip(hint);
    button->setAutoRaise(false);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(16, 16));
    return button;
}

QAction* AddNamedAction(QMenu* menu, const char* objectName, const char* text, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setObjectName(QString::fromLatin1(objectName));
    // An empty sequence leaves the action without a shortcut.
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}
