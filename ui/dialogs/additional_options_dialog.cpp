/*
 * Builds a non-modal two-tab dialog for the output colour depth and the thumbnail copies, and
 * moves its values between the controls and the "colordepth" and "thumb" sections of the settings
 * file. The seven radio buttons map to depths through kDepths by position, so load() and save()
 * list them in the same order as that table. The constructor first puts built-in defaults into the
 * controls, then load() overwrites only what the file holds, and only after that syncs the enabled
 * state and attaches the language pass. Ok writes through save() and closes; Cancel closes without
 * writing.
 */
#include "ui/dialogs/additional_options_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <tuple>

#include "engine/ini_file.h"
#include "engine/settings.h"
#include "ui/application.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/paths.h"
#include "ui/placeholder_menu.h"
#include "ui/widgets.h"

namespace {

// Depth for each radio button, by position. Entry i belongs to the i-th button in the arrays of
// load() and save(), so 0 goes with "Same as original" and 32 with the 32 bpp button. Reordering
// either side breaks the mapping in both directions.
constexpr int kDepths[] = {0, 1, 4, 8, 16, 24, 32};

// What the up-down control stands at: the number its edit shows, kept in its range,
// or its own position while the edit shows none.
int Position(const UpDown* upDown) {
    bool ok = false;
    // toInt sets ok only when the whole text parses. So an empty or non-numeric edit, or an
    // up-down without a buddy, falls back to position(). Example: range 0..10000 and an edit
    // showing 12000 gives 10000.
    const int shown = upDown->buddy() ? upDown->buddy()->text().toInt(&ok) : 0;
    return ok ? std::clamp(shown, upDown->minimum(), upDown->maximum()) : upDown->position();
}

}  // namespace

AdditionalOptionsDialog::AdditionalOptionsDialog(const std::string& settingsPath, BrowseForFolder browse,
                                                 QWidget* parent)
    : QDialog(parent), settingsPath_(settingsPath), browse_(std::move(browse)) {
    setObjectName(QStringLiteral("frmadtopt"));
    setWindowTitle(QStringLiteral("Additional options"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Non-modal: the caller's windows stay usable while the dialog is open.
    setModal(false);

    tabs_ = Named(new QTabWidget(this), "PageControl1");
    colourDepthTab_ = Named(new QWidget, "TabSheet1");
    thumbnailTab_ = Named(new QWidget, "TabSheet2");
    tabs_->addTab(colourDepthTab_, QStringLiteral("Color depth"));
    tabs_->addTab(thumbnailTab_, QStringLiteral("Thumbnail copy"));

    // Colour depth: one radio button below the other.
    auto* depthLayout = new QVBoxLayout(colourDepthTab_);
    depthLayout->setSpacing(4);
    originalDepthRadio_ = Named(new QRadioButton(QStringLiteral("Same as original")), "cborig");
    depth1Radio_ = Named(new QRadioButton(QStringLiteral("Monochrome (1 bpp)")), "cb1");
    depth4Radio_ = Named(new QRadioButton(QStringLiteral("16 colors (4 bpp)")), "cb4");
    depth8Radio_ = Named(new QRadioButton(QStringLiteral("256 colors (8 bpp)")), "cb8");
    depth16Radio_ = Named(new QRadioButton(QStringLiteral("65,536 colors (16 bpp)")), "cb16");
    depth24Radio_ = Named(new QRadioButton(QStringLiteral("16 million colors (24 bpp)")), "cb24");
    depth32Radio_ = Named(new QRadioButton(QStringLiteral("16 million colors (32 bpp)")), "cb32");
    // Once in the layout, all seven buttons are children of colourDepthTab_. Qt's auto-exclusivity
    // then unchecks the others whenever one is checked, and load() relies on that.
    for (QRadioButton* b :
         {originalDepthRadio_, depth1Radio_, depth4Radio_, depth8Radio_, depth16Radio_, depth24Radio_, depth32Radio_}) {
        b->setMinimumHeight(20);
        depthLayout->addWidget(b);
    }
    depthLayout->addStretch(1);
    // Default for a file without colordepth/value. load() takes the checked button's depth as its
    // fallback, which gives 0.
    originalDepthRadio_->setChecked(true);

    // Thumbnail copy.
    const pictorix::ConversionSettings defaults;
    auto* thumbLayout = new QVBoxLayout(thumbnailTab_);
    createThumbnailsCheck_ =
        Named(new QCheckBox(QStringLiteral("Create thumbnail copies of converted images")), "cbcreatethumb");
    thumbLayout->addWidget(createThumbnailsCheck_);

    auto* resizingBox = Named(new QGroupBox(QStringLiteral("Resizing options")), "GroupBox1");
    auto* resize = new QGridLayout(resizingBox);
    widthLabel_ = Named(new QLabel(QStringLiteral("Width:")), "Label21");
    heightLabel_ = Named(new QLabel(QStringLiteral("Height:")), "Label22");
    useLabel_ = Named(new QLabel(QStringLiteral("Use:")), "Label23");
    widthEdit_ = Named(new QLineEdit, "sewidth");
    heightEdit_ = Named(new QLineEdit, "seheight");
    widthUpDown_ = Named(new UpDown, "udwidth");
    heightUpDown_ = Named(new UpDown, "udheight");
    widthUnitCombo_ = Named(new QComboBox, "lbwt");
    heightUnitCombo_ = Named(new QComboBox, "lbht");
    useCombo_ = Named(new QComboBox, "lbuse");
    for (auto [edit, upDown, value] : {std::tuple{widthEdit_, widthUpDown_, defaults.thumb.width},
                                       std::tuple{heightEdit_, heightUpDown_, defaults.thumb.height}}) {
        // Five characters fit the largest value of the range, 10000. The event filter installed
        // two lines below keeps the text to digits.
        edit->setMaxLength(5);
        edit->setFixedWidth(60);
        edit->installEventFilter(this);
        upDown->setRange(0, 10000);
        upDown->setBuddy(edit);
        // Starts at the width or height of a default ConversionSettings. load() keeps this value
        // when the file has no such key.
        upDown->setPosition(value);
    }
    for (QComboBox* list : {widthUnitCombo_, heightUnitCombo_})
        list->addItems({QStringLiteral("pixels"), QStringLiteral("percent")});
    useCombo_->addItems({QStringLiteral("Both width and height"), QStringLiteral("Width (keep aspect ratio)"),
                         QStringLiteral("Height (keep aspect ratio)")});
    resize->addWidget(widthLabel_, 0, 0);
    resize->addWidget(widthEdit_, 0, 1);
    resize->addWidget(widthUpDown_, 0, 2);
    resize->addWidget(widthUnitCombo_, 0, 3);
    resize->addWidget(heightLabel_, 1, 0);
    resize->addWidget(heightEdit_, 1, 1);
    resize->addWidget(heightUpDown_, 1, 2);
    resize->addWidget(heightUnitCombo_, 1, 3);
    resize->addWidget(useLabel_, 2, 0);
    resize->addWidget(useCombo_, 2, 1, 1, 3);
    resize->setHorizontalSpacing(5);
    resize->setColumnStretch(4, 1);
    thumbLayout->addWidget(resizingBox);

    auto* savingBox = Named(new QGroupBox(QStringLiteral("Saving options")), "GroupBox2");
    auto* saving = new QGridLayout(savingBox);
    folderLabel_ = Named(new QLabel(QStringLiteral("Folder:")), "Label1");
    folderEdit_ = Named(new QLineEdit(QString::fromStdString(defaults.thumb.folder)), "txfolder");
    folderEdit_->setReadOnly(true);
    browseFolderButton_ = Named(new QToolButton, "SpeedButton1");
    browseFolderButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    fileNameLabel_ = Named(new QLabel(QStringLiteral("Filename:")), "Label2");
    fileNameEdit_ = Named(new QLineEdit(QString::fromStdString(defaults.thumb.filename)), "txfilename");
    addPlaceholderButton_ = Named(new QToolButton, "btnaddpm");
    addPlaceholderButton_->setArrowType(Qt::DownArrow);
    // The menu is popped up under the arrow button by onAddPlaceholderClicked.
    placeholderMenu_ = CreatePlaceholderMenu(this, fileNameEdit_);
    saving->addWidget(folderLabel_, 0, 0);
    saving->addWidget(folderEdit_, 0, 1);
    saving->addWidget(browseFolderButton_, 0, 2);
    saving->addWidget(fileNameLabel_, 1, 0);
    saving->addWidget(fileNameEdit_, 1, 1);
    saving->addWidget(addPlaceholderButton_, 1, 2);
    thumbLayout->addWidget(savingBox);
    thumbLayout->addStretch(1);

    okButton_ = Named(new QPushButton(QStringLiteral("Ok")), "Button1");
    cancelButton_ = Named(new QPushButton(QStringLiteral("Cancel")), "Button2");
    okButton_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    // The size is fixed, so the grid and tab layouts never have to grow the window.
    setFixedSize(384, 364);

    // clicked fires only on user clicks, not on setChecked. That is why the constructor calls
    // onCreateThumbnailsToggled itself after load().
    connect(createThumbnailsCheck_, &QCheckBox::clicked, this,
            [this] { Guarded([this] { onCreateThumbnailsToggled(); }); });
    connect(browseFolderButton_, &QToolButton::clicked, this,
            [this] { Guarded([this] { onBrowseThumbnailFolderClicked(); }); });
    connect(addPlaceholderButton_, &QToolButton::clicked, this,
            [this] { Guarded([this] { onAddPlaceholderClicked(); }); });
    connect(okButton_, &QPushButton::clicked, this, [this] { Guarded([this] { onOkClicked(); }); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { Guarded([this] { onCancelClicked(); }); });

    // The controls show the file's values before the first language pass.
    load();
    // Must follow load(): the controls are enabled or disabled according to the checkbox value
    // read from the file, not the built-in default.
    onCreateThumbnailsToggled();
    LanguageController::instance().attach(
        this, LanguageSection(TranslatedWindow::AdditionalOptionsDialog),
        {QStringLiteral("cb1.*"), QStringLiteral("cb4.*"), QStringLiteral("cb8.*"), QStringLiteral("cb16.*"),
         QStringLiteral("cb24.*"), QStringLiteral("cb32.*"), QStringLiteral("Date*"), QStringLiteral("Time*"),
         QStringLiteral("txfolder.*"), QStringLiteral("txfilename.*"), QStringLiteral("sewidth.*"),
         QStringLiteral("seheight.*")},
        [this] { onLanguageChanged(); });
}

void AdditionalOptionsDialog::load() {
    // Every getter below falls back to what its control shows now, so a key missing from the file
    // leaves the constructor's default in place.
    const pictorix::IniFile ini = pictorix::IniFile::Load(settingsPath_);
    QRadioButton* const radios[] = {originalDepthRadio_, depth1Radio_,  depth4Radio_, depth8Radio_,
                                    depth16Radio_,       depth24Radio_, depth32Radio_};
    int current = 0;
    // The depth of the button checked now, used as the fallback for a missing key.
    for (std::size_t i = 0; i < std::size(radios); ++i)
        if (radios[i]->isChecked()) current = kDepths[i];
    const int depth = ini.getInt("colordepth", "value", current);
    // A stored depth that is not in kDepths, such as 2, checks no button, and the previously
    // checked one stays. A match unchecks the others through auto-exclusivity.
    for (std::size_t i = 0; i < std::size(radios); ++i)
        if (kDepths[i] == depth) radios[i]->setChecked(true);

    createThumbnailsCheck_->setChecked(ini.getBool("thumb", "enable", createThumbnailsCheck_->isChecked()));
    widthUpDown_->setPosition(ini.getInt("thumb", "width", Position(widthUpDown_)));
    heightUpDown_->setPosition(ini.getInt("thumb", "height", Position(heightUpDown_)));
    for (auto [list, key] :
         {std::pair{widthUnitCombo_, "wt"}, std::pair{heightUnitCombo_, "ht"}, std::pair{useCombo_, "use"}}) {
        const int index = ini.getInt("thumb", key, list->currentIndex());
        // An index the list doesn't have is ignored and the current entry stays. Examples are 3 or
        // -1 for the three-entry use list.
        if (index >= 0 && index < list->count()) list->setCurrentIndex(index);
    }
    folderEdit_->setText(QString::fromStdString(ini.getString("thumb", "folder", folderEdit_->text().toStdString())));
    fileNameEdit_->setText(
        QString::fromStdString(ini.getString("thumb", "filename", fileNameEdit_->text().toStdString())));
}

void AdditionalOptionsDialog::save() {
    // Starts from the file as loaded and sets the nine keys on it. The only write is the single
    // ini.save at the end.
    pictorix::IniFile ini = pictorix::IniFile::Load(settingsPath_);
    QRadioButton* const radios[] = {originalDepthRadio_, depth1Radio_,  depth4Radio_, depth8Radio_,
                                    depth16Radio_,       depth24Radio_, depth32Radio_};
    // Stays 0, the "Same as original" value, if no button is checked.
    int depth = 0;
    for (std::size_t i = 0; i < std::size(radios); ++i)
        if (radios[i]->isChecked()) depth = kDepths[i];
    ini.setInt("colordepth", "value", depth);
    ini.setBool("thumb", "enable", createThumbnailsCheck_->isChecked());
    // Position() stores the number the edit shows, clamped to the range. So a value typed but not
    // yet taken by the up-down still counts.
    ini.setInt("thumb", "width", Position(widthUpDown_));
    ini.setInt("thumb", "height", Position(heightUpDown_));
    ini.setInt("thumb", "wt", widthUnitCombo_->currentIndex());
    ini.setInt("thumb", "ht", heightUnitCombo_->currentIndex());
    ini.setInt("thumb", "use", useCombo_->currentIndex());
    ini.setString("thumb", "folder", folderEdit_->text().toStdString());
    ini.setString("thumb", "filename", fileNameEdit_->text().toStdString());
    ini.save(settingsPath_);
}

void AdditionalOptionsDialog::onCreateThumbnailsToggled() {
    // The checkbox itself is not in the list and stays enabled, so the user can turn the group
    // back on. Every other control of the thumbnail tab follows it.
    const bool on = createThumbnailsCheck_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             widthLabel_, widthEdit_, widthUpDown_, widthUnitCombo_, heightLabel_, heightEdit_, heightUpDown_,
             heightUnitCombo_, useLabel_, useCombo_, folderLabel_, folderEdit_, browseFolderButton_, fileNameLabel_,
             fileNameEdit_, addPlaceholderButton_})
        w->setEnabled(on);
}

void AdditionalOptionsDialog::onBrowseThumbnailFolderClicked() {
    // Without a browse function the button does nothing.
    if (!browse_) return;
    const QString folder = browse_(this, DialogText("selectfolder.title", "Please select directory"), folderEdit_->text());
    // An empty result means the browse was cancelled, and the old folder stays.
    if (!folder.isEmpty()) folderEdit_->setText(WithTrailingSlash(folder));
}

void AdditionalOptionsDialog::onAddPlaceholderClicked() {
    // Opens the menu just below the button's bottom-left corner, converted to screen coordinates.
    placeholderMenu_->popup(addPlaceholderButton_->mapToGlobal(QPoint(0, addPlaceholderButton_->height())));
}

void AdditionalOptionsDialog::onOkClicked() {
    save();  // a failure leaves the dialog open with its values
    close();
}

void AdditionalOptionsDialog::onCancelClicked() { close(); }

void AdditionalOptionsDialog::onLanguageChanged() {
    // The labels' widths are the grid's business; the lists got translated entries.
    for (QComboBox* list : {widthUnitCombo_, heightUnitCombo_, useCombo_}) list->setCurrentIndex(0);
}

bool AdditionalOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only the two size edits registered in the constructor are filtered. Returning true swallows
    // the key, so nothing reaches the edit.
    if ((watched == widthEdit_ || watched == heightEdit_) && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Only digits and backspace are typed; keys without a character (arrows,
        // Delete) are no typing and pass.
        if (!text.isEmpty() && !(text.size() == 1 &&
                                 ((text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9')) || text[0] == QChar(8))))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
