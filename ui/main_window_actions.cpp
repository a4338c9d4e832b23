// Step 2 of the main window: the action list, its commands and files, and the panel of
// the selected action. The captions in lbactions and the ActionList stay in step:
// caption i describes entry i, and every command changes both together.
#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QScopedValueRollback>
#include <QToolButton>

#include "actions/action_kinds.h"
#include "actions/action_string.h"
#include "ui/panels/action_panels.h"
#include "ui/panels/no_action_panel.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/language.h"
#include "ui/paths.h"

using pictorix::ActionKind;

namespace {

// Calls a function with every mouse press on the watched widget, before the widget
// itself sees it.
class PressWatcher : public QObject {
   public:
    PressWatcher(QObject* watched, std::function<void()> pressed) : QObject(watched), pressed_(std::move(pressed)) {
        watched->installEventFilter(this);
    }

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) pressed_();
        return false;
    }

   private:
    std::function<void()> pressed_;
};

}  // namespace

int MainWindow::selectedAction() const {
    const QList<QListWidgetItem*> selected = actionCaptions_->selectedItems();
    return selected.isEmpty() ? -1 : actionCaptions_->row(selected.first());
}

QString MainWindow::actionCaption(const std::string& action) const {
    // An entry of no known kind keeps a caption of its own, so that every later caption
    // still names its own entry.
    if (const auto kind = pictorix::KindOfAction(action))
        return Constant(pictorix::KindInfo(*kind).captionConstant);
    return QString::fromStdString(action);
}

void MainWindow::selectActionQuietly(int index) {
    const QScopedValueRollback<bool> quiet(quietActions_, true);
    if (index < 0) {
        actionCaptions_->setCurrentRow(-1);
        actionCaptions_->clearSelection();
    } else {
        actionCaptions_->setCurrentRow(index);
    }
}

void MainWindow::watchActionListPresses() {
    new PressWatcher(actionCaptions_->viewport(), [this] { pressedActionRow_ = selectedAction(); });
}

// --- Adding ---------------------------------------------------------------------

void MainWindow::addAction(ActionKind kind) {
    if (currentStep() != 1) setStep(1);
    const int index = actionCaptions_->count();
    actionList_.add(pictorix::DefaultActionString(kind));
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->addItem(Constant(pictorix::KindInfo(kind).captionConstant));
    }
    selectActionQuietly(index);
    onActionSelected();
}

void MainWindow::onAddRotateChosen() { addAction(ActionKind::Rotate); }
void MainWindow::onAddMirrorChosen() { addAction(ActionKind::Mirror); }
void MainWindow::onAddResizeChosen() { addAction(ActionKind::Resize); }
void MainWindow::onAddCanvasSizeChosen() { addAction(ActionKind::CanvasSize); }
void MainWindow::onAddCropChosen() { addAction(ActionKind::Crop); }
void MainWindow::onAddContrastChosen() { addAction(ActionKind::Contrast); }
void MainWindow::onAddBrightnessChosen() { addAction(ActionKind::Brightness); }
void MainWindow::onAddBlurChosen() { addAction(ActionKind::Blur); }
void MainWindow::onAddPictureWatermarkChosen() { addAction(ActionKind::PictureWatermark); }
void MainWindow::onAddTextWatermarkChosen() { addAction(ActionKind::TextWatermark); }

void MainWindow::onAddActionClicked() {
    newActionMenu_->popup(addActionButton_->mapToGlobal(QPoint(0, addActionButton_->height())));
}

// --- Deleting, moving, clearing -------------------------------------------------

void MainWindow::onDeleteActionClicked() {
    const int index = selectedAction();
    if (currentStep() == 1 && index >= 0) {
        actionList_.remove(static_cast<std::size_t>(index));
        {
            const QScopedValueRollback<bool> quiet(quietActions_, true);
            delete actionCaptions_->takeItem(index);
        }
        const int count = actionCaptions_->count();
        if (count > 0) {
            selectActionQuietly(index < count ? index : count - 1);
            onActionSelected();
        }
    }
    if (actionCaptions_->count() == 0) showActionSettingsFrame(new NoActionPanel(*this));
}

void MainWindow::onMoveActionUpClicked() {
    const int index = selectedAction();
    if (index <= 0) return;
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->insertItem(index - 1, actionCaptions_->takeItem(index));
    }
    actionList_.exchange(static_cast<std::size_t>(index), static_cast<std::size_t>(index - 1));
    selectActionQuietly(index - 1);
}

void MainWindow::onMoveActionDownClicked() {
    const int index = selectedAction();
    if (index < 0 || index >= actionCaptions_->count() - 1) return;
    actionList_.exchange(static_cast<std::size_t>(index), static_cast<std::size_t>(index + 1));
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->insertItem(index + 1, actionCaptions_->takeItem(index));
    }
    selectActionQuietly(index + 1);
}

void MainWindow::onClearActionsChosen() {
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->clear();
    }
    actionList_.clear();
    selectActionQuietly(-1);
}

// --- Action list files ----------------------------------------------------------

void MainWindow::onOpenActionsChosen() {
    const QString path = dialogs_.openActions(this);
    if (path.isEmpty()) return;
    // A file that cannot be read leaves the list and its captions as they were.
    actionList_.loadFile(ToNativePath(path));
    const QScopedValueRollback<bool> quiet(quietActions_, true);
    actionCaptions_->clear();
    for (const std::string& action : actionList_) actionCaptions_->addItem(actionCaption(action));
    selectActionQuietly(-1);
}

void MainWindow::onSaveActionsChosen() {
    bool firstFilter = false;
    const QString name = dialogs_.saveActions(this, &firstFilter);
    if (name.isEmpty()) return;
    std::string path = ToNativePath(name);
    if (firstFilter) path = pictorix::WithAcfExtension(path);
    actionList_.saveFile(path);
}

// --- The panel of the selected action -------------------------------------------

void MainWindow::onActionSelected() {
    const int index = selectedAction();
    if (index < 0) return;
    const pictorix::ActionFields fields(actionList_.at(static_cast<std::size_t>(index)));
    // No panel writes while its controls are set; the flag is cleared also when a
    // malformed field ends the fill early.
    const QScopedValueRollback<bool> filling(filling_, true);
    const auto kind = pictorix::KindOfKeyword(fields.text(0));
    if (!kind) return;  // the current panel stays
    ActionPanel* panel = CreateActionPanel(*kind, *this);
    showActionSettingsFrame(panel);
    panel->fill(fields);
}
