// Step 3 of the main window: the file name with its sample and placeholders, the
// format options with their key filters, the options of a run, and the run itself.
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>

#include "core/error.h"
#include "engine/ini_file.h"
#include "engine/naming.h"
#include "engine/settings.h"
#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/file_list.h"
#include "ui/dialogs/progress_window.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/paths.h"
#include "ui/placeholder_menu.h"
#include "ui/previews.h"
#include "ui/widgets.h"
#include "ui/window_settings.h"

namespace {

// Hands the key presses of one control to a handler; a handler that returns true has
// dealt with the key.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* parent, std::function<bool(QKeyEvent*)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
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
    if (key->key() == Qt::Key_Backspace) return TypedKey::Backspace;
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return TypedKey::Nothing;
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return TypedKey::Nothing;
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9') ? TypedKey::Digit
                                                                                                 : TypedKey::Other;
}

// Whether a text holds a whole number above the limit; a run of digits too long for any
// integer is above it too.
bool NumberAbove(const QString& text, int limit) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (ok) return value > limit;
    const QString digits = text.trimmed();
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
}

bool NumberBelow(const QString& text, int limit) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok && value < limit;
}

// The text as an integer, or the failure the conversion of a malformed number gives.
int IntegerOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) throw pictorix::Error("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

// Replaces an edit's text the way the key filters do: the caret goes to the start, so
// the key that follows inserts nothing into a full edit and a backspace deletes nothing.
void ReplaceBeforeKey(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

}  // namespace

void MainWindow::connectStep3() {
    auto guarded = [this](void (MainWindow::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(fileNameTemplateEdit_, &QLineEdit::textChanged, this, guarded(&MainWindow::onFileNameTemplateChanged));
    connect(counterEdit_, &QLineEdit::textChanged, this, guarded(&MainWindow::onFileNameTemplateChanged));
    connect(jpegQualitySlider_, &QSlider::valueChanged, this, guarded(&MainWindow::onJpegQualitySliderMoved));
    connect(jpegQualityEdit_, &QLineEdit::textChanged, this, guarded(&MainWindow::onJpegQualityEdited));
    connect(jp2QualitySlider_, &QSlider::valueChanged, this, guarded(&MainWindow::onJp2QualitySliderMoved));
    connect(jp2QualityEdit_, &QLineEdit::textChanged, this, guarded(&MainWindow::onJp2QualityEdited));
    connect(addPlaceholderButton_, &QToolButton::clicked, this, guarded(&MainWindow::onAddPlaceholderClicked));

    placeholderMenu_ = CreatePlaceholderMenu(this, fileNameTemplateEdit_);

    auto filter = [this](QLineEdit* edit, std::function<bool(QKeyEvent*)> handler) {
        edit->installEventFilter(new KeyPressFilter(edit, std::move(handler)));
        // Text dropped on the edit would pass by the key filter.
        edit->setAcceptDrops(false);
    };
    filter(counterEdit_, [this](QKeyEvent* key) { return filterCounterKey(key); });
    filter(jpegQualityEdit_, [this](QKeyEvent* key) { return filterQualityKey(jpegQualityEdit_, key); });
    filter(jp2QualityEdit_, [this](QKeyEvent* key) { return filterQualityKey(jp2QualityEdit_, key); });
    filter(pngLevelEdit_, [this](QKeyEvent* key) { return filterPngLevelKey(key); });

    onFileNameTemplateChanged();
}

// --- The file name --------------------------------------------------------------

void MainWindow::onFileNameTemplateChanged() {
    if (counterEdit_->text().isEmpty()) {
        counterEdit_->setText(QStringLiteral("0"));  // refreshes the sample itself
        return;
    }
    const int counter = IntegerOf(counterEdit_->text());
    const std::string sample = pictorix::SampleName(ToNativePath(fileNameTemplateEdit_->text()), counter);
    sampleLabel_->setText(Constant("smain_sample") + QStringLiteral(": ") + FromNativePath(sample));
}

void MainWindow::InsertPlaceholder(const QString& text) { ::InsertPlaceholder(fileNameTemplateEdit_, text); }

void MainWindow::onAddPlaceholderClicked() {
    placeholderMenu_->popup(addPlaceholderButton_->mapToGlobal(QPoint(0, addPlaceholderButton_->height())));
}

bool MainWindow::filterCounterKey(QKeyEvent* key) {
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    // The text as it is before this key: a number above the limit goes back to it, and
    // the key that found it so is spent on that.
    if (NumberAbove(counterEdit_->text(), 32767)) {
        counterEdit_->setText(QStringLiteral("32767"));
        return true;
    }
    return false;
}

// --- The format options ---------------------------------------------------------

void MainWindow::onJpegQualitySliderMoved() {
    const QString text = QString::number(jpegQualitySlider_->value());
    if (jpegQualityEdit_->text() != text) jpegQualityEdit_->setText(text);
}

void MainWindow::onJpegQualityEdited() {
    // The track bar keeps itself within 0-100; when that changes its position, its
    // own handler writes the clamped value back.
    if (!jpegQualityEdit_->text().isEmpty()) jpegQualitySlider_->setValue(IntegerOf(jpegQualityEdit_->text()));
}

void MainWindow::onJp2QualitySliderMoved() {
    const QString text = QString::number(jp2QualitySlider_->value());
    if (jp2QualityEdit_->text() != text) jp2QualityEdit_->setText(text);
}

void MainWindow::onJp2QualityEdited() {
    if (!jp2QualityEdit_->text().isEmpty()) jp2QualitySlider_->setValue(IntegerOf(jp2QualityEdit_->text()));
}

bool MainWindow::filterQualityKey(QLineEdit* edit, QKeyEvent* key) {
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    if (NumberAbove(edit->text(), 100)) ReplaceBeforeKey(edit, QStringLiteral("100"));
    return false;
}

bool MainWindow::filterPngLevelKey(QKeyEvent* key) {
    const TypedKey typed = Typed(key);
    if (typed == TypedKey::Nothing) return false;
    if (typed == TypedKey::Other) return true;
    if (NumberBelow(pngLevelEdit_->text(), 1)) ReplaceBeforeKey(pngLevelEdit_, QStringLiteral("1"));
    return false;
}

// --- The run --------------------------------------------------------------------

pictorix::ConversionSettings MainWindow::conversionSettings(const pictorix::IniFile& settingsFile) const {
    // The colour depth and the thumbnails come from the file; the rest is overwritten
    // from the controls.
    pictorix::ConversionSettings s = pictorix::ConversionSettings::FromIni(settingsFile);
    s.dest.dest = sameFolderRadio_->isChecked() ? 1 : 2;
    s.dest.folder = ToNativePath(outputFolderEdit_->text());

    pictorix::FormatOptions& f = s.format;
    f.format = formatCombo_->currentIndex();
    f.jpegQuality = jpegQualitySlider_->value();
    f.progressiveJpeg = progressiveJpegCheck_->isChecked();
    // Only the PNG writer reads the level, so only a PNG run fails on a malformed one.
    if (f.format == 2) f.pngLevel = IntegerOf(pngLevelEdit_->text());
    f.interlacedPng = interlacedPngCheck_->isChecked();
    f.gifCompression = gifCompressionCombo_->currentIndex();
    f.jp2Quality = jp2QualitySlider_->value();
    f.pdfCompression = pdfCompressionCombo_->currentIndex();

    s.filename.modify = modifyFileNameCheck_->isChecked();
    s.filename.filename = ToNativePath(fileNameTemplateEdit_->text());
    // Only a template reads the counter, so only then does a malformed one stop the run.
    bool counterOk = false;
    const int counter = counterEdit_->text().trimmed().toInt(&counterOk);
    if (!counterOk && s.filename.modify) IntegerOf(counterEdit_->text());
    s.filename.counterstart = counterOk ? counter : 0;
    // The arrows' position follows the text while it is a number they can hold.
    s.counterPosition = counterOk && counter >= counterUpDown_->minimum() && counter <= counterUpDown_->maximum()
                            ? counter
                            : counterUpDown_->position();

    s.fileoptions.iffileexists = skipRadio_->isChecked() ? 3 : askRadio_->isChecked() ? 2 : 1;
    s.fileoptions.keepdatetime = keepDateTimeCheck_->isChecked();
    s.fileoptions.deletesourcefiles = deleteSourcesCheck_->isChecked();
    s.backup.backup = backupCheck_->isChecked();
    s.backup.folder = ToNativePath(backupFolderEdit_->text());
    return s;
}

void MainWindow::onStartConversionChosen() { onStartClicked(); }

void MainWindow::onStartClicked() {
    if (running_) return;
    if (fileList_->count() == 0) {
        dialogs_.message(this, Constant("smainpleaseselectfiles"));
        return;
    }
    // A text watermark in the preview writes the same file as the run's.
    stepTwoWorker_->waitForIdle();
    const pictorix::IniFile settingsFile = pictorix::IniFile::Load(pictorix::SettingsFilePath());
    const pictorix::ConversionSettings settings = conversionSettings(settingsFile);
    const int jobs = WindowRunJobs(settingsFile);
    const std::vector<pictorix::FileEntry> files = fileList_->entries();
    const std::vector<std::string> actions = actionList_.items();

    if (!progressWindow_) progressWindow_ = new ProgressWindow(this);
    progressWindow_->start(static_cast<int>(files.size()) * 4);

    // Nothing of the main window takes input until the run has ended.
    setRunning(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    runner_->start(files, actions, settings, jobs);
}

void MainWindow::setRunning(bool running) {
    running_ = running;
    centralWidget()->setEnabled(!running);
    menuBar()->setEnabled(!running);
}

void MainWindow::connectRunner() {
    runner_ = new BatchRunner(this);
    connect(runner_, &BatchRunner::progress, this,
            [this](int position, int percent) { progressWindow_->showProgress(position, percent); });
    connect(runner_, &BatchRunner::replaceQuestion, this, [this](const QString& path) {
        pictorix::ReplaceAnswer answer = pictorix::ReplaceAnswer::No;
        QApplication::restoreOverrideCursor();
        Guarded([&] { answer = dialogs_.askReplace(this, path); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        runner_->answerReplace(answer);
    });
    connect(runner_, &BatchRunner::finished, this, [this](const pictorix::BatchResult& result) {
        QApplication::restoreOverrideCursor();
        setRunning(false);
        if (result.completed) {
            progressWindow_->finish();
            return;
        }
        const QString file = result.failedPath.empty() ? QString() : FromNativePath(result.failedPath);
        progressWindow_->fail(file, FromNativePath(result.message));
        // The failure goes on to the handler of unexpected errors, which reports it too.
        ReportUnexpectedError(QString::fromUtf8(result.message));
    });
}
