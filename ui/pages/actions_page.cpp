/*
 * Builds and runs step 2 of the wizard: an ActionList of action strings, the QListWidget of
 * captions that mirrors it row for row, the settings panel of the selected action and a preview of
 * one listed picture with every action applied. Commands change the list and the captions together
 * while listCommand_ and quietActions_ are set, so neither the list's listener nor the selection
 * signal redoes their work. Selecting a caption parses that entry, makes the panel for its kind
 * and fills it while filling_ is set. Every list change reaches the listener set up at the end of
 * the constructor, which refreshes captions after edits and starts the immediate preview.
 */
#include "ui/pages/actions_page.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "actions/action_string.h"
#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/pages/action_summary.h"
#include "ui/pages/files_page.h"
#include "ui/pages/wizard_page.h"
#include "ui/panels/action_panels.h"
#include "ui/panels/no_action_panel.h"
#include "ui/paths.h"
#include "ui/previews.h"
#include "ui/widgets.h"

using pictorix::ActionKind;

namespace {

// Calls a function with every mouse press on the watched widget, before the widget
// itself sees it.
class PressWatcher : public QObject {
public:
    // Parented to the watched object, so the watcher is destroyed with it.
    PressWatcher(QObject* watched, std::function<void()> pressed) : QObject(watched), pressed_(std::move(pressed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) pressed_();
        // Returning false lets the press go on to the widget, so selection still changes after
        // pressed_ has run.
        return false;
    }

private:
    std::function<void()> pressed_;
};

}  // namespace

// Passed to LanguageController::attach for each ActionPanel that showActionSettingsFrame shows.
QStringList PanelIgnoredTexts() {
    // The text box shows the watermark text in its font: neither is ever translated.
    return {QStringLiteral("eb2.*"), QStringLiteral("serotateimg.*"), QStringLiteral("serotatewm.*"),
            QStringLiteral("pserotatewm.*")};
}

ActionsPage::ActionsPage(const MainWindowDialogs& dialogs, QMenu* newActionMenu, const FileListView* files,
                         QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), newActionMenu_(newActionMenu), files_(files) {
    QVBoxLayout* layout = SetUpWizardPage(
        this, "step2", QStringLiteral("Actions - Step 2 of 3"),
        QStringLiteral("If you would like to edit your pictures - please select editing options at this step"),
        "lblIfyouwouldliketoedityourpicturespleaseselectaneditingoptionsatthisstep");

    auto* content = new QWidget(this);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addWidget(content, 1);

    actionsSplitter_ = Named(new QSplitter(Qt::Vertical, content), "Panel6");
    actionsSplitter_->setChildrenCollapsible(false);
    row->addWidget(actionsSplitter_, 1);

    // The action list.
    actionListPanel_ = Named(new QWidget, "Panel8");
    actionListPanel_->setMinimumSize(1, 1);
    actionListBox_ = Named(new QGroupBox(QStringLiteral("Actions"), actionListPanel_), "gbactions");
    QStyle* style = this->style();
    addActionButton_ = Named(new QToolButton(actionListBox_), "btnaddaction");
    addActionButton_->setText(QStringLiteral("Add action"));
    addActionButton_->setToolTip(QStringLiteral("Add action"));
    addActionButton_->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    addActionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addActionButton_->setGeometry(16, 22, addActionButton_->sizeHint().width(), 26);
    struct ButtonSpec {
        const char* name;
        QStyle::StandardPixmap icon;
        const char* hint;
        void (ActionsPage::*handler)();
    };
    const ButtonSpec buttons[] = {
        {"Button2", QStyle::SP_DialogDiscardButton, "Delete selected action", &ActionsPage::onDeleteActionClicked},
        {"Button4", QStyle::SP_ArrowUp, "Move up", &ActionsPage::onMoveActionUpClicked},
        {"Button5", QStyle::SP_ArrowDown, "Move down", &ActionsPage::onMoveActionDownClicked},
        {"btnopenactions", QStyle::SP_DialogOpenButton, "Open actions list", &ActionsPage::onOpenActionsChosen},
        {"btnsaveactions", QStyle::SP_DialogSaveButton, "Save actions list", &ActionsPage::onSaveActionsChosen},
    };
    // Starting positions only: placeActionListButtons moves these buttons again with a 4-pixel gap
    // and a 27-pixel pitch whenever the panes are laid out.
    int x = addActionButton_->x() + addActionButton_->width() + 8;
    for (const ButtonSpec& spec : buttons) {
        QToolButton* b = MakeToolButton(actionListBox_, QString::fromLatin1(spec.name), style->standardIcon(spec.icon),
                                        QString::fromLatin1(spec.hint));
        b->move(x, 22);
        x += 28;
        // The button list keeps the order delete, up, down, open, save, which actionToolButtons_
        // keeps for placing them.
        ConnectGuarded(b, &QToolButton::clicked, this, spec.handler);
        actionToolButtons_ << b;
    }
    ConnectGuarded(addActionButton_, &QToolButton::clicked, this, &ActionsPage::onAddActionClicked);
    actionCaptions_ = Named(new QListWidget(actionListBox_), "lbactions");
    actionCaptions_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A selection by mouse or keyboard shows the action's panel, and so does a click on
    // the caption already selected; selections made by the commands show it themselves.
    connect(actionCaptions_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!quietActions_) Guarded([this] { onActionSelected(); });
    });
    // Installed before the itemClicked connection below, so pressedActionRow_ holds the selection
    // as it was before the press changed it.
    watchActionListPresses();
    connect(actionCaptions_, &QListWidget::itemClicked, this, [this] {
        // Only a click on the caption already selected re-shows its panel: with row 2 selected, a
        // click on row 2 gives 2 and 2 and calls onActionSelected; a click on row 3 gives 2 and 3
        // and is skipped, since itemSelectionChanged already showed row 3.
        if (selectedAction() == pressedActionRow_) Guarded([this] { onActionSelected(); });
    });
    actionListMenu_ = Named(new QMenu(this), "lbactionsmenu");
    // The window's menu of action kinds becomes a submenu here, so adding from the context menu
    // runs the same commands as "Add action".
    actionListMenu_->addMenu(newActionMenu_);
    actionListMenu_->addSeparator();
    ConnectGuarded(AddNamedAction(actionListMenu_, "Delete1", "Delete"), &QAction::triggered, this,
                   &ActionsPage::onDeleteActionClicked);
    ConnectGuarded(AddNamedAction(actionListMenu_, "Moveup1", "Move up"), &QAction::triggered, this,
                   &ActionsPage::onMoveActionUpClicked);
    ConnectGuarded(AddNamedAction(actionListMenu_, "Movedown1", "Move down"), &QAction::triggered, this,
                   &ActionsPage::onMoveActionDownClicked);
    actionListMenu_->addSeparator();
    ConnectGuarded(AddNamedAction(actionListMenu_, "Openactionslist1", "Open actions list"), &QAction::triggered,
                   this, &ActionsPage::onOpenActionsChosen);
    ConnectGuarded(AddNamedAction(actionListMenu_, "Saveactionslist1", "Save actions list"), &QAction::triggered,
                   this, &ActionsPage::onSaveActionsChosen);
    ConnectGuarded(AddNamedAction(actionListMenu_, "Clearlist1", "Clear list"), &QAction::triggered, this,
                   &ActionsPage::onClearActionsChosen);
    actionCaptions_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(actionCaptions_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { actionListMenu_->popup(actionCaptions_->viewport()->mapToGlobal(at)); });

    // The preview with its buttons.
    preview_ = new PreviewPane(this, {"Panel7", "GroupBox4", "actpreviewimage", "Label47", "PopupMenu20003",
                                      "MenuItem20001"});
    connect(preview_, &PreviewPane::fullScreenRequested, this, &ActionsPage::fullScreenRequested);

    previewButtonsPanel_ = Named(new QWidget(preview_->box()), "Panel9");
    auto* buttonsRow = new QHBoxLayout(previewButtonsPanel_);
    buttonsRow->setContentsMargins(0, 2, 0, 6);
    buttonsRow->setSpacing(4);
    QToolButton* previous = MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton1"),
                                           style->standardIcon(QStyle::SP_ArrowLeft),
                                           QStringLiteral("Previous picture from list"));
    QToolButton* test = MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton3"),
                                       style->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Test actions"));
    QToolButton* next =
        MakeToolButton(previewButtonsPanel_, QStringLiteral("SpeedButton2"), style->standardIcon(QStyle::SP_ArrowRight),
                       QStringLiteral("Next picture from list"));
    immediatePreviewCheck_ =
        Named(new QCheckBox(QStringLiteral("Immediate preview"), previewButtonsPanel_), "cbimmpreview");
    immediatePreviewCheck_->setChecked(true);
    buttonsRow->addWidget(previous);
    buttonsRow->addWidget(test);
    buttonsRow->addWidget(next);
    buttonsRow->addSpacing(8);
    buttonsRow->addWidget(immediatePreviewCheck_);
    previewButtonsPanel_->adjustSize();
    ConnectGuarded(previous, &QToolButton::clicked, this, &ActionsPage::onPreviousPreviewClicked);
    ConnectGuarded(test, &QToolButton::clicked, this, &ActionsPage::onTestPreviewClicked);
    ConnectGuarded(next, &QToolButton::clicked, this, &ActionsPage::onNextPreviewClicked);
    ConnectGuarded(immediatePreviewCheck_, &QCheckBox::clicked, this, &ActionsPage::onImmediatePreviewToggled);

    actionsSplitter_->addWidget(actionListPanel_);
    actionsSplitter_->addWidget(preview_->panel());
    actionsSplitter_->setStretchFactor(0, 1);
    actionsSplitter_->setStretchFactor(1, 0);
    // QSplitter shares the real height in the ratio 300 to 243 when the splitter is not exactly
    // that tall.
    actionsSplitter_->setSizes({300, 243});

    // The settings of the selected action.
    actionSettingsHolder_ = Named(new QWidget(content), "gb2panel");
    actionSettingsHolder_->setFixedWidth(334);
    row->addWidget(actionSettingsHolder_);
    // The page starts with the empty panel, which showActionSettingsFrame deletes when a real
    // panel replaces it.
    showActionSettingsFrame(new NoActionPanel(*this));

    actionList_.addListener([this] {
        Guarded([this] {
            // The list commands move the captions themselves; an edit changes one action in place.
            if (!listCommand_) refreshActionCaptions();
            // Runs after commands too, so moving, deleting or loading actions refreshes the
            // preview when it is immediate.
            previewActionsImmediately();
        });
    });
}

ActionsPage::~ActionsPage() { delete preview_; }

// --- Layout ---------------------------------------------------------------------

void ActionsPage::setPreviewHeight(int height) {
    // The first size is only a share: the splitter gives the list whatever height the preview
    // leaves.
    actionsSplitter_->setSizes({300, SavedPaneSize(height, kMinimumPreviewHeight, kDesignedPreviewHeight)});
}

int ActionsPage::previewHeight() const { return preview_->panel()->height(); }

QList<QWidget*> ActionsPage::panes() const { return {preview_->panel(), actionListPanel_, actionSettingsHolder_}; }

void ActionsPage::layOutPanes() {
    // The settings frame is inset 5 pixels on every side of its holder, as showActionSettingsFrame
    // places it.
    if (actionSettingsFrame_)
        actionSettingsFrame_->setGeometry(5, 5, actionSettingsHolder_->width() - 10,
                                          actionSettingsHolder_->height() - 10);

    actionListBox_->setGeometry(5, 5, actionListPanel_->width() - 10, actionListPanel_->height() - 9);
    placeActionListButtons();
    // The caption list starts 2 pixels below the button row and keeps a 16-pixel margin on its
    // left, right and bottom.
    const int listTop = addActionButton_->y() + addActionButton_->height() + 2;
    actionCaptions_->setGeometry(16, listTop, actionListBox_->width() - 32,
                                 actionListBox_->height() - listTop - 16);

    QWidget* previewPanel = preview_->panel();
    QGroupBox* previewBox = preview_->box();
    // Keeps at least 125 pixels of the splitter for the action list; max(1, …) stops a very short
    // splitter from giving a height of zero or less.
    previewPanel->setMaximumHeight(std::max(1, actionsSplitter_->height() - 125));
    previewBox->setGeometry(5, 4, previewPanel->width() - 10, previewPanel->height() - 10);
    // The picture leaves room at the bottom of the box for the button row plus 21 pixels for the
    // title and frame.
    preview_->image()->setGeometry(5, 16, previewBox->width() - 10,
                                   previewBox->height() - previewButtonsPanel_->height() - 21);
    preview_->centreNoneLabel();
    // The box width may have changed, so the file name in the title is shortened again.
    showPreviewTitle();
    // The button row is centred along the bottom edge of the preview box.
    previewButtonsPanel_->move(previewBox->width() / 2 - previewButtonsPanel_->width() / 2,
                               previewBox->height() - previewButtonsPanel_->height());
}

void ActionsPage::showCheckBoxCaptionAsToolTip() { immediatePreviewCheck_->setToolTip(immediatePreviewCheck_->text()); }

void ActionsPage::onLanguageChanged() {
    // The boxes beside translated labels follow them through the layouts; only the
    // hint that repeats a caption is set again.
    showCheckBoxCaptionAsToolTip();
    // Captions hold translated kind names, so each is rebuilt in the new language.
    refreshActionCaptions();
    showPreviewTitle();
    placeActionListButtons();
}

void ActionsPage::placeActionListButtons() {
    // "Add action" shows its caption while the row fits the box; in a narrow box only its icon.
    // The row ends with the last 26-pixel button just inside the frame.
    constexpr int kGap = 4;
    constexpr int kPitch = 27;
    // With five buttons: 4 + 27 × 4 + 26 = 138 pixels right of "Add action".
    const int buttonsWidth = kGap + kPitch * (static_cast<int>(actionToolButtons_.size()) - 1) + 26;
    // The caption style is restored first so sizeHint measures the full caption each time;
    // otherwise a box that grows back would keep the icon-only button.
    addActionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    int width = addActionButton_->sizeHint().width();
    // For example, at x 16 with a 100-pixel caption button: 16 + 100 + 138 = 254, so a box
    // narrower than 256 pixels drops the caption.
    if (addActionButton_->x() + width + buttonsWidth > actionListBox_->width() - 2) {
        addActionButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        width = addActionButton_->sizeHint().width();
    }
    addActionButton_->resize(width, addActionButton_->height());
    int x = addActionButton_->x() + addActionButton_->width() + kGap;
    for (QToolButton* b : actionToolButtons_) {
        b->move(x, b->y());
        x += kPitch;
    }
}

void ActionsPage::showActionSettingsFrame(QWidget* frame) {
    // Showing the frame already shown must return here, or it would be deleted and then used.
    if (actionSettingsFrame_ == frame) return;
    delete actionSettingsFrame_;
    actionSettingsFrame_ = frame;
    // A null frame leaves the holder empty.
    if (!frame) return;
    // A new panel shows the current language before it is filled.
    if (auto* panel = qobject_cast<ActionPanel*>(frame))
        LanguageController::instance().attach(panel, panel->languageSection(), PanelIgnoredTexts(),
                                              [panel] { panel->languageChanged(); });
    frame->setParent(actionSettingsHolder_);
    frame->setGeometry(5, 5, actionSettingsHolder_->width() - 10, actionSettingsHolder_->height() - 10);
    frame->show();
    // Tab reaches the settings pane on the right after the list and the preview on the left.
    ChainTabOrder(QList<QWidget*>{immediatePreviewCheck_} + TabStopsOf(frame));
}

// --- The action list ------------------------------------------------------------

int ActionsPage::selectedAction() const {
    const QList<QListWidgetItem*> selected = actionCaptions_->selectedItems();
    // -1 when no caption is selected; otherwise the row, which is also the index into actionList_.
    return selected.isEmpty() ? -1 : actionCaptions_->row(selected.first());
}

QString ActionsPage::actionCaption(const std::string& action) const {
    // An entry of no known kind keeps a caption of its own, so that every later caption
    // still names its own entry.
    if (const auto kind = pictorix::KindOfAction(action)) {
        const QString values = ActionMainValues(action);
        const QString caption = Constant(pictorix::KindInfo(*kind).captionConstant);
        // The kind's translated caption, with the main values after a space when ActionMainValues
        // gives any.
        return values.isEmpty() ? caption : caption + QLatin1Char(' ') + values;
    }
    return QString::fromStdString(action);
}

void ActionsPage::refreshActionCaptions() {
    // Only rows present in both the captions and the list are touched, so a list and captions of
    // unequal length are never indexed past either end.
    const int count = std::min(actionCaptions_->count(), static_cast<int>(actionList_.size()));
    for (int i = 0; i < count; ++i) {
        const QString caption = actionCaption(actionList_.at(static_cast<std::size_t>(i)));
        // A caption whose text is unchanged is left alone.
        if (actionCaptions_->item(i)->text() != caption) actionCaptions_->item(i)->setText(caption);
    }
}

void ActionsPage::selectActionQuietly(int index) {
    // The flag keeps the itemSelectionChanged handler from calling onActionSelected; callers that
    // need the panel call it themselves.
    const QScopedValueRollback<bool> quiet(quietActions_, true);
    if (index < 0) {
        // Both the current row and the selection are cleared, leaving no caption selected.
        actionCaptions_->setCurrentRow(-1);
        actionCaptions_->clearSelection();
    } else {
        actionCaptions_->setCurrentRow(index);
    }
}

void ActionsPage::watchActionListPresses() {
    // Mouse presses on an item view arrive at its viewport, so that is the widget watched.
    new PressWatcher(actionCaptions_->viewport(), [this] { pressedActionRow_ = selectedAction(); });
}

void ActionsPage::addAction(ActionKind kind) {
    const QScopedValueRollback<bool> command(listCommand_, true);
    // The count before the append is the row the new entry and its caption take.
    const int index = actionCaptions_->count();
    // The entry is appended first, so the caption below is made from the entry exactly as stored.
    actionList_.add(pictorix::DefaultActionString(kind));
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->addItem(actionCaption(actionList_.at(static_cast<std::size_t>(index))));
    }
    selectActionQuietly(index);
    // The selection above was quiet, so the new action's panel is shown here.
    onActionSelected();
}

void ActionsPage::onAddActionClicked() {
    newActionMenu_->popup(addActionButton_->mapToGlobal(QPoint(0, addActionButton_->height())));
}

void ActionsPage::onDeleteActionClicked() {
    const QScopedValueRollback<bool> command(listCommand_, true);
    const int index = selectedAction();
    // The command does nothing while another page is shown, even when an action is selected.
    if (IsCurrentPage(this) && index >= 0) {
        actionList_.remove(static_cast<std::size_t>(index));
        {
            const QScopedValueRollback<bool> quiet(quietActions_, true);
            delete actionCaptions_->takeItem(index);
        }
        const int count = actionCaptions_->count();
        if (count > 0) {
            // The entry that moved up into the deleted row is selected; deleting the last of three
            // (index 2) leaves two and selects index 1.
            selectActionQuietly(index < count ? index : count - 1);
            onActionSelected();
        }
    }
    // Outside the check above, so an empty list shows the empty panel even when the page is not
    // current.
    if (actionCaptions_->count() == 0) showActionSettingsFrame(new NoActionPanel(*this));
}

void ActionsPage::onMoveActionUpClicked() {
    const QScopedValueRollback<bool> command(listCommand_, true);
    const int index = selectedAction();
    // Returns both when nothing is selected (-1) and when the first caption is selected.
    if (index <= 0) return;
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->insertItem(index - 1, actionCaptions_->takeItem(index));
    }
    // The panel is not rebuilt: it still describes the same action, which only changed position.
    actionList_.exchange(static_cast<std::size_t>(index), static_cast<std::size_t>(index - 1));
    selectActionQuietly(index - 1);
}

void ActionsPage::onMoveActionDownClicked() {
    const QScopedValueRollback<bool> command(listCommand_, true);
    const int index = selectedAction();
    // Returns when nothing is selected or when the last caption is selected.
    if (index < 0 || index >= actionCaptions_->count() - 1) return;
    actionList_.exchange(static_cast<std::size_t>(index), static_cast<std::size_t>(index + 1));
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        actionCaptions_->insertItem(index + 1, actionCaptions_->takeItem(index));
    }
    selectActionQuietly(index + 1);
}

void ActionsPage::onClearActionsChosen() {
    const QScopedValueRollback<bool> command(listCommand_, true);
    {
        const QScopedValueRollback<bool> quiet(quietActions_, true);
        // Quiet, so clearing the captions does not run onActionSelected.
        actionCaptions_->clear();
    }
    actionList_.clear();
    selectActionQuietly(-1);
}

void ActionsPage::onOpenActionsChosen() {
    const QScopedValueRollback<bool> command(listCommand_, true);
    // An empty path means the dialog was cancelled, and the list is untouched.
    const QString path = dialogs_.openActions(window());
    if (path.isEmpty()) return;
    // A file that cannot be read leaves the list and its captions as they were.
    actionList_.loadFile(ToNativePath(path));
    // The captions are rebuilt from the list as it stands after the load.
    showLoadedActions();
}

void ActionsPage::replaceActions(std::vector<std::string> actions) {
    const QScopedValueRollback<bool> command(listCommand_, true);
    // The listener runs with listCommand_ set, so captions are rebuilt only by showLoadedActions
    // below.
    actionList_.load(std::move(actions));
    showLoadedActions();
}

void ActionsPage::showLoadedActions() {
    const QScopedValueRollback<bool> quiet(quietActions_, true);
    actionCaptions_->clear();
    for (const std::string& action : actionList_) actionCaptions_->addItem(actionCaption(action));
    // Nothing is selected after a load; the panel shown before stays.
    selectActionQuietly(-1);
}

void ActionsPage::onSaveActionsChosen() {
    bool firstFilter = false;
    const QString name = dialogs_.saveActions(window(), &firstFilter);
    if (name.isEmpty()) return;
    std::string path = ToNativePath(name);
    // When the dialog's first filter was chosen, the path goes through WithAcfExtension before
    // saving.
    if (firstFilter) path = pictorix::WithAcfExtension(path);
    actionList_.saveFile(path);
}

void ActionsPage::onActionSelected() {
    const int index = selectedAction();
    // With no selection the panel shown stays.
    if (index < 0) return;
    const pictorix::ActionFields fields(actionList_.at(static_cast<std::size_t>(index)));
    // No panel writes while its controls are set; the flag is cleared also when a
    // malformed field ends the fill early.
    const QScopedValueRollback<bool> filling(filling_, true);
    // Field 0 holds the keyword that names the action's kind; a keyword of no known kind leaves
    // the panel as it was.
    const auto kind = pictorix::KindOfKeyword(fields.text(0));
    if (!kind) return;  // the current panel stays
    ActionPanel* panel = CreateActionPanel(*kind, *this);
    // The old frame is deleted here and the new panel gets the current language before fill writes
    // its controls.
    showActionSettingsFrame(panel);
    panel->fill(fields);
}

// --- The preview ----------------------------------------------------------------

void ActionsPage::previewActions(int index) {
    preview_->request(
        ActionPreviewJob(ToNativePath(files_->fullPath(index)), actionList_.items(), !autorotate_ || autorotate_()));
    // The name is kept so the title can be shortened again whenever the layout or language
    // changes.
    previewFileName_ = QFileInfo(files_->fullPath(index)).fileName();
    showPreviewTitle();
}

void ActionsPage::showPreviewTitle() {
    QGroupBox* box = preview_->box();
    // The translated title of the main window's preview box, "Preview" when no translation exists.
    const QString title = LanguageController::instance().text(LanguageSection(TranslatedWindow::MainWindow),
                                                              QStringLiteral("GroupBox4.title"), QStringLiteral("Preview"));
    if (previewFileName_.isEmpty()) {
        box->setTitle(title);
        return;
    }
    // The title names the picture shown, shortened in the middle when the box is narrow.
    const QString prefix = title + QStringLiteral(" – ");
    // At least 40 pixels for the name; for example a 300-pixel box with an 80-pixel prefix leaves
    // 300 − 30 − 80 = 190.
    const int room = std::max(40, box->width() - 30 - box->fontMetrics().horizontalAdvance(prefix));
    box->setTitle(prefix + box->fontMetrics().elidedText(previewFileName_, Qt::ElideMiddle, room));
}

void ActionsPage::previewActionsImmediately() {
    // A call made while one is running returns at once, so a list change raised during a preview
    // cannot start another.
    if (immediatePreviewRunning_) return;
    const QScopedValueRollback<bool> running(immediatePreviewRunning_, true);
    onImmediatePreviewToggled();
}

void ActionsPage::previewFirstPictureIfEmpty() {
    // Empty means no picture and no job in progress, so a preview already on its way is not asked
    // for twice.
    const bool empty = !preview_->image()->hasPicture() && preview_->worker()->idle();
    if (empty && files_->count() > 0 && immediatePreviewCheck_->isChecked()) {
        previewActions(0);
        previewIndex_ = 0;
    }
}

void ActionsPage::onTestPreviewClicked() {
    const int count = files_->count();
    // The stored position is used only while it is inside the file list; otherwise the first
    // picture is shown and becomes the position.
    if (previewIndex_ >= 0 && previewIndex_ < count) {
        previewActions(previewIndex_);
    } else if (count > 0) {
        previewActions(0);
        previewIndex_ = 0;
    }
}

void ActionsPage::onNextPreviewClicked() {
    // Starting from -1 the next picture is the first; with no files, -1 < -1 fails and nothing
    // happens.
    if (previewIndex_ < files_->count() - 1) {
        previewActions(previewIndex_ + 1);
        ++previewIndex_;
    }
}

void ActionsPage::onPreviousPreviewClicked() {
    // After files were removed the index may lie beyond the list; from there the
    // previous picture is the last one.
    previewIndex_ = std::min(previewIndex_, files_->count());
    if (previewIndex_ > 0) {
        previewActions(previewIndex_ - 1);
        --previewIndex_;
    }
}

void ActionsPage::onImmediatePreviewToggled() {
    // Does nothing while the check box is cleared.
    if (!immediatePreviewCheck_->isChecked()) return;
    const int count = files_->count();
    // Unlike onTestPreviewClicked, the fall-back to the first picture does not store 0 in
    // previewIndex_.
    if (previewIndex_ >= 0 && previewIndex_ < count)
        previewActions(previewIndex_);
    else if (count > 0)
        previewActions(0);
}
