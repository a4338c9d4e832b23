#pragma once
// The additional options dialog: the colour depth of the outputs and the thumbnail
// copies. It keeps nothing of its own: it reads the sections "colordepth" and "thumb"
// of the settings file when it is created and writes them on Ok; the run reads them
// from the file.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

class UpDown;

class AdditionalOptionsDialog : public QDialog {
    Q_OBJECT
public:
    // A folder chosen with the title, without its final "/"; empty when cancelled.
    using BrowseForFolder = std::function<QString(QWidget*, const QString& title, const QString& start)>;

    // Loads the two sections from `settingsPath`.
    AdditionalOptionsDialog(const std::string& settingsPath, BrowseForFolder browse, QWidget* parent = nullptr);

    void load();
    // Writes all nine keys; throws pictorix::Error("Unable to write to ...") when the
    // file cannot be written, and then nothing is written.
    void save();

    void onCreateThumbnailsToggled();
    void onBrowseThumbnailFolderClicked();
    void onAddPlaceholderClicked();
    void onOkClicked();
    void onCancelClicked();
    void onLanguageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string settingsPath_;
    BrowseForFolder browse_;

    QTabWidget* tabs_;
    QWidget* colourDepthTab_;
    QWidget* thumbnailTab_;
    QRadioButton* originalDepthRadio_;
    QRadioButton* depth1Radio_;
    QRadioButton* depth4Radio_;
    QRadioButton* depth8Radio_;
    QRadioButton* depth16Radio_;
    QRadioButton* depth24Radio_;
    QRadioButton* depth32Radio_;
    QCheckBox* createThumbnailsCheck_;
    QLabel* widthLabel_;
    QLineEdit* widthEdit_;
    UpDown* widthUpDown_;
    QComboBox* widthUnitCombo_;
    QLabel* heightLabel_;
    QLineEdit* heightEdit_;
    UpDown* heightUpDown_;
    QComboBox* heightUnitCombo_;
    QLabel* useLabel_;
    QComboBox* useCombo_;
    QLabel* folderLabel_;
    QLineEdit* folderEdit_;
    QToolButton* browseFolderButton_;
    QLabel* fileNameLabel_;
    QLineEdit* fileNameEdit_;
    QToolButton* addPlaceholderButton_;
    QMenu* placeholderMenu_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};
