/*
 * Turns a run's BatchResult into the end-of-run summary. CountRun tallies outcomes and warnings,
 * and OutputFolderOfRun picks the folder the dialog's button opens. The constructor builds
 * everything once from these: a headline chosen by how the run ended, four counts, a list of
 * failures and warnings, and the buttons. Texts come from the summary's language section with
 * built-in fallbacks, so the dialog shows the language that is current when it is made.
 */
#include "ui/dialogs/run_summary_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialogs/about_dialog.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/paths.h"

namespace {

// Looks the key up in the summary's language-file section, with builtIn as the fallback.
QString Text(const char* key, const QString& builtIn) {
    return LanguageController::instance().text(LanguageSection(TranslatedWindow::RunSummaryDialog),
                                               QString::fromLatin1(key), builtIn);
}

}  // namespace

RunCounts CountRun(const pictorix::BatchResult& result) {
    RunCounts counts;
    for (const pictorix::FileResult& file : result.files) {
        switch (file.outcome) {
            case pictorix::FileOutcome::Converted: ++counts.converted; break;
            case pictorix::FileOutcome::Kept: ++counts.skipped; break;
            case pictorix::FileOutcome::Failed: ++counts.failed; break;
            case pictorix::FileOutcome::NotReached: ++counts.notReached; break;
        }
        // Warnings are summed over all files whatever their outcome, so a converted file can add
        // to them.
        counts.warnings += static_cast<int>(file.warnings.size());
    }
    // A run that failed before its first file (impossible settings) names no file.
    if (!result.completed && result.failedIndex < 0 && !result.message.empty()) ++counts.failed;
    return counts;
}

QString OutputFolderOfRun(const pictorix::BatchResult& result, const pictorix::ConversionSettings& settings) {
    // For dest 2 the configured folder is returned with a trailing slash, even when no file was
    // written.
    if (settings.dest.dest == 2) return FromNativePath(pictorix::WithTrailingSlash(settings.dest.folder));
    for (const pictorix::FileResult& file : result.files)
        if (!file.outputPath.empty()) return QFileInfo(FromNativePath(file.outputPath)).absolutePath();
    return {};
}

RunSummaryDialog::RunSummaryDialog(const pictorix::BatchResult& result, const QString& outputFolder, QWidget* parent)
    : QDialog(parent), outputFolder_(outputFolder) {
    setObjectName(QStringLiteral("frmsummary"));
    setWindowTitle(QStringLiteral("Conversion summary"));
    const RunCounts counts = CountRun(result);
    const int total = static_cast<int>(result.files.size());

    headlineLabel_ = new QLabel;
    headlineLabel_->setObjectName(QStringLiteral("lblheadline"));
    headlineLabel_->setWordWrap(true);
    QString headline;
    // Cancelled: every file except the not-reached ones counts, a failed one included. Example: 10
    // files with 4 reached gives "after 4 of 10".
    if (result.cancelled)
        headline = Text("scancelled", QStringLiteral("The conversion was cancelled after %1 of %2 files."))
                       .arg(total - counts.notReached)
                       .arg(total);
    else if (counts.notReached > 0)
        headline = Text("sstopped", QStringLiteral("The conversion stopped at an error after %1 of %2 files."))
                       .arg(counts.converted + counts.skipped)
                       .arg(total);
    else if (counts.failed > 0)
        headline = Text("sfinishedwitherrors", QStringLiteral("The conversion is finished, with errors."));
    else
        headline = Text("sfinished", QStringLiteral("The conversion is finished."));
    headlineLabel_->setText(headline);

    // Fills %1 of the text with the count and names the label so the language file can address it.
    auto countLabel = [](const char* name, const QString& text, int count) {
        auto* label = new QLabel(text.arg(count));
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    convertedLabel_ = countLabel("lblconverted", Text("sconverted", QStringLiteral("Converted: %1")), counts.converted);
    skippedLabel_ = countLabel("lblskipped", Text("sskipped", QStringLiteral("Skipped: %1")), counts.skipped);
    failedLabel_ = countLabel("lblfailed", Text("sfailed", QStringLiteral("Failed: %1")), counts.failed);
    warningsLabel_ = countLabel("lblwarnings", Text("swarnings", QStringLiteral("Warnings: %1")), counts.warnings);

    // Each failure once, with its cause, then the warnings, in list order.
    detailsList_ = new QListWidget;
    detailsList_->setObjectName(QStringLiteral("lbdetails"));
    detailsList_->setWordWrap(true);
    const QString failedLine = Text("sfailedfile", QStringLiteral("Failed: %1: %2"));
    const QString warningLine = Text("swarningfile", QStringLiteral("Warning: %1: %2"));
    // The pre-start message comes first, ahead of any per-file line.
    if (!result.completed && result.failedIndex < 0 && !result.message.empty())
        detailsList_->addItem(Text("snotstarted", QStringLiteral("The conversion did not start: %1"))
                                  .arg(QString::fromUtf8(result.message)));
    for (const pictorix::FileResult& file : result.files)
        if (file.outcome == pictorix::FileOutcome::Failed)
            detailsList_->addItem(failedLine.arg(FromNativePath(file.sourcePath), QString::fromUtf8(file.cause)));
    for (const pictorix::FileResult& file : result.files)
        for (const std::string& warning : file.warnings)
            detailsList_->addItem(warningLine.arg(FromNativePath(file.sourcePath), QString::fromUtf8(warning)));
    // Hidden when there is nothing to list; the resize below then picks the compact size.
    detailsList_->setVisible(detailsList_->count() > 0);

    openFolderButton_ = new QPushButton(QStringLiteral("Open output folder"));
    openFolderButton_->setObjectName(QStringLiteral("btnOpenFolder"));
    // An empty folder disables the button, so onOpenFolderClicked is never reached with an empty
    // path.
    openFolderButton_->setEnabled(!outputFolder_.isEmpty());
    openFolderButton_->setToolTip(outputFolder_);
    connect(openFolderButton_, &QPushButton::clicked, this, &RunSummaryDialog::onOpenFolderClicked);
    closeButton_ = new QPushButton(QStringLiteral("Close"));
    closeButton_->setObjectName(QStringLiteral("btnClose"));
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* countsGrid = new QGridLayout;
    countsGrid->addWidget(convertedLabel_, 0, 0);
    countsGrid->addWidget(skippedLabel_, 0, 1);
    countsGrid->addWidget(failedLabel_, 1, 0);
    countsGrid->addWidget(warningsLabel_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openFolderButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headlineLabel_);
    layout->addLayout(countsGrid);
    layout->addWidget(detailsList_, 1);
    layout->addLayout(buttons);
    // With details the window opens at 520 by 260 so the list has room; without them it opens at
    // its natural size, at least 360 wide.
    resize(detailsList_->count() > 0 ? QSize(520, 260) : sizeHint().expandedTo(QSize(360, 0)));

    // Everything but the window title and the buttons is made in the current language above.
    LanguageController::instance().attach(
        this, LanguageSection(TranslatedWindow::RunSummaryDialog),
        {QStringLiteral("lblheadline.*"), QStringLiteral("lblconverted.*"), QStringLiteral("lblskipped.*"),
         QStringLiteral("lblfailed.*"), QStringLiteral("lblwarnings.*"), QStringLiteral("lbdetails.*"),
         QStringLiteral("btnOpenFolder.toolTip")});
}

void RunSummaryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Enter closes: the focus, which a window manager may hand to the first button,
    // starts on Close.
    closeButton_->setFocus();
}

// Opens the folder as a local file URL through OpenUrl.
void RunSummaryDialog::onOpenFolderClicked() { OpenUrl(QUrl::fromLocalFile(outputFolder_)); }
