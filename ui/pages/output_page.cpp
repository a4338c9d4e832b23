// Step 3 of the wizard: where the outputs go, their format with its options, their
// file names with the sample and placeholders, and what happens to existing and source
// files; with the key filters of its edits and the run's options read from it.
#include "ui/pages/output_page.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/error.h"
#include "engine/ini_file.h"
#include "engine/naming.h"
#include "engine/settings.h"
#include "pictureio/formats.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/pages/wizard_page.h"
#include "ui/paths.h"
#include "ui/placeholder_menu.h"
#include "ui/widgets.h"
#include "ui/window_settings.h"

namespace {

// Whether the writer of output format `index` reads the settings key `key` of the
// format section.
bool FormatReadsOption(int index, const std::string& key) {
    // The first format whose output index matches decides the answer, and later entries with the
    // same index are not consulted; when no format has that output index, nothing reads the key
    // and the answer is false.
    for (const pictorix::PictureFormat& format : pictorix::Formats())
        if (format.outputIndex == index)
            return std::find(format.optionKeys.begin(), format.optionKeys.end(), key) != format.optionKeys.end();
    return false;
}

// Hands the key presses of one control to a handler; a handler that returns true has
// dealt with the key.
class KeyPressFilter : public QObject {
public:
    // The filter is parented to the edit it watches (see connectStep3), so it is deleted together
    // with that edit.
    KeyPressFilter(QObject* parent, std::function<bool(QKeyEvent*)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event other than a key press, such as focus, paint or input-method events, gets
        // the base class's handling, so the handler only ever sees key presses.
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        // The flag starts false, so unless the handler runs and returns true, the key goes on to
        // the edit as usual.
        bool handled = false;
        Guarded([&] { handled = handler_(static_cast<QKeyEvent*>(event)); });
        return handled;
    }

private:
    std::function<bool(QKeyEvent*)> handler_;
};

// What a key press would type into an edit. Keys that type nothing (arrows, Delete,
// shortcuts such as Ctrl+V) are no business of the filters.
enum class TypedKey { Nothing, Backspace, Digit, Other };

TypedKey Typed(const QKeyEvent* key) {
    // Backspace is tested before the modifiers, so Ctrl+Backspace still counts as Backspace and
    // reaches the limit checks of the filters.
    if (key->key() == Qt::Key_Backspace) return TypedKey::Backspace;
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return TypedKey::Nothing;
    const QString text = key->text();
    // Arrows, Delete, Home and the like carry no text or an unprintable one, so they pass
    // untouched.
    if (text.isEmpty() || !text.at(0).isPrint()) return TypedKey::Nothing;
    // Only a single ASCII digit counts as Digit; a letter, a sign, a space or text of more than
    // one character counts as Other, which the filters swallow.
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9') ? TypedKey::Digit
                                                                                                 : TypedKey::Other;
}

// Whether a text holds a whole number above the limit; a run of digits too long for any
// integer is above it too.
bool NumberAbove(const QString& text, int limit) {
    // The text is trimmed first, so surrounding spaces do not make a number unreadable.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    // A parsed value is compared directly, so "-5" is not above 100 and "150" is.
    if (ok) return value > limit;
    const QString digits = text.trimmed();
    // The parse failed: a non-empty run made only of digits can only have failed by overflow, so
    // it counts as above; for example "99999999999999999999" does not fit a qlonglong and returns
    // true, while "" or "12a" returns false.
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
}

// Text that is empty or not a number is never below the limit; with limit 1, "0" is below and ""
// is not.
bool NumberBelow(const QString& text, int limit) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok && value < limit;
}

// The text as an integer, or the failure the conversion of a malformed number gives.
int IntegerOf(const QString& text) {
    bool ok = false;
    // toInt fails on empty text, on any non-digit apart from a leading sign, and on values outside
    // the int range.
    const int value = text.trimmed().toInt(&ok);
    // The message quotes the text as the edit holds it, before trimming.
    if (!ok) throw pictorix::Error("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

// A quality track bar and its edit show the same number: the track bar writes its
// position into the edit, and the edit moves the track bar, which keeps itself within
// its range; when that changes its position, its own handler writes the clamped value back.
void ShowSliderValue(const QSlider* slider, QLineEdit* edit) {
    // The track bar's position is the number shown, so after it clamps a value the edit shows the
    // clamped one.
    const QString text = QString::number(slider->value());
    // An edit that already shows the number is not set again, so its text and caret stay as typed.
    if (edit->text() != text) edit->setText(text);
}

// Worked example: the track bar is at 75 and the edit becomes "150"; setValue clamps to 100, the
// track bar's valueChanged runs ShowSliderValue, and the edit is rewritten to "100".
void MoveSliderToEdit(const QLineEdit* edit, QSlider* slider) {
    // An empty edit leaves the track bar where it is; a malformed text such as "-" throws from
    // IntegerOf.
    if (!edit->text().isEmpty()) slider->setValue(IntegerOf(edit->text()));
}

// The metadata list shows "everything", "all but location and personal data",
// "nothing"; the settings file stores them as 1, 2, 0.
constexpr int kKeepByListRow[] = {1, 2, 0};

// No selection (-1) or any row outside the three maps to 1, "everything"; row 2 maps to 0.
int KeepOfListRow(int row) { return row >= 0 && row < 3 ? kKeepByListRow[row] : 1; }

// The inverse of KeepOfListRow: keep 0 gives row 2, keep 2 gives row 1, and an unknown value such
// as 5 gives -1, which the caller treats as no match.
int ListRowOfKeep(int keep) {
    for (int row = 0; row < 3; ++row)
        if (kKeepByListRow[row] == keep) return row;
    return -1;
}

// Replaces an edit's text the way the key filters do: the caret goes to the start, so
// the key that follows inserts nothing into a full edit and a backspace deletes nothing.
void ReplaceBeforeKey(QLineEdit* edit, const QString& text) {
    // setText alone would leave the caret at the end of the new text.
    edit->setText(text);
    edit->setCursorPosition(0);
}

}  // namespace

// Runs last in the constructor, since every edit, track bar and button it wires must already
// exist.
void OutputPage::connectStep3() {
    // Turns a member slot into a functor that runs the slot inside Guarded, the same wrapper
    // ConnectGuarded and the key filters use.
    auto guarded = [this](void (OutputPage::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    // The template and the counter both feed the sample line, so a change to either rebuilds it.
    connect(fileNameTemplateEdit_, &QLineEdit::textChanged, this, guarded(&OutputPage::onFileNameTemplateChanged));
    connect(counterEdit_, &QLineEdit::textChanged, this, guarded(&OutputPage::onFileNameTemplateChanged));
    // Each track bar and its edit are linked both ways; ShowSliderValue only writes when the text
    // differs, which is what lets a change settle instead of bouncing.
    connect(jpegQualitySlider_, &QSlider::valueChanged, this, guarded(&OutputPage::onJpegQualitySliderMoved));
    connect(jpegQualityEdit_, &QLineEdit::textChanged, this, guarded(&OutputPage::onJpegQualityEdited));
    connect(jp2QualitySlider_, &QSlider::valueChanged, this, guarded(&OutputPage::onJp2QualitySliderMoved));
    connect(jp2QualityEdit_, &QLineEdit::textChanged, this, guarded(&OutputPage::onJp2QualityEdited));
    // The four codec-module formats have no member slots of their own, so their pairs are wired
    // with the shared helpers directly.
    const std::pair<QSlider*, QLineEdit*> moduleQualities[] = {{webpQualitySlider_, webpQualityEdit_},
                                                               {avifQualitySlider_, avifQualityEdit_},
                                                               {heicQualitySlider_, heicQualityEdit_},
                                                               {jxlQualitySlider_, jxlQualityEdit_}};
    for (const auto& [slider, edit] : moduleQualities) {
        connect(slider, &QSlider::valueChanged, this,
                [slider, edit] { Guarded([slider, edit] { ShowSliderValue(slider, edit); }); });
        connect(edit, &QLineEdit::textChanged, this,
                [slider, edit] { Guarded([slider, edit] { MoveSliderToEdit(edit, slider); }); });
    }
    connect(addPlaceholderButton_, &QToolButton::clicked, this, guarded(&OutputPage::onAddPlaceholderClicked));

    // The menu is built with the template edit, which is where its chosen placeholders are
    // inserted.
    placeholderMenu_ = CreatePlaceholderMenu(this, fileNameTemplateEdit_);

    auto filter = [this](QLineEdit* edit, std::function<bool(QKeyEvent*)> handler) {
        // One filter per edit, owned by that edit.
        edit->installEventFilter(new KeyPressFilter(edit, std::move(handler)));
        // Text dropped on the edit would pass by the key filter.
        edit->setAcceptDrops(false);
    };
    // The counter filter swallows non-digits and pulls back numbers above 32767, the same top as
    // the counter's arrows.
    filter(counterEdit_, [this](QKeyEvent* key) { return filterCounterKey(key); });
    filter(jpegQualityEdit_, [this](QKeyEvent* key) { return filterQualityKey(jpegQualityEdit_, key); });
    // All five remaining quality edits share the JPEG edit's filter rules, each checking its own
    // text.
    for (QLineEdit* edit : {jp2QualityEdit_, webpQualityEdit_, avifQualityEdit_, heicQualityEdit_, jxlQualityEdit_})
        filter(edit, [this, edit](QKeyEvent* key) { return filterQualityKey(edit, key); });
    // The PNG level edit gets its own filter, which guards only the lower bound.
    filter(pngLevelEdit_, [this](QKeyEvent* key) { return filterPngLevelKey(key); });

    // Builds the first sample from the default template, counter and format, since no textChanged
    // has fired yet.
    onFileNameTemplateChanged();
}

// --- The file name --------------------------------------------------------------

void OutputPage::onFileNameTemplateChanged() {
    // An emptied counter is restored to "0" here.
    if (counterEdit_->text().isEmpty()) {
        counterEdit_->setText(QStringLiteral("0"));  // refreshes the sample itself
        // setText fired textChanged, which re-entered this method and already built the sample, so
        // building it here again is not needed.
        return;
    }
    // A counter text that is not a whole number, for example pasted letters, throws here before
    // the sample changes.
    const int counter = IntegerOf(counterEdit_->text());
    // The sample source is MyPicture.jpg; the output takes the chosen format's extension.
    const char* format = pictorix::FormatName(formatCombo_->currentIndex());
    // A format index with no name, such as -1, falls back to "JPG"; the name is lowercased, so a
    // PNG output shows a sample ending in ".png".
    const QString extension = QString::fromLatin1(format ? format : "JPG").toLower();
    // The template is expanded in native path form against the fixed sample source, and the chosen
    // extension is appended after a dot.
    const std::string sample = pictorix::ExpandNameTemplate(ToNativePath(fileNameTemplateEdit_->text()),
                                                            "MyPicture.jpg", 0, counter,
                                                            pictorix::ExtensionForm::AsIsWithoutDot) +
                               "." + extension.toStdString();
    // The expanded name is converted back from native form before display.
    sampleLabel_->setText(Constant("smain_sample") + QStringLiteral(": ") + FromNativePath(sample));
}

void OutputPage::insertPlaceholder(const QString& text) { ::InsertPlaceholder(fileNameTemplateEdit_, text); }

void OutputPage::onAddPlaceholderClicked() {
    // Maps the button's bottom-left corner, (0, height), to screen coordinates, so the menu opens
    // directly below the button.
    placeholderMenu_->popup(addPlaceholderButton_->mapToGlobal(QPoint(0, addPlaceholderButton_->height())));
}

bool OutputPage::filterCounterKey(QKeyEvent* key) {
    // Keys that type nothing pass to the edit, and any other printable key is swallowed, so only
    // digits and Backspace can change the counter by typing.
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    // The text as it is before this key: a number above the limit goes back to it, and
    // the key that found it so is spent on that.
    if (NumberAbove(counterEdit_->text(), 32767)) {
        // Worked example: the edit holds "3276", "8" is typed and accepted because 3276 is not
        // above the limit, giving "32768"; the next digit or Backspace finds 32768 above 32767,
        // rewrites the text to "32767" and is spent.
        counterEdit_->setText(QStringLiteral("32767"));
        // Returning true stops the key, so the rewritten "32767" is what remains.
        return true;
    }
    return false;
}

// --- The format options ---------------------------------------------------------

void OutputPage::onJpegQualitySliderMoved() { ShowSliderValue(jpegQualitySlider_, jpegQualityEdit_); }

// Runs on every text change, including the rewrites made by the key filter and by the arrows.
void OutputPage::onJpegQualityEdited() { MoveSliderToEdit(jpegQualityEdit_, jpegQualitySlider_); }

void OutputPage::onJp2QualitySliderMoved() { ShowSliderValue(jp2QualitySlider_, jp2QualityEdit_); }

void OutputPage::onJp2QualityEdited() { MoveSliderToEdit(jp2QualityEdit_, jp2QualitySlider_); }

// Same shape as the counter filter, but the key is not swallowed after a rewrite: ReplaceBeforeKey
// leaves the caret at the start of a full three-character edit.
bool OutputPage::filterQualityKey(QLineEdit* edit, QKeyEvent* key) {
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    // Worked example: the edit shows "150"; the next digit resets it to "100" with the caret at
    // position 0, and the three-character limit lets the digit add nothing.
    if (NumberAbove(edit->text(), 100)) ReplaceBeforeKey(edit, QStringLiteral("100"));
    return false;
}

bool OutputPage::filterPngLevelKey(QKeyEvent* key) {
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    // Only the lower bound is checked: the edit holds one character, so no typed level goes past
    // 9. For example, "0" becomes "1" with the caret before it, and the key that follows changes
    // nothing.
    if (NumberBelow(pngLevelEdit_->text(), 1)) ReplaceBeforeKey(pngLevelEdit_, QStringLiteral("1"));
    return false;
}

// browse_ is stored here and opens both folder choosers, for the output folder and the backup
// folder.
OutputPage::OutputPage(BrowseForFolder browse, QWidget* parent) : QWidget(parent), browse_(std::move(browse)) {
    QWidget* page = this;
    // The page's header and its vertical layout come from the shared wizard page setup.
    QVBoxLayout* layout = SetUpWizardPage(
        page, "step3", QStringLiteral("Saving options - Step 3 of 3"),
        QStringLiteral("Please specify output image format and, if necessary, other saving options"));
    // The stretch fills the page's layout below the header; the options panel is not added to that
    // layout.
    layout->addStretch(1);

    // The content keeps its designed size and is centred on the page (centreOutputOptions).
    outputOptionsPanel_ = Named(new QWidget(page), "Panel10");
    // The panel is a child of the page but outside its layout, so its fixed size holds and
    // centreOptions places it on each resize.
    outputOptionsPanel_->setFixedSize(633, 465);
    auto* grid = new QGridLayout(outputOptionsPanel_);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    // Destination.
    auto* destination = Named(new QGroupBox(QStringLiteral("Destination")), "gb3destination");
    auto* destLayout = new QGridLayout(destination);
    sameFolderRadio_ = Named(new QRadioButton(QStringLiteral("Same as source folder")), "cb3samefolder");
    followingFolderRadio_ = Named(new QRadioButton(QStringLiteral("Following folder:")), "cb3followingfolder");
    // Same folder is the starting choice, with the output folder preset to DefaultFolder.
    sameFolderRadio_->setChecked(true);
    outputFolderEdit_ = Named(new QLineEdit(QString::fromStdString(pictorix::DefaultFolder())), "tx3folder");
    // The folder can only be set through Browse or from the settings file, never typed.
    outputFolderEdit_->setReadOnly(true);
    browseOutputFolderButton_ = Named(new QPushButton(QStringLiteral("Browse...")), "btn3browse");
    browseOutputFolderButton_->setToolTip(QStringLiteral("Select directory"));
    destLayout->addWidget(sameFolderRadio_, 0, 0, 1, 2);
    destLayout->addWidget(followingFolderRadio_, 1, 0, 1, 2);
    destLayout->addWidget(outputFolderEdit_, 2, 0);
    destLayout->addWidget(browseOutputFolderButton_, 2, 1);
    ConnectGuarded(sameFolderRadio_, &QRadioButton::clicked, this, &OutputPage::onDestinationChanged);
    ConnectGuarded(followingFolderRadio_, &QRadioButton::clicked, this, &OutputPage::onDestinationChanged);
    ConnectGuarded(browseOutputFolderButton_, &QPushButton::clicked, this, &OutputPage::onBrowseOutputFolderClicked);

    // Output format, with the options of the chosen format below it.
    auto* format = Named(new QGroupBox(QStringLiteral("Output format")), "gb3format");
    auto* formatLayout = new QHBoxLayout(format);
    formatCombo_ = Named(new QComboBox, "lb3format");
    // The list position is the output index: the table lists them without gaps.
    for (const pictorix::OutputFormat& output : pictorix::OutputFormats())
        formatCombo_->addItem(QString::fromStdString(output.name));
    // The open list shows every format at once, without a scroll bar.
    formatCombo_->setMaxVisibleItems(formatCombo_->count());
    // A format whose codec module is missing stays listed (a settings file may name
    // it) but cannot be chosen; its tool tip says why.
    for (const pictorix::PictureFormat& known : pictorix::Formats()) {
        // Formats that are not outputs or have no writer have no entry in the list, so they are
        // skipped.
        if (known.outputIndex < 0 || !known.write) continue;
        const std::string problem = pictorix::FormatProblem(known);
        // The format keeps its list position and becomes unselectable, with the problem text as
        // its tool tip.
        if (!problem.empty()) showFormatUnavailable(known.outputIndex, QString::fromStdString(problem));
    }
    // Position 1 is chosen before the currentIndexChanged connection below is made, so this choice
    // runs no handler.
    formatCombo_->setCurrentIndex(1);
    formatCombo_->setMinimumWidth(90);
    auto* additional = Named(new QPushButton(QStringLiteral("Additional settings")), "Button6");
    formatLayout->addWidget(formatCombo_);
    formatLayout->addWidget(additional);
    // The page does not handle this button itself; it forwards the click as its
    // additionalOptionsRequested signal.
    connect(additional, &QPushButton::clicked, this, &OutputPage::additionalOptionsRequested);
    formatLayout->addStretch(1);
    connect(formatCombo_, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { onFormatChanged(); }); });

    // File name.
    auto* fileName = Named(new QGroupBox(QStringLiteral("File name")), "gb3filename");
    auto* nameLayout = new QGridLayout(fileName);
    modifyFileNameCheck_ = Named(new QCheckBox(QStringLiteral("Modify file name")), "cbmodifyfilename");
    fileNameTemplateEdit_ = Named(new QLineEdit(QStringLiteral("<%filename>")), "tx3filename");
    addPlaceholderButton_ = Named(new QToolButton, "btnaddpm");
    addPlaceholderButton_->setArrowType(Qt::DownArrow);
    // The arrow button takes the edit's height, so the two line up in their row.
    addPlaceholderButton_->setFixedHeight(fileNameTemplateEdit_->sizeHint().height());
    auto* counterLabel = Named(new QLabel(QStringLiteral("Counter start value:")), "Label1");
    counterEdit_ = Named(new QLineEdit(QStringLiteral("0")), "tx3counter");
    counterEdit_->setFixedWidth(60);
    counterUpDown_ = Named(new UpDown, "UpDown1");
    // The same top, 32767, that filterCounterKey enforces on typed text.
    counterUpDown_->setRange(0, 32767);
    counterUpDown_->setBuddy(counterEdit_);
    counterUpDown_->setPosition(0);
    counterUpDown_->setFixedHeight(counterEdit_->sizeHint().height());
    auto* counterRow = new QHBoxLayout;
    counterRow->setSpacing(0);
    counterRow->addWidget(counterLabel);
    counterRow->addSpacing(5);
    counterRow->addWidget(counterEdit_);
    counterRow->addWidget(counterUpDown_);
    counterRow->addStretch(1);
    sampleLabel_ = Named(new QLabel, "Label48");
    // The sample can be selected and copied but not edited.
    sampleLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameLayout->addWidget(modifyFileNameCheck_, 0, 0, 1, 2);
    nameLayout->addWidget(fileNameTemplateEdit_, 1, 0);
    nameLayout->addWidget(addPlaceholderButton_, 1, 1);
    nameLayout->addLayout(counterRow, 2, 0, 1, 2);
    nameLayout->addWidget(sampleLabel_, 3, 0, 1, 2);
    nameLayout->setRowStretch(4, 1);

    // File options.
    auto* fileOptions = Named(new QGroupBox(QStringLiteral("File options")), "gb3fileoptions");
    auto* optionsLayout = new QGridLayout(fileOptions);
    auto* existsRow = new QHBoxLayout;
    existsRow->addWidget(Named(new QLabel(QStringLiteral("If the file already exists:")), "Label11"));
    replaceRadio_ = Named(new QRadioButton(QStringLiteral("Replace")), "cb3replace");
    askRadio_ = Named(new QRadioButton(QStringLiteral("Ask")), "cb3ask");
    skipRadio_ = Named(new QRadioButton(QStringLiteral("Skip")), "cb3skip");
    // Without a settings file a run replaces existing files, so the page says so.
    replaceRadio_->setChecked(true);
    existsRow->addSpacing(8);
    existsRow->addWidget(replaceRadio_);
    existsRow->addWidget(askRadio_);
    existsRow->addWidget(skipRadio_);
    existsRow->addStretch(1);
    optionsLayout->addLayout(existsRow, 0, 0, 1, 3);
    keepDateTimeCheck_ =
        Named(new QCheckBox(QStringLiteral("Set converted file date and time same as original")), "cbkeepdatetime");
    deleteSourcesCheck_ =
        Named(new QCheckBox(QStringLiteral("Delete source files after conversion")), "cb3deletefiles");
    optionsLayout->addWidget(keepDateTimeCheck_, 1, 0, 1, 3);
    optionsLayout->addWidget(deleteSourcesCheck_, 2, 0, 1, 3);
    keepGoingCheck_ =
        Named(new QCheckBox(QStringLiteral("Continue with the next picture after an error")), "chkKeepGoing");
    optionsLayout->addWidget(keepGoingCheck_, 3, 0, 1, 3);
    backupCheck_ = Named(new QCheckBox(QStringLiteral("Create backup copies of images")), "cb3backup");
    optionsLayout->addWidget(backupCheck_, 4, 0, 1, 3);
    backupLabel_ = Named(new QLabel(QStringLiteral("Backup folder:")), "lbl3backup");
    backupFolderEdit_ = Named(new QLineEdit(QString::fromStdString(pictorix::DefaultFolder())), "tx3backup");
    backupFolderEdit_->setReadOnly(true);
    browseBackupFolderButton_ = Named(new QToolButton, "btn3backup");
    browseBackupFolderButton_->setText(QStringLiteral("..."));
    browseBackupFolderButton_->setToolTip(QStringLiteral("Select directory"));
    browseBackupFolderButton_->setFixedHeight(backupFolderEdit_->sizeHint().height());
    optionsLayout->addWidget(backupLabel_, 5, 0);
    optionsLayout->addWidget(backupFolderEdit_, 5, 1);
    optionsLayout->addWidget(browseBackupFolderButton_, 5, 2);
    optionsLayout->setColumnStretch(1, 1);
    // The backup folder row is enabled or disabled to follow the check box.
    ConnectGuarded(backupCheck_, &QCheckBox::clicked, this, &OutputPage::onBackupToggled);
    ConnectGuarded(browseBackupFolderButton_, &QToolButton::clicked, this, &OutputPage::onBrowseBackupFolderClicked);

    // The format's options and the metadata share the room below the format list.
    optionTabs_ = Named(new QTabWidget(outputOptionsPanel_), "tab3options");
    optionTabs_->setDocumentMode(true);
    // The format options tab comes first.
    optionTabs_->addTab(createFormatOptions(optionTabs_), QStringLiteral("Format options"));
    optionTabs_->addTab(createMetadataOptions(optionTabs_), QStringLiteral("Metadata"));

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    right->addWidget(format);
    right->addWidget(optionTabs_, 1);

    grid->addWidget(destination, 0, 0);
    grid->addWidget(fileName, 1, 0);
    // The right-hand column spans the destination and file name rows; the file options then take
    // the full width below.
    grid->addLayout(right, 0, 1, 2, 1);
    grid->addWidget(fileOptions, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Only the file name row takes extra height.
    grid->setRowStretch(1, 1);

    // Tab reads the page as the eye does: the destination, the format, the tabs with the
    // format's options or the metadata, the file name, then the file options.
    QList<QWidget*> tabStops = TabStopsOf(destination) + TabStopsOf(format) + TabStopsOf(optionTabs_);
    // The tab chain runs from the tab widget's stops into the file name group, then the file
    // options.
    ChainTabOrder(tabStops + TabStopsOf(fileName) + TabStopsOf(fileOptions));

    // Wires the edits and track bars and sets the first sample.
    connectStep3();
}

// Every options group goes into the same grid cell, and onFormatChanged keeps only the chosen
// format's group visible.
QWidget* OutputPage::createFormatOptions(QWidget* parent) {
    auto* holder = Named(new QWidget(parent), "pnl3formatoptions");
    auto* stack = new QGridLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);

    // Builds a track bar from 0 to 100 at 75, a three-character edit, and arrows that write that
    // edit; callers get the widgets through the reference arguments.
    auto qualityRow = [](QGroupBox* box, const char* slider, const char* edit, const char* arrows, QSlider*& track,
                         QLineEdit*& value, UpDown*& updown) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        track = Named(new QSlider(Qt::Horizontal, box), slider);
        track->setRange(0, 100);
        track->setPageStep(20);
        track->setTickPosition(QSlider::NoTicks);
        track->setValue(75);
        value = Named(new QLineEdit(box), edit);
        // Three characters fit "100", the highest quality.
        value->setMaxLength(3);
        value->setFixedWidth(40);
        updown = Named(new UpDown(box), arrows);
        updown->setRange(0, 100);
        updown->setBuddy(value);
        // The arrows' position is written into their buddy edit, so the edit starts at 75 even
        // though it was created empty.
        updown->setPosition(75);
        updown->setFixedHeight(value->sizeHint().height());
        row->addWidget(track, 1);
        row->addSpacing(6);
        row->addWidget(value);
        row->addWidget(updown);
        return row;
    };

    auto* jpg = Named(new QGroupBox(QStringLiteral("JPEG Options"), holder), "gbjpgoptions");
    auto* jpgLayout = new QVBoxLayout(jpg);
    jpgLayout->addWidget(new QLabel(QStringLiteral("JPEG compression quality"), jpg));
    jpgLayout->addLayout(qualityRow(jpg, "tbjpegquality", "sejpegquality", "jpegupdown", jpegQualitySlider_,
                                    jpegQualityEdit_, jpegQualityUpDown_));
    progressiveJpegCheck_ = Named(new QCheckBox(QStringLiteral("Create a progressive JPEG"), jpg), "cbprogressivejpeg");
    jpgLayout->addWidget(progressiveJpegCheck_);
    jpgLayout->addStretch(1);

    auto* png = Named(new QGroupBox(QStringLiteral("PNG Options"), holder), "gbpngoptions");
    auto* pngLayout = new QVBoxLayout(png);
    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(0);
    levelRow->addWidget(new QLabel(QStringLiteral("PNG compression level:"), png));
    levelRow->addSpacing(6);
    pngLevelEdit_ = Named(new QLineEdit(png), "sepngcompressionlevel");
    // One character holds a level from 1 to 9.
    pngLevelEdit_->setMaxLength(1);
    pngLevelEdit_->setFixedWidth(30);
    pngLevelUpDown_ = Named(new UpDown(png), "pngupdown");
    pngLevelUpDown_->setRange(1, 9);
    pngLevelUpDown_->setBuddy(pngLevelEdit_);
    // The PNG level starts at 8, inside the arrows' range of 1 to 9.
    pngLevelUpDown_->setPosition(8);
    pngLevelUpDown_->setFixedHeight(pngLevelEdit_->sizeHint().height());
    levelRow->addWidget(pngLevelEdit_);
    levelRow->addWidget(pngLevelUpDown_);
    levelRow->addStretch(1);
    pngLayout->addLayout(levelRow);
    interlacedPngCheck_ = Named(new QCheckBox(QStringLiteral("Create an interlaced PNG"), png), "cbinterlacedpng");
    pngLayout->addWidget(interlacedPngCheck_);
    pngLayout->addStretch(1);

    auto* gif = Named(new QGroupBox(QStringLiteral("GIF Options"), holder), "gbgifoptions");
    auto* gifLayout = new QVBoxLayout(gif);
    gifLayout->addWidget(new QLabel(QStringLiteral("Compression"), gif));
    gifCompressionCombo_ = Named(new QComboBox(gif), "cbgifcompression");
    // The list position is the gifcompression value: LZW 0, RLE 1.
    gifCompressionCombo_->addItems({QStringLiteral("LZW"), QStringLiteral("RLE")});
    gifLayout->addWidget(gifCompressionCombo_);
    gifLayout->addStretch(1);

    auto* jp2 = Named(new QGroupBox(QStringLiteral("JPEG 2000 Options"), holder), "gbjp2options");
    auto* jp2Layout = new QVBoxLayout(jp2);
    jp2Layout->addWidget(new QLabel(QStringLiteral("JPEG 2000 compression quality"), jp2));
    jp2Layout->addLayout(qualityRow(jp2, "tbjp2quality", "sejp2quality", "jp2updown", jp2QualitySlider_,
                                    jp2QualityEdit_, jp2QualityUpDown_));
    jp2Layout->addStretch(1);

    auto* pdf = Named(new QGroupBox(QStringLiteral("PDF Options"), holder), "gbpdfoptions");
    auto* pdfLayout = new QVBoxLayout(pdf);
    pdfLayout->addWidget(new QLabel(QStringLiteral("PDF compression:"), pdf));
    pdfCompressionCombo_ = Named(new QComboBox(pdf), "lbpdfcompression");
    // The list position is the pdfcompression value, and JPEG, position 1, is the default.
    pdfCompressionCombo_->addItems({QStringLiteral("None"), QStringLiteral("JPEG")});
    pdfCompressionCombo_->setCurrentIndex(1);
    pdfLayout->addWidget(pdfCompressionCombo_);
    pdfLayout->addStretch(1);

    // The fallback group for any format without options of its own; it must stay last in
    // formatOptionGroups_.
    auto* none = Named(new QGroupBox(QStringLiteral("Format Options"), holder), "gbnooptions");
    auto* noneLayout = new QVBoxLayout(none);
    auto* noneLabel = new QLabel(QStringLiteral("(there are no any settings for this format)"), none);
    noneLabel->setEnabled(false);
    noneLabel->setWordWrap(true);
    noneLabel->setAlignment(Qt::AlignCenter);
    noneLayout->addWidget(noneLabel);

    // The formats of the codec modules. Their groups exist whatever the format table
    // lists; a format shows its group once the table lists it.
    const pictorix::FormatOptions defaults;
    // A caption, with the direction of the scale as its tool tip, and a box for the number.
    auto numberRow = [](QGroupBox* box, const char* labelName, const char* caption, const char* hint,
                        const char* name, int low, int high, int value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        auto* label = Named(new QLabel(QString::fromUtf8(caption), box), labelName);
        label->setToolTip(QString::fromUtf8(hint));
        row->addWidget(label);
        row->addSpacing(6);
        auto* spin = Named(new QSpinBox(box), name);
        spin->setRange(low, high);
        spin->setValue(value);
        row->addWidget(spin);
        row->addStretch(1);
        return std::pair{row, spin};
    };
    // Builds a group with qualityRow, then replaces qualityRow's 0 lower bound and its starting 75
    // with the format's own bound and initial value.
    auto qualityGroup = [&](const char* title, const char* name, const char* caption, const char* slider,
                            const char* edit, const char* arrows, int low, QSlider*& track, QLineEdit*& value,
                            UpDown*& updown, int initial) {
        auto* box = Named(new QGroupBox(QString::fromUtf8(title), holder), name);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(new QLabel(QString::fromUtf8(caption), box));
        layout->addLayout(qualityRow(box, slider, edit, arrows, track, value, updown));
        // The track bar's minimum is lowered or raised first, so the initial value set next is
        // clamped against the new range.
        track->setMinimum(low);
        updown->setRange(low, 100);
        track->setValue(initial);
        updown->setPosition(initial);
        return std::pair{box, layout};
    };

    // WebP quality starts at 1, so 0 can be neither set nor shown.
    auto [webp, webpLayout] =
        qualityGroup("WebP Options", "gbwebpoptions", "WebP quality", "tbwebpquality", "sewebpquality", "webpupdown",
                     1, webpQualitySlider_, webpQualityEdit_, webpQualityUpDown_, defaults.webpQuality);
    webpLosslessCheck_ = Named(new QCheckBox(QStringLiteral("Lossless"), webp), "cbwebplossless");
    webpLayout->addWidget(webpLosslessCheck_);
    // WebP effort runs from 0 to 6.
    auto [webpEffortRow, webpEffort] =
        numberRow(webp, "lblwebpeffort", "Compression effort:", "Higher values make smaller files and take longer.", "sewebpeffort", 0, 6, defaults.webpEffort);
    webpEffortSpin_ = webpEffort;
    webpLayout->addLayout(webpEffortRow);
    webpLayout->addStretch(1);

    auto [avif, avifLayout] =
        qualityGroup("AVIF Options", "gbavifoptions", "AVIF quality", "tbavifquality", "seavifquality", "avifupdown",
                     0, avifQualitySlider_, avifQualityEdit_, avifQualityUpDown_, defaults.avifQuality);
    // AVIF speed runs from 0 to 10.
    auto [avifSpeedRow, avifSpeed] =
        numberRow(avif, "lblavifspeed", "Encoding speed:", "Higher values are faster and make larger files.", "seavifspeed", 0, 10, defaults.avifSpeed);
    avifSpeedSpin_ = avifSpeed;
    avifLayout->addLayout(avifSpeedRow);
    avifLayout->addStretch(1);

    auto [heic, heicLayout] =
        qualityGroup("HEIC Options", "gbheicoptions", "HEIC quality", "tbheicquality", "seheicquality", "heicupdown",
                     0, heicQualitySlider_, heicQualityEdit_, heicQualityUpDown_, defaults.heicQuality);
    heicLayout->addStretch(1);

    // JPEG XL quality runs from 0 to 100.
    auto [jxl, jxlLayout] = qualityGroup("JPEG XL Options", "gbjxloptions", "JPEG XL quality (100 = lossless)",
                                         "tbjxlquality", "sejxlquality", "jxlupdown", 0, jxlQualitySlider_,
                                         jxlQualityEdit_, jxlQualityUpDown_, defaults.jxlQuality);
    // JPEG XL effort runs from 1 to 9.
    auto [jxlEffortRow, jxlEffort] =
        numberRow(jxl, "lbljxleffort", "Compression effort:", "Higher values make smaller files and take longer.", "sejxleffort", 1, 9, defaults.jxlEffort);
    jxlEffortSpin_ = jxlEffort;
    jxlLayout->addLayout(jxlEffortRow);
    jxlLayout->addStretch(1);

    // The order matters: onFormatChanged uses the last entry, the no-options group, as its
    // fallback.
    formatOptionGroups_ = {jpg, png, gif, jp2, pdf, webp, avif, heic, jxl, none};
    // Keys are format names as FormatName returns them; a name missing here shows the fallback
    // group.
    formatOptionGroupByName_ = {{"JPG", jpg},   {"PNG", png},   {"GIF", gif},   {"JP2", jp2}, {"PDF", pdf},
                                {"WEBP", webp}, {"AVIF", avif}, {"HEIC", heic}, {"JXL", jxl}};
    // All groups stack in cell (0, 0) of the grid, so the cell is as large as the largest group.
    for (QGroupBox* box : formatOptionGroups_) stack->addWidget(box, 0, 0);
    return holder;
}

QGroupBox* OutputPage::createMetadataOptions(QWidget* parent) {
    metadataGroup_ = Named(new QGroupBox(QStringLiteral("EXIF, XMP, IPTC, ICC"), parent), "grpMetadata");
    auto* layout = new QVBoxLayout(metadataGroup_);
    autoRotateCheck_ =
        Named(new QCheckBox(QStringLiteral("Turn pictures upright (EXIF orientation)"), metadataGroup_), "chkAutoRotate");
    // Pictures are turned upright unless the settings file or the user says otherwise.
    autoRotateCheck_->setChecked(true);
    layout->addWidget(autoRotateCheck_);
    layout->addWidget(Named(new QLabel(QStringLiteral("Metadata to keep:"), metadataGroup_), "lblKeepMetadata"));
    keepMetadataCombo_ = Named(new QComboBox(metadataGroup_), "cbKeepMetadata");
    // Rows 0, 1 and 2 store keep values 1, 2 and 0 through kKeepByListRow.
    keepMetadataCombo_->addItems({QStringLiteral("Everything"),
                                  QStringLiteral("Everything but location and personal data"),
                                  QStringLiteral("Nothing")});
    layout->addWidget(keepMetadataCombo_);
    layout->addWidget(Named(new QLabel(QStringLiteral("Color profile:"), metadataGroup_), "lblColorProfile"));
    colorProfileCombo_ = Named(new QComboBox(metadataGroup_), "cbColorProfile");
    // Row 1, sRGB conversion, is stored as colorprofile 1, and any other row as 0.
    colorProfileCombo_->addItems(
        {QStringLiteral("Keep the picture's color profile"), QStringLiteral("Convert to sRGB")});
    layout->addWidget(colorProfileCombo_);
    layout->addStretch(1);
    for (QComboBox* combo : {keepMetadataCombo_, colorProfileCombo_}) {
        // The entries are read whole in the open list even where the closed box is narrower.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(12);
        // The open list is made at least as wide as its widest entry plus 8 pixels.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 8);
    }
    return metadataGroup_;
}

// Reads the check box at each call, so the value always matches what the page shows.
bool OutputPage::autoRotate() const { return autoRotateCheck_->isChecked(); }

void OutputPage::showFormatUnavailable(int index, const QString& reason) {
    // qobject_cast gives null unless the combo's model is a QStandardItemModel; in that case, or
    // when the index has no item, nothing changes.
    auto* model = qobject_cast<QStandardItemModel*>(formatCombo_->model());
    QStandardItem* item = model ? model->item(index) : nullptr;
    if (!item) return;
    // A disabled item cannot be picked from the open list.
    item->setEnabled(false);
    item->setToolTip(reason);
}

void OutputPage::onBrowseOutputFolderClicked() {
    // The current text is passed as the folder to open at.
    const QString folder = browse_(window(), Constant("smainoutputdir"), outputFolderEdit_->text());
    // An empty answer leaves the folder as it was; a chosen folder is stored with a trailing
    // slash.
    if (!folder.isEmpty()) outputFolderEdit_->setText(WithTrailingSlash(folder));
}

void OutputPage::onBrowseBackupFolderClicked() {
    const QString folder = browse_(window(), Constant("smainbackupdir"), backupFolderEdit_->text());
    if (!folder.isEmpty()) backupFolderEdit_->setText(WithTrailingSlash(folder));
}

void OutputPage::onDestinationChanged() {
    // The folder edit and its Browse button are enabled only while Following folder is chosen.
    const bool following = !sameFolderRadio_->isChecked();
    outputFolderEdit_->setEnabled(following);
    browseOutputFolderButton_->setEnabled(following);
}

void OutputPage::onBackupToggled() {
    // The backup label, folder and browse button follow the check box together.
    const bool backup = backupCheck_->isChecked();
    backupLabel_->setEnabled(backup);
    backupFolderEdit_->setEnabled(backup);
    browseBackupFolderButton_->setEnabled(backup);
}

void OutputPage::onFormatChanged() {
    const char* name = pictorix::FormatName(formatCombo_->currentIndex());
    // An index without a name skips the lookup and goes straight to the fallback.
    const auto found = name ? formatOptionGroupByName_.find(name) : formatOptionGroupByName_.end();
    // Worked example: a name that is not one of the nine keys shows the last group, whose label
    // says the format has no settings.
    QGroupBox* shown = found != formatOptionGroupByName_.end() ? found->second : formatOptionGroups_.last();
    // Exactly one group is visible, the one found for the format or the fallback.
    for (QGroupBox* box : formatOptionGroups_) box->setVisible(box == shown);
    // The sample's extension follows the format, so the sample is rebuilt too.
    onFileNameTemplateChanged();
}

void OutputPage::showCheckBoxCaptionsAsToolTips() {
    // Each of these five check boxes gets its own caption as its tool tip.
    for (QCheckBox* box : {keepDateTimeCheck_, deleteSourcesCheck_, keepGoingCheck_, backupCheck_, autoRotateCheck_})
        box->setToolTip(box->text());
}

void OutputPage::centreOptions() {
    // The content stays centred below the page header.
    outputOptionsPanel_->move(width() / 2 - outputOptionsPanel_->width() / 2,
                              (height() - 46) / 2 - outputOptionsPanel_->height() / 2 + 46);
}

void OutputPage::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, then the panel is placed again for the new size.
    QWidget::resizeEvent(event);
    Guarded([this] { centreOptions(); });
}

pictorix::ConversionSettings OutputPage::conversionSettings(const pictorix::IniFile& settingsFile) const {
    // The colour depth and the thumbnails come from the file; the rest is overwritten
    // from the controls.
    pictorix::ConversionSettings s = pictorix::ConversionSettings::FromIni(settingsFile);
    // 1 is the same source folder, 2 the following folder, the same values loadSettings and
    // saveSettings use.
    s.dest.dest = sameFolderRadio_->isChecked() ? 1 : 2;
    s.dest.folder = ToNativePath(outputFolderEdit_->text());

    pictorix::FormatOptions& f = s.format;
    // The list position is the output index, because the list is filled from OutputFormats in
    // order.
    f.format = formatCombo_->currentIndex();
    // Qualities come from the track bars, not the edits, so a half-typed edit counts with the last
    // value its track bar took.
    f.jpegQuality = jpegQualitySlider_->value();
    f.progressiveJpeg = progressiveJpegCheck_->isChecked();
    // Only the PNG writer reads the level, so only a PNG run fails on a malformed one.
    if (FormatReadsOption(f.format, "pngquality")) f.pngLevel = IntegerOf(pngLevelEdit_->text());
    f.interlacedPng = interlacedPngCheck_->isChecked();
    f.gifCompression = gifCompressionCombo_->currentIndex();
    f.jp2Quality = jp2QualitySlider_->value();
    f.pdfCompression = pdfCompressionCombo_->currentIndex();
    f.webpQuality = webpQualitySlider_->value();
    f.webpLossless = webpLosslessCheck_->isChecked();
    f.webpEffort = webpEffortSpin_->value();
    f.avifQuality = avifQualitySlider_->value();
    f.avifSpeed = avifSpeedSpin_->value();
    f.heicQuality = heicQualitySlider_->value();
    f.jxlQuality = jxlQualitySlider_->value();
    f.jxlEffort = jxlEffortSpin_->value();

    s.filename.modify = modifyFileNameCheck_->isChecked();
    s.filename.filename = ToNativePath(fileNameTemplateEdit_->text());
    // Only a template reads the counter, so only then does a malformed one stop the run.
    bool counterOk = false;
    // Worked example: "" or "abc" with Modify file name off gives counterstart 0; "abc" with it on
    // throws "'abc' is not a valid integer value" from IntegerOf.
    const int counter = counterEdit_->text().trimmed().toInt(&counterOk);
    if (!counterOk && s.filename.modify) IntegerOf(counterEdit_->text());
    s.filename.counterstart = counterOk ? counter : 0;
    // The arrows' position follows the text while it is a number they can hold.
    s.counterPosition = counterOk && counter >= counterUpDown_->minimum() && counter <= counterUpDown_->maximum()
                            ? counter
                            : counterUpDown_->position();

    // Skip is stored as 3, Ask as 2, and Replace, or no choice at all, as 1.
    s.fileoptions.iffileexists = skipRadio_->isChecked() ? 3 : askRadio_->isChecked() ? 2 : 1;
    s.fileoptions.keepdatetime = keepDateTimeCheck_->isChecked();
    s.fileoptions.deletesourcefiles = deleteSourcesCheck_->isChecked();
    s.fileoptions.keepgoing = keepGoingCheck_->isChecked();
    s.backup.backup = backupCheck_->isChecked();
    s.backup.folder = ToNativePath(backupFolderEdit_->text());
    s.metadata.autorotate = autoRotateCheck_->isChecked();
    // The metadata row is turned into the stored keep value; no selection gives 1.
    s.metadata.keep = KeepOfListRow(keepMetadataCombo_->currentIndex());
    // Any row other than sRGB conversion stores 0.
    s.metadata.colorprofile = colorProfileCombo_->currentIndex() == 1 ? 1 : 0;
    return s;
}


// --- The settings file ----------------------------------------------------------

void OutputPage::loadSettings(const pictorix::IniFile& ini) {
    // Values that match no radio button change nothing.
    const int dest = ini.getInt("dest", "dest", 1);
    // Any dest value other than 1 or 2 leaves the radios as they are.
    if (dest == 1) sameFolderRadio_->setChecked(true);
    if (dest == 2) followingFolderRadio_->setChecked(true);
    // A missing folder keeps the one shown.
    outputFolderEdit_->setText(StoredText(ini, "dest", "folder", outputFolderEdit_->text()));

    // An index outside a list selects nothing in it.
    formatCombo_->setCurrentIndex(ini.getInt("format", "format", formatCombo_->currentIndex()));
    // The compression lists read their list positions, the same numbers saveSettings writes.
    pdfCompressionCombo_->setCurrentIndex(ini.getInt("format", "pdfcompression", pdfCompressionCombo_->currentIndex()));
    gifCompressionCombo_->setCurrentIndex(ini.getInt("format", "gifcompression", gifCompressionCombo_->currentIndex()));
    // The arrows write the edit, and the edit its track bar.
    jpegQualityUpDown_->setPosition(ini.getInt("format", "jpegquality", jpegQualityUpDown_->position()));
    progressiveJpegCheck_->setChecked(ini.getBool("format", "progressivejpeg", progressiveJpegCheck_->isChecked()));
    // The PNG level is written as the edit's raw text; read back as a number, a missing key keeps
    // the arrows' position.
    pngLevelUpDown_->setPosition(ini.getInt("format", "pngquality", pngLevelUpDown_->position()));
    interlacedPngCheck_->setChecked(ini.getBool("format", "interlacedpng", interlacedPngCheck_->isChecked()));
    jp2QualityUpDown_->setPosition(ini.getInt("format", "jp2quality", jp2QualityUpDown_->position()));
    webpQualityUpDown_->setPosition(ini.getInt("format", "webpquality", webpQualityUpDown_->position()));
    webpLosslessCheck_->setChecked(ini.getBool("format", "webplossless", webpLosslessCheck_->isChecked()));
    // The spin boxes clamp a stored value to their range, so an out-of-range number lands on the
    // nearest bound.
    webpEffortSpin_->setValue(ini.getInt("format", "webpeffort", webpEffortSpin_->value()));
    avifQualityUpDown_->setPosition(ini.getInt("format", "avifquality", avifQualityUpDown_->position()));
    avifSpeedSpin_->setValue(ini.getInt("format", "avifspeed", avifSpeedSpin_->value()));
    heicQualityUpDown_->setPosition(ini.getInt("format", "heicquality", heicQualityUpDown_->position()));
    jxlQualityUpDown_->setPosition(ini.getInt("format", "jxlquality", jxlQualityUpDown_->position()));
    jxlEffortSpin_->setValue(ini.getInt("format", "jxleffort", jxlEffortSpin_->value()));

    modifyFileNameCheck_->setChecked(ini.getBool("filename", "modify", modifyFileNameCheck_->isChecked()));
    // The counter is read as a number through the arrows, which write the counter edit and so
    // rebuild the sample.
    counterUpDown_->setPosition(ini.getInt("filename", "counterstart", counterUpDown_->position()));
    // The template is set after the counter, and its change rebuilds the sample again with both
    // new values.
    fileNameTemplateEdit_->setText(StoredText(ini, "filename", "filename", fileNameTemplateEdit_->text()));

    // A missing key selects Replace; a value other than 1, 2 or 3 changes nothing.
    const int exists = ini.getInt("fileoptions", "iffileexists", 1);
    if (exists == 1) replaceRadio_->setChecked(true);
    if (exists == 2) askRadio_->setChecked(true);
    if (exists == 3) skipRadio_->setChecked(true);
    keepDateTimeCheck_->setChecked(ini.getBool("fileoptions", "keepdatetime", keepDateTimeCheck_->isChecked()));
    deleteSourcesCheck_->setChecked(ini.getBool("fileoptions", "deletesourcefiles", deleteSourcesCheck_->isChecked()));
    keepGoingCheck_->setChecked(ini.getBool("fileoptions", "keepgoing", keepGoingCheck_->isChecked()));

    backupCheck_->setChecked(ini.getBool("backup", "backup", backupCheck_->isChecked()));
    backupFolderEdit_->setText(StoredText(ini, "backup", "folder", backupFolderEdit_->text()));

    autoRotateCheck_->setChecked(ini.getBool("metadata", "autorotate", autoRotateCheck_->isChecked()));
    // A value that names no entry keeps the one shown.
    const int keepRow = ListRowOfKeep(ini.getInt("metadata", "keep", KeepOfListRow(keepMetadataCombo_->currentIndex())));
    // A keep value with no row, such as 7, gives -1 and leaves the list as it is.
    if (keepRow >= 0) keepMetadataCombo_->setCurrentIndex(keepRow);
    const int profile = ini.getInt("metadata", "colorprofile", colorProfileCombo_->currentIndex());
    // Only 0 and 1 select an entry; any other value keeps the one shown.
    if (profile == 0 || profile == 1) colorProfileCombo_->setCurrentIndex(profile);
}

void OutputPage::saveSettings(pictorix::IniFile& ini) const {
    // Destination and folder use the same keys and values that loadSettings reads.
    ini.setInt("dest", "dest", sameFolderRadio_->isChecked() ? 1 : 2);
    ini.setString("dest", "folder", ToNativePath(outputFolderEdit_->text()));

    ini.setInt("format", "format", formatCombo_->currentIndex());
    ini.setInt("format", "pdfcompression", pdfCompressionCombo_->currentIndex());
    ini.setInt("format", "gifcompression", gifCompressionCombo_->currentIndex());
    // Qualities are saved from the track bars, so each value stays within its own range.
    ini.setInt("format", "jpegquality", jpegQualitySlider_->value());
    ini.setBool("format", "progressivejpeg", progressiveJpegCheck_->isChecked());
    // The PNG level is written as the edit's raw text, so an empty or malformed level is stored as
    // is.
    ini.setString("format", "pngquality", pngLevelEdit_->text().toStdString());
    ini.setBool("format", "interlacedpng", interlacedPngCheck_->isChecked());
    ini.setInt("format", "jp2quality", jp2QualitySlider_->value());
    ini.setInt("format", "webpquality", webpQualitySlider_->value());
    ini.setBool("format", "webplossless", webpLosslessCheck_->isChecked());
    ini.setInt("format", "webpeffort", webpEffortSpin_->value());
    ini.setInt("format", "avifquality", avifQualitySlider_->value());
    ini.setInt("format", "avifspeed", avifSpeedSpin_->value());
    ini.setInt("format", "heicquality", heicQualitySlider_->value());
    ini.setInt("format", "jxlquality", jxlQualitySlider_->value());
    ini.setInt("format", "jxleffort", jxlEffortSpin_->value());

    ini.setBool("filename", "modify", modifyFileNameCheck_->isChecked());
    // The counter is also written as raw text; loadSettings reads it back as a number, with the
    // arrows' position as the fallback.
    ini.setString("filename", "counterstart", counterEdit_->text().toStdString());
    ini.setString("filename", "filename", ToNativePath(fileNameTemplateEdit_->text()));

    // Uses the same 3, 2, 1 mapping as conversionSettings.
    ini.setInt("fileoptions", "iffileexists", skipRadio_->isChecked() ? 3 : askRadio_->isChecked() ? 2 : 1);
    ini.setBool("fileoptions", "keepdatetime", keepDateTimeCheck_->isChecked());
    ini.setBool("fileoptions", "deletesourcefiles", deleteSourcesCheck_->isChecked());
    ini.setBool("fileoptions", "keepgoing", keepGoingCheck_->isChecked());

    ini.setBool("backup", "backup", backupCheck_->isChecked());
    ini.setString("backup", "folder", ToNativePath(backupFolderEdit_->text()));

    ini.setBool("metadata", "autorotate", autoRotateCheck_->isChecked());
    // The row shown is stored as its keep value, the inverse of the mapping loadSettings applies.
    ini.setInt("metadata", "keep", KeepOfListRow(keepMetadataCombo_->currentIndex()));
    ini.setInt("metadata", "colorprofile", colorProfileCombo_->currentIndex() == 1 ? 1 : 0);
}
