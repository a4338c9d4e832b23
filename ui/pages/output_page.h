#pragma once
// Step 3 of the wizard: the destination, the output format and its options, what the
// outputs keep of the pictures' metadata, the file name template with its counter and
// sample, and the file options of a run.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <map>
#include <string>

#include "engine/settings.h"

class QKeyEvent;
class UpDown;
namespace pictorix {
class IniFile;
}

class OutputPage : public QWidget {
    Q_OBJECT
public:
    // A folder chosen with the title, without its final "/"; empty when cancelled.
    using BrowseForFolder = std::function<QString(QWidget*, const QString& title, const QString& start)>;

    explicit OutputPage(BrowseForFolder browse, QWidget* parent = nullptr);

    // The page's part of the settings file: the sections dest, format, filename,
    // fileoptions, backup and metadata, in that order.
    void loadSettings(const pictorix::IniFile& ini);
    void saveSettings(pictorix::IniFile& ini) const;
    // The options of a run: these controls, and the colour depth and the thumbnails of
    // the settings file.
    pictorix::ConversionSettings conversionSettings(const pictorix::IniFile& settingsFile) const;

    void onBrowseOutputFolderClicked();
    void onBrowseBackupFolderClicked();
    void onDestinationChanged();
    void onBackupToggled();
    void onFormatChanged();
    // The sample line, the placeholders and the format options. A key filter returns
    // true when it has dealt with the key, which then goes no further.
    void onFileNameTemplateChanged();
    void insertPlaceholder(const QString& text);
    void onAddPlaceholderClicked();
    void onJpegQualitySliderMoved();
    void onJpegQualityEdited();
    void onJp2QualitySliderMoved();
    void onJp2QualityEdited();
    // A format the program lists but cannot write now (its module is missing): the
    // entry stays in the list, greyed, with the reason as its tool tip.
    void showFormatUnavailable(int index, const QString& reason);
    // Whether pictures are turned upright by their metadata (the Metadata tab's check box).
    bool autoRotate() const;
    bool filterCounterKey(QKeyEvent* key);
    bool filterQualityKey(QLineEdit* edit, QKeyEvent* key);
    bool filterPngLevelKey(QKeyEvent* key);
    // A caption cut short by the layout can still be read in full.
    void showCheckBoxCaptionsAsToolTips();
    // Keeps the content centred below the header.
    void centreOptions();

signals:
    // "Additional settings" was clicked.
    void additionalOptionsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* createFormatOptions(QWidget* parent);
    QGroupBox* createMetadataOptions(QWidget* parent);
    // Ties the controls to their handlers and key filters.
    void connectStep3();

    BrowseForFolder browse_;
    QWidget* outputOptionsPanel_ = nullptr;
    QRadioButton* sameFolderRadio_ = nullptr;
    QRadioButton* followingFolderRadio_ = nullptr;
    QLineEdit* outputFolderEdit_ = nullptr;
    QPushButton* browseOutputFolderButton_ = nullptr;
    QComboBox* formatCombo_ = nullptr;
    QList<QGroupBox*> formatOptionGroups_;  // in the order of the format list's families
    // The option group of each format with options, by the format's name; the others
    // show the last group of formatOptionGroups_.
    std::map<std::string, QGroupBox*> formatOptionGroupByName_;
    QTabWidget* optionTabs_ = nullptr;
    QCheckBox* backupCheck_ = nullptr;
    QLabel* backupLabel_ = nullptr;
    QLineEdit* backupFolderEdit_ = nullptr;
    QToolButton* browseBackupFolderButton_ = nullptr;
    QCheckBox* modifyFileNameCheck_ = nullptr;
    QLineEdit* fileNameTemplateEdit_ = nullptr;
    QToolButton* addPlaceholderButton_ = nullptr;
    QMenu* placeholderMenu_ = nullptr;
    QLineEdit* counterEdit_ = nullptr;
    UpDown* counterUpDown_ = nullptr;
    QLabel* sampleLabel_ = nullptr;
    QRadioButton* replaceRadio_ = nullptr;
    QRadioButton* askRadio_ = nullptr;
    QRadioButton* skipRadio_ = nullptr;
    QCheckBox* keepDateTimeCheck_ = nullptr;
    QCheckBox* deleteSourcesCheck_ = nullptr;
    QCheckBox* keepGoingCheck_ = nullptr;
    QSlider* jpegQualitySlider_ = nullptr;
    QLineEdit* jpegQualityEdit_ = nullptr;
    UpDown* jpegQualityUpDown_ = nullptr;
    QCheckBox* progressiveJpegCheck_ = nullptr;
    QLineEdit* pngLevelEdit_ = nullptr;
    UpDown* pngLevelUpDown_ = nullptr;
    QCheckBox* interlacedPngCheck_ = nullptr;
    QComboBox* gifCompressionCombo_ = nullptr;
    QSlider* jp2QualitySlider_ = nullptr;
    QLineEdit* jp2QualityEdit_ = nullptr;
    UpDown* jp2QualityUpDown_ = nullptr;
    QComboBox* pdfCompressionCombo_ = nullptr;
    QSlider* webpQualitySlider_ = nullptr;
    QLineEdit* webpQualityEdit_ = nullptr;
    UpDown* webpQualityUpDown_ = nullptr;
    QCheckBox* webpLosslessCheck_ = nullptr;
    QSpinBox* webpEffortSpin_ = nullptr;
    QSlider* avifQualitySlider_ = nullptr;
    QLineEdit* avifQualityEdit_ = nullptr;
    UpDown* avifQualityUpDown_ = nullptr;
    QSpinBox* avifSpeedSpin_ = nullptr;
    QSlider* heicQualitySlider_ = nullptr;
    QLineEdit* heicQualityEdit_ = nullptr;
    UpDown* heicQualityUpDown_ = nullptr;
    QSlider* jxlQualitySlider_ = nullptr;
    QLineEdit* jxlQualityEdit_ = nullptr;
    UpDown* jxlQualityUpDown_ = nullptr;
    QSpinBox* jxlEffortSpin_ = nullptr;
    QGroupBox* metadataGroup_ = nullptr;
    QCheckBox* autoRotateCheck_ = nullptr;
    QComboBox* keepMetadataCombo_ = nullptr;
    QComboBox* colorProfileCombo_ = nullptr;
};
