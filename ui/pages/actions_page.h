#pragma once
// Step 2 of the wizard: the action list with its commands and files, the panel of the
// selected action, and the preview of a listed picture with every action applied.
// The captions in lbactions and the ActionList stay in step: caption i describes
// entry i, and every command changes both together.
#include <functional>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "actions/action_kinds.h"
#include "actions/action_list.h"
#include "ui/main_window_dialogs.h"
#include "ui/panels/action_panel.h"

class FileListView;
class PreviewPane;

class ActionsPage : public QWidget, public ActionPanelHost {
    Q_OBJECT
public:
    // `newActionMenu` is the window's menu of the kinds of actions, which "Add action"
    // and the list's context menu open too; `files` is the list the preview shows
    // pictures of. The dialogs are the window's: tests replace them after the page is made.
    ActionsPage(const MainWindowDialogs& dialogs, QMenu* newActionMenu, const FileListView* files,
                QWidget* parent = nullptr);
    ~ActionsPage() override;

    // The panel's side of the page: the action list, the filling flag and the selected caption.
    pictorix::ActionList& actionList() override { return actionList_; }
    bool filling() const override { return filling_; }
    int selectedAction() const override;
    // The frame shown in gb2panel: the empty panel or the panel of the selected action.
    QWidget* actionSettingsFrame() const { return actionSettingsFrame_; }
    // Makes a frame the one shown in gb2panel, replacing (and deleting) the one before.
    void showActionSettingsFrame(QWidget* frame);
    // The file list position the preview shows; -1 when none.
    int previewIndex() const { return previewIndex_; }
    PreviewPane* preview() const { return preview_; }
    // Where the previews learn whether pictures are turned upright by their metadata
    // (step 3's setting); upright when never set.
    void setAutoRotateSource(std::function<bool()> autorotate) { autorotate_ = std::move(autorotate); }

    // Appends an action of the kind with its caption and shows its panel.
    void addAction(pictorix::ActionKind kind);
    void onAddActionClicked();
    // Deletes the selected action only while the page is shown; with no action left the
    // empty panel is shown from anywhere.
    void onDeleteActionClicked();
    void onMoveActionUpClicked();
    void onMoveActionDownClicked();
    void onClearActionsChosen();
    void onOpenActionsChosen();
    void onSaveActionsChosen();
    // Replaces the whole list (a preset restored) and shows it with nothing selected.
    void replaceActions(std::vector<std::string> actions);
    // Shows and fills the panel of the selected action.
    void onActionSelected();

    // The preview.
    void previewActions(int index);
    void previewActionsImmediately();
    // Coming from step 1 with nothing previewed yet: the first picture, when immediate.
    void previewFirstPictureIfEmpty();
    void onTestPreviewClicked();
    void onNextPreviewClicked();
    void onPreviousPreviewClicked();
    void onImmediatePreviewToggled();
    bool immediatePreview() const { return immediatePreviewCheck_->isChecked(); }
    void setImmediatePreview(bool on) { immediatePreviewCheck_->setChecked(on); }

    // The preview's height, which the settings file keeps.
    void setPreviewHeight(int height);
    int previewHeight() const;
    // The panes whose sizes the layout rules follow, and the rules.
    QList<QWidget*> panes() const;
    void layOutPanes();
    // A caption cut short by the layout can still be read in full.
    void showCheckBoxCaptionAsToolTip();
    // "Add action" takes the width of its translated caption; its neighbours follow.
    void onLanguageChanged();

signals:
    // The full-screen command of the preview, with its picture.
    void fullScreenRequested(const QImage& picture);

private:
    std::function<bool()> autorotate_;
    // The captions of a list read as a whole, with nothing selected.
    void showLoadedActions();
    // The caption of an action in the current language; an action of no known kind is
    // listed under its own text.
    // The caption is followed by the action's main values ("Resize 50 %").
    QString actionCaption(const std::string& action) const;
    // Sets each caption anew from its action: after an edit and a change of language.
    void refreshActionCaptions();
    // The preview's title with the name of the picture it shows.
    void showPreviewTitle();
    // The row of buttons above the action list, fitted to its box.
    void placeActionListButtons();
    void selectActionQuietly(int index);
    // Keeps pressedActionRow_: the selected caption as it was before a mouse press.
    void watchActionListPresses();

    const MainWindowDialogs& dialogs_;
    QMenu* newActionMenu_;
    const FileListView* files_;
    pictorix::ActionList actionList_;
    int previewIndex_ = -1;
    QString previewFileName_;  // the picture the preview shows; empty before the first
    bool immediatePreviewRunning_ = false;
    bool filling_ = false;       // a panel is being filled from its action
    bool quietActions_ = false;  // selection changes of lbactions made by a command
    bool listCommand_ = false;   // a command is adding, moving or removing entries and captions
    int pressedActionRow_ = -1;  // the selected caption when the mouse went down on lbactions

    QSplitter* actionsSplitter_ = nullptr;
    QWidget* actionListPanel_ = nullptr;
    QGroupBox* actionListBox_ = nullptr;
    QToolButton* addActionButton_ = nullptr;
    QList<QToolButton*> actionToolButtons_;  // right of addActionButton_: delete, up, down, open, save
    QListWidget* actionCaptions_ = nullptr;
    QMenu* actionListMenu_ = nullptr;
    PreviewPane* preview_ = nullptr;
    QWidget* previewButtonsPanel_ = nullptr;
    QCheckBox* immediatePreviewCheck_ = nullptr;
    QWidget* actionSettingsHolder_ = nullptr;
    QWidget* actionSettingsFrame_ = nullptr;
};

// Texts of the action panels that a language never changes.
QStringList PanelIgnoredTexts();
