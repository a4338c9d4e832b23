// Step 3 driven through its controls: the key filters and couplings, the format
// panels, the sample and the placeholders, the settings file written on close and read
// at start, and a run from the window with its progress window and replace question.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <utility>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <thread>

#include "engine/ini_file.h"
#include "ui/application.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/main_window.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/widgets.h"
#include "ui/window_settings.h"

using pictorix::ReplaceAnswer;

// Most tests open one MainWindow through makeWindow, find its controls by object name with
// child(), drive them with clicks and typed keys, and then check the widgets, the
// ConversionSettings the window builds, or the settings.ini it writes when closed. initTestCase
// points PICTORIX_HOME at one temporary folder for the whole test binary, and init deletes
// settings.ini there before every test, so each window starts from no file unless writeSettings
// wrote one first. The window's dialogs are replaced by lambdas: messages go to errors_, which the
// global error reporter also fills, and each replace question is logged in questions_, runs
// duringQuestion_ and answers with answer_. cleanup deletes the window and fails the test if any
// top-level widget is still alive.
class tst_Step3 : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the settings folder and the error reporter set here
    // serve every test function and data row.
    void initTestCase();
    // Runs before each test function and before each of its data rows.
    void init();
    // Runs after each test function and data row, even when the test failed.
    void cleanup();

    void startsWithoutSettingsFile();
    void counterKeys_data();
    void counterKeys();
    void optionKeys_data();
    void optionKeys();
    void trackBarsAndArrows();
    void onePanelPerFormat_data();
    void onePanelPerFormat();
    void sampleAndPlaceholders();
    void modulePanelsWriteTheirKeys();
    void unavailableFormatIsGreyed();
    void metadataRoundTrip_data();
    void metadataRoundTrip();
    void metadataControlsReachTheRun();

    void settingsRoundTrip();
    void storedValuesAtTheirEdges();
    void placement_data();
    void placement();
    void jobsKey_data();
    void jobsKey();

    void runShowsDone();
    void askDuringRun_data();
    void askDuringRun();
    void replaceQuestionHasFourAnswers();
    void failingRunNamesTheFile();
    void malformedCounterStopsATemplateRun();

private:
    // Stores the new window in window_, which cleanup deletes, and wires the dialog callbacks
    // before the window is shown.
    MainWindow* makeWindow(const QStringList& files = {});
    // Writes a solid-colour PNG of the given size into dir_ and returns its path; the sizes let
    // runShowsDone tell the outputs apart.
    QString picture(const QString& name, int width = 16, int height = 8);
    template <class T = QWidget>
    T* child(const char* name) {
        // findChild searches all descendants by object name; T can be any QObject type, so actions
        // and menus are found as well as widgets. qFatal aborts the whole test binary, not just
        // the current test.
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    // Types keys one by one; "\b" is a backspace.
    void type(QLineEdit* edit, const QString& keys);
    // The folder in PICTORIX_HOME, where the window reads and writes its settings.
    QString settingsPath() const { return home_->filePath(QStringLiteral("settings.ini")); }
    // Replaces the whole file; it must be called before makeWindow, since the window reads the
    // file when it starts.
    void writeSettings(const QByteArray& text);
    // Steps > "Start &conversion", as the menu runs it: a failure goes to the reporter.
    // Starts a run and waits for its end.
    void start() {
        // Triggers the menu's action by its object name, so the run starts exactly as a menu click
        // would start it.
        child<QAction>("StepsStartconversion1")->trigger();
        // QTRY polls while processing events, so the run keeps going while the test waits, for up
        // to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), 60000);
    }
    // Reads the file from disk on every call, so it only sees what the window wrote after a close.
    pictorix::IniFile settings() const { return pictorix::IniFile::Load(settingsPath().toStdString()); }

    // Shared by all tests; init removes only its settings.ini, not the folder.
    std::unique_ptr<QTemporaryDir> home_;
    // Replaced in init, which removes the previous test's folder and every picture in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Owned by the test; deleted in cleanup, or in the middle of a test before a new window is
    // opened.
    MainWindow* window_ = nullptr;
    // Collects both reporter texts and message dialog texts, the latter prefixed with "message: ".
    QStringList errors_;
    // Paths asked about, in the order the run asked.
    QStringList questions_;
    // Returned for every replace question; init does not reset it, so askDuringRun sets it before
    // each run.
    ReplaceAnswer answer_ = ReplaceAnswer::No;
    // Called inside the replace question while the run waits for an answer; init clears it so no
    // earlier test's lambda, which may capture dead locals, runs.
    std::function<void()> duringQuestion_;
};

void tst_Step3::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    // Set before any window exists, so every window made later uses this folder for settings.ini.
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    // The lambda captures this, and errors_ is cleared in init, so each test sees only its own
    // reports.
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

void tst_Step3::init() {
    // A missing file is not an error here; QFile::remove only returns false.
    QFile::remove(settingsPath());
    // Assigning the new pointer deletes the old QTemporaryDir, which removes the old folder with
    // its contents.
    dir_ = std::make_unique<QTemporaryDir>();
    errors_.clear();
    questions_.clear();
    // A default-constructed std::function is empty, so askReplace skips the hook.
    duringQuestion_ = {};
}

void tst_Step3::cleanup() {
    // Deleting a null pointer does nothing, so tests that never open a window also pass through
    // here.
    delete window_;
    window_ = nullptr;
    // A progress or summary window that outlived the main window would show up here as a top-level
    // widget.
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
}

MainWindow* tst_Step3::makeWindow(const QStringList& files) {
    // The files given here make the window's starting list, as runShowsDone and askDuringRun use.
    window_ = new MainWindow(files);
    MainWindow::Dialogs& d = window_->dialogs();
    // No modal box can block the test: the text is only recorded.
    d.message = [this](QWidget*, const QString& text) { errors_ << QStringLiteral("message: ") + text; };
    // Logs the path, runs the hook while the question is open, then returns the answer set by the
    // test.
    d.askReplace = [this](QWidget*, const QString& path) {
        questions_ << path;
        if (duringQuestion_) duringQuestion_();
        return answer_;
    };
    window_->show();
    // Geometry and visibility checks need a window that has really been shown; a failure aborts
    // the binary.
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
    return window_;
}

QString tst_Step3::picture(const QString& name, int width, int height) {
    // RGB32 filled with one colour keeps each picture small and valid as PNG.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir_->filePath(name);
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_Step3::type(QLineEdit* edit, const QString& keys) {
    // Each character is sent as its own key press, so the edit's filtering sees every keystroke in
    // turn, which setText would skip.
    for (QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClick(edit, c.toLatin1());
    }
}

void tst_Step3::writeSettings(const QByteArray& text) {
    QFile file(settingsPath());
    // A failed QVERIFY returns from this helper only, but the failure is still recorded for the
    // test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // QFile closes and flushes when it leaves scope, before the caller opens a window.
    file.write(text);
}

// --- Controls -------------------------------------------------------------------

void tst_Step3::startsWithoutSettingsFile() {
    makeWindow();
    // Replace-existing and same-folder are the starting choices; they go with iffileexists 1 and
    // dest 1 below.
    QVERIFY(child<QRadioButton>("cb3replace")->isChecked());
    QVERIFY(child<QRadioButton>("cb3samefolder")->isChecked());
    QCOMPARE(child<QComboBox>("lb3format")->currentText(), QStringLiteral("JPG"));
    // isVisibleTo judges visibility relative to the step 3 page, so it holds whichever step the
    // window shows.
    QVERIFY(child("gbjpgoptions")->isVisibleTo(child("step3")));
    QCOMPARE(child<QSlider>("tbjpegquality")->value(), 75);
    QCOMPARE(child<QLineEdit>("sejpegquality")->text(), QStringLiteral("75"));
    QCOMPARE(child<QLineEdit>("sepngcompressionlevel")->text(), QStringLiteral("8"));
    QCOMPARE(child<QComboBox>("lbpdfcompression")->currentText(), QStringLiteral("JPEG"));
    QCOMPARE(child<QComboBox>("cbgifcompression")->currentText(), QStringLiteral("LZW"));
    QCOMPARE(child<QLineEdit>("tx3counter")->text(), QStringLiteral("0"));
    QCOMPARE(child<QLabel>("Label48")->text(), QStringLiteral("Sample: MyPicture.jpg"));
    QVERIFY(child("tx3filename")->isEnabled());
    // With the same folder chosen, the folder edit and its browse button stay disabled.
    QVERIFY(!child("tx3folder")->isEnabled() && !child("btn3browse")->isEnabled());
    QVERIFY(!child("lbl3backup")->isEnabled() && !child("tx3backup")->isEnabled());

    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is centred in the available area for a 652 by 624 frame: on a 1920 by 1080 area
    // at the origin it sits at (634, 228).
    QCOMPARE(window_->pos(), QPoint(desk.x() + (desk.width() - 652) / 2, desk.y() + (desk.height() - 624) / 2));

    // The defaults a run uses.
    const pictorix::ConversionSettings s = window_->conversionSettings(pictorix::IniFile());
    // dest 1 goes with the same-folder button; settingsRoundTrip shows the following-folder button
    // giving 2.
    QCOMPARE(s.dest.dest, 1);
    // Format 1 is JPG, the combo's index 1, as sampleAndPlaceholders also shows.
    QCOMPARE(s.format.format, 1);
    QCOMPARE(s.format.jpegQuality, 75);
    QCOMPARE(s.filename.modify, false);
    QCOMPARE(s.filename.counterstart, 0);
    // 1 goes with the replace button; settingsRoundTrip shows skip giving 3 and
    // storedValuesAtTheirEdges shows 2 checking the ask button.
    QCOMPARE(s.fileoptions.iffileexists, 1);
    QVERIFY(!s.fileoptions.keepdatetime && !s.fileoptions.deletesourcefiles && !s.fileoptions.keepgoing &&
            !s.backup.backup);
    QCOMPARE(s.colordepth.value, 0);
    QVERIFY(!s.thumb.enable);
}

void tst_Step3::counterKeys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // The whole text is selected before the first key.
    QTest::newRow("each key judged by the text before it") << "0" << "40000" << "40000";
    // The sixth key lands on 40000, which is above 32767, so the text becomes 32767 instead.
    QTest::newRow("a further digit brings it back") << "0" << "400001" << "32767";
    QTest::newRow("a further backspace too") << "0" << "40000\b" << "32767";
    // Only the digits 1, 2 and 3 are kept from these eight keys.
    QTest::newRow("letters, blanks and signs are dropped") << "0" << "1a -x2.3" << "123";
    // The backspace empties the selected "57", and the edit puts 0 back.
    QTest::newRow("emptied puts 0 back") << "57" << "\b" << "0";
    QTest::newRow("up to the limit stays") << "0" << "32767" << "32767";
}

void tst_Step3::counterKeys() {
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    makeWindow();
    auto* counter = child<QLineEdit>("tx3counter");
    counter->setText(start);
    // With the whole text selected, the first key replaces it rather than adding to it.
    counter->selectAll();
    type(counter, keys);
    QCOMPARE(counter->text(), expected);
    // The starting name template does not use the counter, so the sample is the same for every
    // row.
    QCOMPARE(child<QLabel>("Label48")->text(), QStringLiteral("Sample: MyPicture.jpg"));
    // Filtering keys never goes through the error reporter or a message.
    QVERIFY(errors_.isEmpty());
}

void tst_Step3::optionKeys_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("slider");  // empty: none
    QTest::addColumn<int>("position");
    // "12" is kept, and the 0 would make 120, above 100, so the edit shows 100 and the slider
    // follows.
    QTest::newRow("jpeg 1 2 0") << "sejpegquality" << "120" << "100" << "tbjpegquality" << 100;
    QTest::newRow("jpeg letters dropped") << "sejpegquality" << "4x2" << "42" << "tbjpegquality" << 42;
    QTest::newRow("jpeg backspace works") << "sejpegquality" << "42\b" << "4" << "tbjpegquality" << 4;
    QTest::newRow("jp2 1 2 0") << "sejp2quality" << "120" << "100" << "tbjp2quality" << 100;
    // A lone 0 is taken as typed, but the next key, digit or backspace, leaves 1 in the edit.
    QTest::newRow("png 0 then a key") << "sepngcompressionlevel" << "05" << "1" << "" << 0;
    QTest::newRow("png 0 then backspace") << "sepngcompressionlevel" << "0\b" << "1" << "" << 0;
    // A letter on an empty edit leaves it empty.
    QTest::newRow("png letter dropped") << "sepngcompressionlevel" << "q" << "" << "" << 0;
}

void tst_Step3::optionKeys() {
    QFETCH(QString, edit);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(QString, slider);
    QFETCH(int, position);
    makeWindow();
    // findChild is used because the name comes from the data row as a QString.
    auto* line = window_->findChild<QLineEdit*>(edit);
    // Cleared rather than selected, so the keys are typed into an empty edit.
    line->clear();
    type(line, keys);
    QCOMPARE(line->text(), expected);
    if (!slider.isEmpty()) QCOMPARE(window_->findChild<QSlider*>(slider)->value(), position);
    QVERIFY(errors_.isEmpty());
}

void tst_Step3::trackBarsAndArrows() {
    makeWindow();
    auto* track = child<QSlider>("tbjpegquality");
    auto* edit = child<QLineEdit>("sejpegquality");
    // Moving the slider writes its value into the edit.
    track->setValue(33);
    QCOMPARE(edit->text(), QStringLiteral("33"));
    // QSlider clamps to its range, so 150 becomes 100 and the edit shows the clamped value.
    track->setValue(150);
    QCOMPARE(track->value(), 100);
    QCOMPARE(edit->text(), QStringLiteral("100"));
    // The arrow moves edit and slider together, from 100 down to 99.
    child<UpDown>("jpegupdown")->downButton()->click();
    QCOMPARE(edit->text(), QStringLiteral("99"));
    QCOMPARE(track->value(), 99);
    // PNG starts at 8: the first click gives 9 and the second leaves it at 9, its top.
    child<UpDown>("pngupdown")->upButton()->click();
    child<UpDown>("pngupdown")->upButton()->click();
    QCOMPARE(child<QLineEdit>("sepngcompressionlevel")->text(), QStringLiteral("9"));
    // One step up from the JPEG 2000 start of 75 moves its slider to 76.
    child<UpDown>("jp2updown")->upButton()->click();
    QCOMPARE(child<QSlider>("tbjp2quality")->value(), 76);
}

void tst_Step3::onePanelPerFormat_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("panel");
    // Index i of the table shows panels[i]: 1 JPG, 2 PNG, 3 GIF, 10 JPEG 2000 and 12 PDF have
    // their own panels, every other index shows the empty one.
    const char* panels[] = {"gbnooptions", "gbjpgoptions", "gbpngoptions", "gbgifoptions", "gbnooptions",
                            "gbnooptions", "gbnooptions",  "gbnooptions",  "gbnooptions",  "gbnooptions",
                            "gbjp2options", "gbnooptions", "gbpdfoptions"};
    // addRow names each row by its index.
    for (int i = 0; i < 13; ++i) QTest::addRow("%d", i) << i << QString::fromLatin1(panels[i]);
    // The module formats: their panels follow the name, whatever index the table gives.
    QTest::newRow("13 WEBP") << 13 << "gbwebpoptions";
    QTest::newRow("14 AVIF") << 14 << "gbavifoptions";
    QTest::newRow("15 HEIC") << 15 << "gbheicoptions";
    QTest::newRow("16 JXL") << 16 << "gbjxloptions";
    // Index -1 clears the combo's selection, and the empty panel is shown.
    QTest::newRow("none selected") << -1 << "gbnooptions";
}

void tst_Step3::onePanelPerFormat() {
    QFETCH(int, format);
    QFETCH(QString, panel);
    makeWindow();
    child<QComboBox>("lb3format")->setCurrentIndex(format);
    QStringList visible;
    // All ten panels are checked, so a second visible panel would also fail the comparison below.
    for (const char* name : {"gbjpgoptions", "gbpngoptions", "gbgifoptions", "gbjp2options", "gbpdfoptions",
                             "gbwebpoptions", "gbavifoptions", "gbheicoptions", "gbjxloptions", "gbnooptions"})
        if (child(name)->isVisibleTo(child("step3"))) visible << QString::fromLatin1(name);
    QCOMPARE(visible, QStringList{panel});
}

void tst_Step3::modulePanelsWriteTheirKeys() {
    // Without a settings file the panels show the defaults of a run.
    makeWindow();
    // Thirteen table formats plus the four module formats at indices 13 to 16.
    QCOMPARE(child<QComboBox>("lb3format")->count(), 17);
    QCOMPARE(child<QComboBox>("lb3format")->itemText(13), QStringLiteral("WEBP"));
    // A default-constructed FormatOptions holds the values a run uses when nothing is set.
    const pictorix::FormatOptions defaults;
    const pictorix::FormatOptions shown = window_->conversionSettings(pictorix::IniFile()).format;
    QCOMPARE(shown.webpQuality, defaults.webpQuality);
    QCOMPARE(shown.webpLossless, defaults.webpLossless);
    QCOMPARE(shown.webpEffort, defaults.webpEffort);
    QCOMPARE(shown.avifQuality, defaults.avifQuality);
    QCOMPARE(shown.avifSpeed, defaults.avifSpeed);
    QCOMPARE(shown.heicQuality, defaults.heicQuality);
    QCOMPARE(shown.jxlQuality, defaults.jxlQuality);
    QCOMPARE(shown.jxlEffort, defaults.jxlEffort);
    QCOMPARE(child<QLineEdit>("sewebpquality")->text(), QString::number(defaults.webpQuality));

    // The edits and the track bars follow each other; WebP's quality starts at 1.
    child<QComboBox>("lb3format")->setCurrentIndex(13);
    // Typing 0 after two backspaces leaves 1 in the edit and on the slider, the lowest WebP
    // quality.
    type(child<QLineEdit>("sewebpquality"), QStringLiteral("\b\b0"));
    QCOMPARE(child<QSlider>("tbwebpquality")->value(), 1);
    QCOMPARE(child<QLineEdit>("sewebpquality")->text(), QStringLiteral("1"));
    // setText still moves the slider, so 55 is what the file gets.
    child<QLineEdit>("sewebpquality")->setText(QStringLiteral("55"));
    child<QCheckBox>("cbwebplossless")->setChecked(true);
    child<QSpinBox>("sewebpeffort")->setValue(2);
    child<QSlider>("tbavifquality")->setValue(30);
    QCOMPARE(child<QLineEdit>("seavifquality")->text(), QStringLiteral("30"));
    child<QSpinBox>("seavifspeed")->setValue(9);
    // One step up: the file gets heicquality 61, one above the panel's start.
    child<UpDown>("heicupdown")->upButton()->click();
    child<QSlider>("tbjxlquality")->setValue(100);
    child<QSpinBox>("sejxleffort")->setValue(3);
    // Closing writes settings.ini, which is read back next.
    window_->close();

    const pictorix::IniFile ini = settings();
    // Each key is looked up in the [format] section; the default of -1 would show a key that was
    // not written.
    const std::pair<const char*, int> written[] = {{"format", 13},     {"webpquality", 55}, {"webplossless", 1},
                                                   {"webpeffort", 2},  {"avifquality", 30}, {"avifspeed", 9},
                                                   {"heicquality", 61}, {"jxlquality", 100}, {"jxleffort", 3}};
    for (const auto& [key, value] : written) QCOMPARE(ini.getInt("format", key, -1), value);

    // Read back, through the rules of the file: out-of-range values are clamped as the
    // run clamps them.
    delete window_;
    // Every value is outside its range: WebP quality 0 and effort 9, AVIF speed -3, JPEG XL
    // quality 150 and effort 0.
    writeSettings("[format]\nformat=16\nwebpquality=0\nwebpeffort=9\navifspeed=-3\njxlquality=150\njxleffort=0\n");
    makeWindow();
    QVERIFY(child("gbjxloptions")->isVisibleTo(child("step3")));
    // The settings the window builds from its controls must match what FromIni builds from the
    // same file, so the panels clamp exactly as a run does.
    const pictorix::ConversionSettings run = window_->conversionSettings(settings());
    const pictorix::ConversionSettings file = pictorix::ConversionSettings::FromIni(settings());
    QCOMPARE(run.format.webpQuality, file.format.webpQuality);
    QCOMPARE(run.format.webpEffort, file.format.webpEffort);
    QCOMPARE(run.format.avifSpeed, file.format.avifSpeed);
    QCOMPARE(run.format.jxlQuality, file.format.jxlQuality);
    QCOMPARE(run.format.jxlEffort, file.format.jxlEffort);
    // The stored 150 is shown as 100.
    QCOMPARE(child<QLineEdit>("sejxlquality")->text(), QStringLiteral("100"));
}

void tst_Step3::unavailableFormatIsGreyed() {
    makeWindow();
    auto* format = child<QComboBox>("lb3format");
    // Disables entry 15 and puts the given reason in its tooltip.
    window_->outputPage()->showFormatUnavailable(15, QStringLiteral("heifcodec.so: libheif.so.1 is missing"));
    // QComboBox keeps its entries in a QStandardItemModel unless another model is set, so each
    // entry can be disabled on its own.
    auto* model = qobject_cast<QStandardItemModel*>(format->model());
    QVERIFY(model);
    QVERIFY(!model->item(15)->isEnabled());
    QCOMPARE(model->item(15)->toolTip(), QStringLiteral("heifcodec.so: libheif.so.1 is missing"));
    // Greying one entry leaves the others usable.
    QVERIFY(model->item(1)->isEnabled());
    // The test's program folder has no codec modules: their formats are greyed by the
    // window itself, with the loader's reason.
    QVERIFY(!model->item(13)->isEnabled());
    QVERIFY2(model->item(13)->toolTip().contains(QStringLiteral("webpcodec.so")),
             qPrintable(model->item(13)->toolTip()));
    // Still listed: a settings file that names it keeps its index.
    QCOMPARE(format->itemText(15), QStringLiteral("HEIC"));
    // An index with no entry; the test only needs the call to return.
    window_->outputPage()->showFormatUnavailable(99, QStringLiteral("no such entry"));
}

void tst_Step3::metadataRoundTrip_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("upright");
    QTest::addColumn<int>("keepRow");
    QTest::addColumn<int>("profileRow");
    // Three integers joined by spaces, in the order autorotate, keep, colorprofile.
    QTest::addColumn<QByteArray>("written");  // autorotate, keep, colorprofile
    // With no file, the keep list's row 0 stands for keep=1, so the window writes 1 even though
    // its row is 0.
    QTest::newRow("missing: defaults") << QByteArray() << true << 0 << 0 << QByteArray("1 1 0");
    QTest::newRow("all set") << QByteArray("[metadata]\nautorotate=0\nkeep=2\ncolorprofile=1\n") << false << 1 << 1
                             << QByteArray("0 2 1");
    // keep=0 is shown in row 2.
    QTest::newRow("nothing kept") << QByteArray("[metadata]\nkeep=0\n") << true << 2 << 0 << QByteArray("1 0 0");
    // Values naming no entry fall back to the same controls and keys as a missing file.
    QTest::newRow("values naming no entry")
        << QByteArray("[metadata]\nautorotate=x\nkeep=3\ncolorprofile=-1\n") << true << 0 << 0 << QByteArray("1 1 0");
}

void tst_Step3::metadataRoundTrip() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, upright);
    QFETCH(int, keepRow);
    QFETCH(int, profileRow);
    QFETCH(QByteArray, written);
    // An empty row writes no file at all, since init removed the old one.
    if (!stored.isEmpty()) writeSettings(stored);
    makeWindow();
    QCOMPARE(child<QCheckBox>("chkAutoRotate")->isChecked(), upright);
    QCOMPARE(child<QComboBox>("cbKeepMetadata")->currentIndex(), keepRow);
    QCOMPARE(child<QComboBox>("cbColorProfile")->currentIndex(), profileRow);
    window_->close();
    const pictorix::IniFile ini = settings();
    // The default of -1 makes a missing key visible in the comparison.
    const QByteArray saved = QByteArray::number(ini.getInt("metadata", "autorotate", -1)) + ' ' +
                             QByteArray::number(ini.getInt("metadata", "keep", -1)) + ' ' +
                             QByteArray::number(ini.getInt("metadata", "colorprofile", -1));
    QCOMPARE(saved, written);
}

void tst_Step3::metadataControlsReachTheRun() {
    makeWindow();
    // Every entry of each list, as the run and the settings file see it.
    const std::pair<int, int> keeps[] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& [row, keep] : keeps) {
        child<QComboBox>("cbKeepMetadata")->setCurrentIndex(row);
        // The profile row alternates 0, 1, 0 and autorotate is off only for row 1, so each control
        // changes between passes.
        child<QComboBox>("cbColorProfile")->setCurrentIndex(row % 2);
        child<QCheckBox>("chkAutoRotate")->setChecked(row != 1);
        const pictorix::ConversionSettings run = window_->conversionSettings(pictorix::IniFile());
        QCOMPARE(run.metadata.keep, keep);
        QCOMPARE(run.metadata.colorprofile, row % 2);
        QCOMPARE(run.metadata.autorotate, row != 1);
        // A fresh in-memory IniFile, filled by saveSettings and parsed by FromIni, checks the file
        // path without writing to disk.
        pictorix::IniFile ini;
        window_->outputPage()->saveSettings(ini);
        const pictorix::ConversionSettings stored = pictorix::ConversionSettings::FromIni(ini);
        QCOMPARE(stored.metadata.keep, keep);
        QCOMPARE(stored.metadata.colorprofile, row % 2);
        QCOMPARE(stored.metadata.autorotate, row != 1);
    }
    // The group sits on its own tab beside the format's options.
    auto* tabs = child<QTabWidget>("tab3options");
    // The metadata group is the second tab, index 1.
    QCOMPARE(tabs->indexOf(child("grpMetadata")), 1);
    tabs->setCurrentIndex(1);
    QVERIFY(child("chkAutoRotate")->isVisibleTo(child("step3")));
    // Switching to that tab hides the format panel on the first tab.
    QVERIFY(!child("gbjpgoptions")->isVisibleTo(child("step3")));
}

void tst_Step3::sampleAndPlaceholders() {
    makeWindow();
    auto* name = child<QLineEdit>("tx3filename");
    auto* sample = child<QLabel>("Label48");
    // <%filename> becomes the sample's MyPicture and # the counter, so counter 5 gives
    // MyPicture_5.
    name->setText(QStringLiteral("<%filename>_#"));
    child<QLineEdit>("tx3counter")->setText(QStringLiteral("5"));
    QCOMPARE(sample->text(), QStringLiteral("Sample: MyPicture_5.jpg"));
    // The counter's up arrow raises it to 6 and the sample follows.
    child<UpDown>("UpDown1")->upButton()->click();
    QCOMPARE(sample->text(), QStringLiteral("Sample: MyPicture_6.jpg"));

    // The selection is replaced and the caret goes behind the placeholder.
    name->setText(QStringLiteral("ab"));
    // Selects the "b" at position 1.
    name->setSelection(1, 1);
    // Inserts # in place of the selection; the caret ends at 2, behind it.
    child<QAction>("Number1")->trigger();
    QCOMPARE(name->text(), QStringLiteral("a#"));
    QCOMPARE(name->cursorPosition(), 2);
    name->setCursorPosition(0);
    // "<%ext>" is six characters, so inserting it at 0 leaves the caret at 6.
    child<QAction>("Originalextention1")->trigger();
    QCOMPARE(name->text(), QStringLiteral("<%ext>a#"));
    QCOMPARE(name->cursorPosition(), 6);
    // <%ext> becomes the sample source's jpg, and the counter is still 6.
    QCOMPARE(sample->text(), QStringLiteral("Sample: jpga6.jpg"));
    // The sample takes the extension of the chosen output format; <%ext> stays the source's.
    auto* format = child<QComboBox>("lb3format");
    // Index 2 is PNG, 12 PDF, 0 BMP and 1 JPG.
    for (const auto& [index, extension] : {std::pair{2, "png"}, {12, "pdf"}, {0, "bmp"}, {1, "jpg"}}) {
        format->setCurrentIndex(index);
        QCOMPARE(sample->text(), QStringLiteral("Sample: jpga6.") + QLatin1String(extension));
    }
    // The format changes left the caret at 6, so the eight-character "<%hh-mm>" puts it at 14.
    window_->outputPage()->insertPlaceholder(QStringLiteral("<%hh-mm>"));
    QCOMPARE(name->cursorPosition(), 14);
    QVERIFY(child<QMenu>("filenamemenu"));
}

// --- Settings -------------------------------------------------------------------

void tst_Step3::settingsRoundTrip() {
    // Both folders end in a slash, while the browse lambda returns them without it; the file and
    // the edits below hold the slash form.
    const QString out = dir_->path() + QStringLiteral("/out/");
    const QString backup = dir_->path() + QStringLiteral("/backup/");
    makeWindow();
    // The title picks which folder is returned; the lambda captures locals by reference and is
    // used only while this test runs.
    window_->dialogs().browseForFolder = [&](QWidget*, const QString& title, const QString&) {
        return title.contains(QStringLiteral("backup")) ? backup.chopped(1) : out.chopped(1);
    };
    // click() emits clicked as a user's click would, which setChecked does not.
    child<QRadioButton>("cb3followingfolder")->click();
    child<QPushButton>("btn3browse")->click();
    child<QComboBox>("lb3format")->setCurrentIndex(2);
    child<QComboBox>("lbpdfcompression")->setCurrentIndex(0);
    child<QComboBox>("cbgifcompression")->setCurrentIndex(1);
    child<QSlider>("tbjpegquality")->setValue(33);
    child<QCheckBox>("cbprogressivejpeg")->setChecked(true);
    child<QLineEdit>("sepngcompressionlevel")->setText(QStringLiteral("3"));
    child<QCheckBox>("cbinterlacedpng")->setChecked(true);
    child<QSlider>("tbjp2quality")->setValue(12);
    child<QCheckBox>("cbmodifyfilename")->setChecked(true);
    child<QLineEdit>("tx3counter")->setText(QStringLiteral("17"));
    child<QLineEdit>("tx3filename")->setText(QStringLiteral("x_<%filename>_#"));
    child<QRadioButton>("cb3skip")->setChecked(true);
    child<QCheckBox>("cbkeepdatetime")->setChecked(true);
    child<QCheckBox>("cb3deletefiles")->setChecked(true);
    child<QCheckBox>("chkKeepGoing")->setChecked(true);
    // Ticking backup enables its browse button, which then asks for the backup folder.
    child<QCheckBox>("cb3backup")->click();
    child<QToolButton>("btn3backup")->click();
    child<QComboBox>("filtercb")->setCurrentIndex(2);
    child<QCheckBox>("cbimmpreview")->setChecked(false);
    // Column 1 on screen is written as column2w: the key counts from 1.
    child<QTreeWidget>("lb1files")->setColumnWidth(1, 77);
    child<QSplitter>("Splitter1")->setSizes({200, 400});
    window_->resize(700, 650);
    window_->move(30, 40);
    // Lets the resize and the splitter sizes settle before the pane sizes are read for the
    // comparison after reopening.
    QApplication::processEvents();
    const int paneWidth = child("Panel2")->width();
    const int preview = child("Panel4")->height();
    window_->close();

    const pictorix::IniFile ini = settings();
    QCOMPARE(ini.getInt("dest", "dest", 0), 2);
    QCOMPARE(QString::fromStdString(ini.getString("dest", "folder", "")), out);
    QCOMPARE(ini.getInt("format", "format", 0), 2);
    QCOMPARE(ini.getInt("format", "jpegquality", 0), 33);
    // The PNG level and the counter are stored as text, so they are read back with getString.
    QCOMPARE(ini.getString("format", "pngquality", ""), std::string("3"));
    QCOMPARE(ini.getString("filename", "counterstart", ""), std::string("17"));
    // The skip button is written as 3.
    QCOMPARE(ini.getInt("fileoptions", "iffileexists", 0), 3);
    QCOMPARE(ini.getString("backup", "folder", ""), backup.toStdString());
    QCOMPARE(ini.getInt("main", "filterindex", 0), 2);
    // lang is written as 1033 though the test never sets it.
    QCOMPARE(ini.getInt("main", "lang", 0), 1033);
    QCOMPARE(ini.getInt("lb1files", "column2w", 0), 77);
    QCOMPARE(ini.getInt("pos_main", "form_width", 0), 700);
    QCOMPARE(ini.getInt("pos_main", "form_top", 0), 40);
    // The default of true means a missing key would fail this check.
    QCOMPARE(ini.getBool("pos_main", "form_maximized", true), false);
    QVERIFY(ini.hasKey("step1", "selfiles_dir"));
    // colordepth is not among the keys the window writes.
    QVERIFY(!ini.hasKey("colordepth", "value"));  // the dialog's, not the window's

    // The new window starts from the file just written.
    delete window_;
    makeWindow();
    QVERIFY(child<QRadioButton>("cb3followingfolder")->isChecked());
    QVERIFY(child("tx3folder")->isEnabled());
    QCOMPARE(child<QLineEdit>("tx3folder")->text(), out);
    QCOMPARE(child<QComboBox>("lb3format")->currentIndex(), 2);
    QVERIFY(child("gbpngoptions")->isVisibleTo(child("step3")));
    QCOMPARE(child<QComboBox>("lbpdfcompression")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>("cbgifcompression")->currentIndex(), 1);
    QCOMPARE(child<QSlider>("tbjpegquality")->value(), 33);
    QCOMPARE(child<QLineEdit>("sejpegquality")->text(), QStringLiteral("33"));
    QVERIFY(child<QCheckBox>("cbprogressivejpeg")->isChecked());
    QCOMPARE(child<QLineEdit>("sepngcompressionlevel")->text(), QStringLiteral("3"));
    QVERIFY(child<QCheckBox>("cbinterlacedpng")->isChecked());
    QCOMPARE(child<QSlider>("tbjp2quality")->value(), 12);
    QVERIFY(child<QCheckBox>("cbmodifyfilename")->isChecked());
    QCOMPARE(child<QLineEdit>("tx3counter")->text(), QStringLiteral("17"));
    QCOMPARE(child<QLineEdit>("tx3filename")->text(), QStringLiteral("x_<%filename>_#"));
    // Template x_<%filename>_# with counter 17 and format index 2 gives x_MyPicture_17.png.
    QCOMPARE(child<QLabel>("Label48")->text(), QStringLiteral("Sample: x_MyPicture_17.png"));
    QVERIFY(child<QRadioButton>("cb3skip")->isChecked());
    QVERIFY(child<QCheckBox>("cbkeepdatetime")->isChecked());
    QVERIFY(child<QCheckBox>("cb3deletefiles")->isChecked());
    QVERIFY(child<QCheckBox>("chkKeepGoing")->isChecked());
    QVERIFY(child<QCheckBox>("cb3backup")->isChecked());
    QVERIFY(child("tx3backup")->isEnabled() && child("btn3backup")->isEnabled());
    QCOMPARE(child<QLineEdit>("tx3backup")->text(), backup);
    QCOMPARE(child<QComboBox>("filtercb")->currentIndex(), 2);
    QVERIFY(!child<QCheckBox>("cbimmpreview")->isChecked());
    QCOMPARE(child<QTreeWidget>("lb1files")->columnWidth(1), 77);
    QCOMPARE(window_->size(), QSize(700, 650));
    QCOMPARE(window_->pos(), QPoint(30, 40));
    // The restored splitter and pane sizes apply only after pending layout events are processed.
    QApplication::processEvents();
    QCOMPARE(child("Panel2")->width(), paneWidth);
    QCOMPARE(child("Panel4")->height(), preview);
    QVERIFY(errors_.isEmpty());
}

void tst_Step3::storedValuesAtTheirEdges() {
    // Each value is outside what its control accepts or names no choice.
    writeSettings("[dest]\ndest=3\n[format]\nformat=99\njpegquality=150\npngquality=abc\n"
                  "[filename]\ncounterstart=40000\n[fileoptions]\niffileexists=2\n"
                  "[pos_step1]\nselfiles_width=0\n[pos_main]\nform_top=-700\nform_left=5\n"
                  "[main]\nfilterindex=99\n");
    makeWindow();
    QVERIFY(child<QRadioButton>("cb3samefolder")->isChecked());  // 3 matches no button
    // Format 99 names no entry, so nothing is selected.
    QCOMPARE(child<QComboBox>("lb3format")->currentIndex(), -1);
    QVERIFY(child("gbnooptions")->isVisibleTo(child("step3")));
    // 150 is clamped to the slider's 100.
    QCOMPARE(child<QSlider>("tbjpegquality")->value(), 100);
    // "abc" is not a number, so the PNG edit keeps its starting 8.
    QCOMPARE(child<QLineEdit>("sepngcompressionlevel")->text(), QStringLiteral("8"));
    // 40000 becomes the counter's top, 32767.
    QCOMPARE(child<QLineEdit>("tx3counter")->text(), QStringLiteral("32767"));
    // iffileexists=2 checks the ask button.
    QVERIFY(child<QRadioButton>("cb3ask")->isChecked());
    // filterindex 99 names no entry, so the first is used.
    QCOMPARE(child<QComboBox>("filtercb")->currentIndex(), 0);
    QApplication::processEvents();
    QCOMPARE(child("Panel2")->width(), 321);  // below its minimum: the designed width
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // form_top=-700 puts the window out of sight, so it is centred as when there is no file.
    QCOMPARE(window_->pos(), QPoint(desk.x() + (desk.width() - 652) / 2, desk.y() + (desk.height() - 624) / 2));

    // A run with no format selected stops before its first file and says why, once:
    // in the summary.
    window_->filesPage()->addFile(picture("a.png"));
    start();
    // Neither the reporter nor a message dialog is used for this stop.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    auto* details = window_->summaryDialog()->findChild<QListWidget*>("lbdetails");
    QCOMPARE(details->count(), 1);
    QVERIFY2(details->item(0)->text().contains("output format"), qPrintable(details->item(0)->text()));
    // Nothing was written for the file.
    QVERIFY(!QFileInfo::exists(dir_->filePath("a.jpg")));
}

void tst_Step3::placement_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QPoint>("expected");
    // Centred in the 1000 by 800 area at x 500 for a 652 by 624 window: (500 + 174, 88) = (674,
    // 88).
    const QPoint centred(500 + (1000 - 652) / 2, (800 - 624) / 2);
    QTest::newRow("no form_top") << QByteArray("[pos_main]\nform_left=3\n") << centred;
    // -700 + 624 is -76, so none of the window's height would show.
    QTest::newRow("top far above") << QByteArray("[pos_main]\nform_top=-700\nform_left=3\n") << centred;
    // -642 + 652 leaves 10 pixels of width and -614 + 624 leaves 10 of height, and the stored
    // place is kept.
    QTest::newRow("10 pixels showing") << QByteArray("[pos_main]\nform_top=-614\nform_left=-642\n") << QPoint(-642, -614);
    // -600 + 652 leaves 52 pixels of width and -600 + 624 leaves 24 of height.
    QTest::newRow("52 by 24 showing") << QByteArray("[pos_main]\nform_top=-600\nform_left=-600\n") << QPoint(-600, -600);
    // -700 + 652 is -48, so the window is centred.
    QTest::newRow("left far out") << QByteArray("[pos_main]\nform_top=10\nform_left=-700\n") << centred;
    // A missing left takes x from the third argument, (7, 9), giving 7.
    QTest::newRow("left missing") << QByteArray("[pos_main]\nform_top=10\n") << QPoint(7, 10);
    // A top that is not a number takes y 9 from the third argument.
    QTest::newRow("top not a number") << QByteArray("[pos_main]\nform_top=x\nform_left=1\n") << QPoint(1, 9);
}

void tst_Step3::placement() {
    QFETCH(QByteArray, ini);
    QFETCH(QPoint, expected);
    const pictorix::IniFile file = pictorix::IniFile::Parse(ini.toStdString());
    // The arguments are the file, the window size, the place used for missing values and the
    // available area.
    QCOMPARE(MainWindowPlacement(file, QSize(652, 624), QPoint(7, 9), QRect(500, 0, 1000, 800)), expected);
}

void tst_Step3::jobsKey_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("jobs");
    // hardware_concurrency may return 0, so at least one job is expected.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    QTest::newRow("missing") << QByteArray() << cores;
    QTest::newRow("one") << QByteArray("[main]\njobs=1\n") << 1;
    QTest::newRow("three") << QByteArray("[main]\njobs=3\n") << 3;
    // Zero, negative and non-numeric values all fall back to the core count.
    QTest::newRow("zero") << QByteArray("[main]\njobs=0\n") << cores;
    QTest::newRow("negative") << QByteArray("[main]\njobs=-2\n") << cores;
    QTest::newRow("not a number") << QByteArray("[main]\njobs=many\n") << cores;
}

void tst_Step3::jobsKey() {
    QFETCH(QByteArray, ini);
    QFETCH(int, jobs);
    QCOMPARE(WindowRunJobs(pictorix::IniFile::Parse(ini.toStdString())), jobs);
}

// --- Runs -----------------------------------------------------------------------

void tst_Step3::runShowsDone() {
    QStringList files;
    // Widths 20 to 25 let each output be matched to its source by size.
    for (int i = 0; i < 6; ++i) files << picture(QStringLiteral("p%1.png").arg(i), 20 + i, 10);
    // Three files are converted at a time.
    writeSettings("[main]\njobs=3\n");
    makeWindow(files);
    child<QLineEdit>("sejpegquality")->setText(QStringLiteral("50"));
    // Moves to step 3 so the run starts from the wizard's Finish button rather than the menu.
    window_->onStepThreeChosen();
    child<QPushButton>("FinishButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), 60000);

    for (int i = 0; i < 6; ++i) {
        // With the same-folder default the outputs land beside their sources as .jpg.
        const QImage out(dir_->filePath(QStringLiteral("p%1.jpg").arg(i)));
        QCOMPARE(out.size(), QSize(20 + i, 10));
    }
    ProgressWindow* progress = window_->progressWindow();
    QVERIFY(progress && progress->isVisible());
    QCOMPARE(progress->size(), QSize(347, 119));
    QCOMPARE(progress->findChild<QLabel*>("Label1")->text(), QStringLiteral("Done"));
    QCOMPARE(progress->findChild<QLabel*>("lblcount")->text(), QStringLiteral("6 of 6 files done"));
    QVERIFY(!progress->findChild<QPushButton*>("btnCancel")->isEnabled());
    QCOMPARE(progress->findChild<QLabel*>("Label2")->text(), QStringLiteral("100% Done"));
    auto* bar = progress->findChild<QProgressBar*>("pbwm");
    QCOMPARE(bar->value(), bar->maximum());
    // The bar's maximum is 24 for six files.
    QCOMPARE(bar->maximum(), 24);
    auto* ok = progress->findChild<QPushButton*>("Button1");
    QCOMPARE(ok->text(), QStringLiteral("Ok"));
    QCOMPARE(ok->geometry(), QRect(92, 88, 75, 25));
    QVERIFY(ok->isEnabled());
    // The window is re-enabled once the run has ended.
    QVERIFY(!window_->running() && window_->centralWidget()->isEnabled());
    // Ok hides the progress window.
    ok->click();
    QVERIFY(!progress->isVisible());
    QVERIFY(errors_.isEmpty());
}

void tst_Step3::askDuringRun_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("written");
    // A to-all answer is asked once and covers all three files; Yes and No are asked for each
    // file.
    QTest::newRow("yes to all") << int(ReplaceAnswer::YesToAll) << 1 << 3;
    QTest::newRow("no to all") << int(ReplaceAnswer::NoToAll) << 1 << 0;
    QTest::newRow("yes") << int(ReplaceAnswer::Yes) << 3 << 3;
    QTest::newRow("no") << int(ReplaceAnswer::No) << 3 << 0;
}

void tst_Step3::askDuringRun() {
    QFETCH(int, answer);
    QFETCH(int, questions);
    QFETCH(int, written);
    QStringList files;
    // Each source gets an existing three-byte .jpg, so any output larger than 3 bytes proves a
    // replacement.
    for (const char* name : {"a", "b", "c"}) {
        files << picture(QString::fromLatin1(name) + QStringLiteral(".png"));
        QFile old(dir_->filePath(QString::fromLatin1(name) + QStringLiteral(".jpg")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    makeWindow(files);
    // Ask before replacing, so the callback is used.
    child<QRadioButton>("cb3ask")->setChecked(true);
    answer_ = static_cast<ReplaceAnswer>(answer);
    bool lockedDuringQuestion = false;
    // Runs inside the question, while the run waits for the answer; it captures locals by
    // reference.
    duringQuestion_ = [&] {
        ProgressWindow* progress = window_->progressWindow();
        // During the question the run is on, the window's controls are disabled, the progress
        // window shows its working text and its Ok button is disabled.
        lockedDuringQuestion = window_->running() && !window_->centralWidget()->isEnabled() && progress->isVisible() &&
                               !progress->findChild<QPushButton*>("Button1")->isEnabled() &&
                               progress->findChild<QLabel*>("Label1")->text() == "Converting, please wait...";
        window_->close();  // refused while the run is on
    };
    start();
    QCOMPARE(questions_.size(), questions);
    // The first question is about the first file.
    QCOMPARE(questions_[0], dir_->filePath("a.jpg"));
    QVERIFY(lockedDuringQuestion);
    // The close attempt during the question left the window open.
    QVERIFY(window_->isVisible());
    int replaced = 0;
    for (const char* name : {"a", "b", "c"})
        if (QFileInfo(dir_->filePath(QString::fromLatin1(name) + QStringLiteral(".jpg"))).size() > 3) ++replaced;
    QCOMPARE(replaced, written);

    // The next run asks again.
    questions_.clear();
    start();
    QVERIFY(!questions_.isEmpty());
}

void tst_Step3::replaceQuestionHasFourAnswers() {
    QStringList texts;
    QString message;
    // A zero timer fires once the modal box's own event loop is running, since AskReplaceQuestion
    // blocks until it is answered.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        message = box->text();
        QList<QAbstractButton*> buttons = box->buttons();
        // Sorted by screen position, so the list is the buttons' left-to-right order.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* b : buttons) texts << b->text();
        // Yes is the default, so Enter answers Yes.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
        for (QAbstractButton* b : buttons)
            if (b->text() == QStringLiteral("Yes to &All")) b->click();
    });
    // A null parent is allowed here.
    const ReplaceAnswer answer = AskReplaceQuestion(nullptr, QStringLiteral("/x/a.jpg"));
    QCOMPARE(texts, (QStringList{"&Yes", "&No", "N&o to All", "Yes to &All"}));
    QCOMPARE(message, QStringLiteral("File /x/a.jpg already exists. Do you want to replace this file?"));
    QCOMPARE(answer, ReplaceAnswer::YesToAll);

    // Escape closes the box, which counts as No.
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(AskReplaceQuestion(nullptr, QStringLiteral("/x/b.jpg")), ReplaceAnswer::No);
}

void tst_Step3::failingRunNamesTheFile() {
    // The middle file does not exist, so the run stops on it: a is converted and c is not.
    makeWindow({picture("a.png"), dir_->filePath("gone.png"), picture("c.png")});
    start();
    QVERIFY(QFileInfo::exists(dir_->filePath("a.jpg")));
    QVERIFY(!QFileInfo::exists(dir_->filePath("c.jpg")));
    ProgressWindow* progress = window_->progressWindow();
    const QString said = progress->findChild<QLabel*>("Label1")->text();
    // One of three files was done before the stop.
    QCOMPARE(said, QStringLiteral("Stopped at an error: 1 of 3 files done"));
    QVERIFY(progress->findChild<QLabel*>("Label2")->text() != "100% Done");
    // Ok stays usable after a stopped run.
    QVERIFY(progress->findChild<QPushButton*>("Button1")->isEnabled());
    // The summary names the file and the cause; nothing else repeats them.
    auto* details = window_->summaryDialog()->findChild<QListWidget*>("lbdetails");
    QCOMPARE(details->count(), 1);
    QVERIFY(details->item(0)->text().contains(dir_->filePath("gone.png")));
    // The failure is reported only in the summary, not through the reporter or a message.
    QVERIFY(errors_.isEmpty());
    QVERIFY(window_->centralWidget()->isEnabled());

    // The next run starts from the starting state and its normal size.
    window_->filesPage()->onClearFilesClicked();
    window_->filesPage()->addFile(picture("d.png"));
    start();
    // The same progress window pointer is read after the second run, which shows Done at the
    // normal size.
    QCOMPARE(progress->findChild<QLabel*>("Label1")->text(), QStringLiteral("Done"));
    QCOMPARE(progress->size(), QSize(347, 119));
    // The summary starts empty for each run.
    QCOMPARE(window_->summaryDialog()->findChild<QListWidget*>("lbdetails")->count(), 0);
}

void tst_Step3::malformedCounterStopsATemplateRun() {
    makeWindow({picture("a.png")});
    // setText skips the per-key filtering that counterKeys drives, so "12x" stays in the edit.
    child<QLineEdit>("tx3counter")->setText(QStringLiteral("12x"));  // as a paste leaves it
    // The sample cannot be built from "12x" and one error is reported straight away.
    QCOMPARE(errors_.size(), 1);  // the sample cannot be made
    errors_.clear();
    // With the name template on, a run reads the counter.
    child<QCheckBox>("cbmodifyfilename")->setChecked(true);
    start();
    // The run reports one error naming the counter text and writes nothing.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("12x"), qPrintable(errors_[0]));
    QVERIFY(!QFileInfo::exists(dir_->filePath("a.jpg")));
    // Without a template the counter is not read.
    child<QCheckBox>("cbmodifyfilename")->setChecked(false);
    start();
    QVERIFY(QFileInfo::exists(dir_->filePath("a.jpg")));
}

// QTEST_MAIN builds main(), creating the application object Qt Widgets needs, and runs each
// private slot in declaration order, with init and cleanup around each.
QTEST_MAIN(tst_Step3)
#include "tst_step3.moc"
