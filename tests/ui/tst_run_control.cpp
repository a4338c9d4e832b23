// Stopping a run and going on after a failure, driven through the windows' controls:
// Cancel, Esc and closing the progress window stop after the file being written; with
// "Continue with the next picture after an error" the run converts the rest; the
// summary at the end names each failure once.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

#include "engine/ini_file.h"
#include "ui/application.h"
#include "ui/batch_runner.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/language.h"
#include "ui/main_window.h"

// Tests stopping and error handling of a batch run by driving the main window, the progress window
// and the summary. Results are checked by the files left in a fresh temporary folder.
class tst_RunControl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stopAfterTheSecondOfFive_data();
    void stopAfterTheSecondOfFive();
    void keepGoingNamesTheDamagedFileOnce();
    void withoutKeepGoingTheFailureIsShownOnce();
    void germanTexts();
    void timeLeft_data();
    void timeLeft();

private:
    // Message boxes are routed into errors_ with a "message: " prefix. Any message box therefore
    // fails the checks that expect errors_ to stay empty.
    MainWindow* makeWindow(const QStringList& files);
    QString picture(const QString& name);
    // Files only, sorted by name, so the expected lists in the tests can be written in
    // alphabetical order.
    QStringList folderNames() const { return QDir(dir_->path()).entryList(QDir::Files, QDir::Name); }
    // Runs Steps > Start conversion and waits for the summary.
    RunSummaryDialog* run();
    // Stops the run with `how` while the second file's last step is reported: the
    // run's thread waits until the window has taken the stop, so the test does not
    // race the next file.
    void stopAtTheSecondFile(const QString& how);
    // Looks a control up by object name under parent and ends the run with qFatal when it is
    // missing, so tests never dereference null.
    template <class T = QWidget>
    static T* child(QWidget* parent, const char* name) {
        T* found = parent->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> dir_;
    MainWindow* window_ = nullptr;
    QStringList errors_;
    // Both flags are read on the run's thread and written on the GUI thread, so they are atomic.
    std::atomic<bool> stopArmed_{false};
    std::atomic<bool> stopTaken_{false};
    // True when the stop closed the progress window or left Cancel enabled. The tests expect
    // false.
    bool stopLeftTheWindow_ = false;
};

void tst_RunControl::initTestCase() {
    // Home is made once for the test case and stays set in the environment for every test.
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

void tst_RunControl::init() {
    QFile::remove(home_->filePath(QStringLiteral("settings.ini")));
    // Workers read ahead: a stop must still leave nothing of the later files.
    QFile settings(home_->filePath(QStringLiteral("settings.ini")));
    // Each test starts from a settings file holding only jobs=3. A keepgoing choice saved by an
    // earlier test is therefore gone.
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[main]\njobs=3\n");
    settings.close();
    // A new output folder per test, so folderNames sees only the files this test wrote.
    dir_ = std::make_unique<QTemporaryDir>();
    errors_.clear();
}

void tst_RunControl::cleanup() {
    delete window_;
    window_ = nullptr;
    // Language and URL opener are put back, and the top-level check requires that deleting the
    // main window also removed the progress and summary windows.
    LanguageController::instance().reset();
    SetUrlOpener({});
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
}

MainWindow* tst_RunControl::makeWindow(const QStringList& files) {
    window_ = new MainWindow(files);
    window_->dialogs().message = [this](QWidget*, const QString& text) { errors_ << QStringLiteral("message: ") + text; };
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
    return window_;
}

QString tst_RunControl::picture(const QString& name) {
    // A 24×16 PNG in a single colour. The size check on the outputs later compares against these
    // dimensions.
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    const QString path = dir_->filePath(name);
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    return path;
}

RunSummaryDialog* tst_RunControl::run() {
    window_->findChild<QAction*>(QStringLiteral("StepsStartconversion1"))->trigger();
    // qWaitFor keeps handling events while it polls running(), which lets the GUI-side stop
    // handler and queued progress signals run. The run is given up to 60000 ms before the test
    // aborts.
    if (!QTest::qWaitFor([this] { return !window_->running(); }, 60000)) qFatal("the run did not end");
    RunSummaryDialog* summary = window_->summaryDialog();
    if (!summary || !summary->isVisible()) qFatal("no summary after the run");
    return summary;
}

void tst_RunControl::stopAtTheSecondFile(const QString& how) {
    // The flags are armed before the run starts, and reset so a second call starts clean.
    stopArmed_ = true;
    stopTaken_ = false;
    // On the GUI thread: the user stops the run, once.
    connect(window_->runner(), &BatchRunner::progress, this, [this, how](int position, int, const QString&) {
        // Acts only at progress position 8 and only while armed. Because it disarms itself, a
        // later run through the same connection does nothing.
        if (position != 8 || !stopArmed_) return;
        ProgressWindow* progress = window_->progressWindow();
        if (how == "button")
            child<QPushButton>(progress, "btnCancel")->click();
        else if (how == "escape")
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->close();
        // The window stays to say how the run ended; Cancel is taken once.
        stopLeftTheWindow_ = !progress->isVisible() || child<QPushButton>(progress, "btnCancel")->isEnabled();
        stopArmed_ = false;
        // Set last, after the window has taken the stop. This releases the run's thread, which is
        // spinning in the direct-connected handler.
        stopTaken_ = true;
    });
    // On the run's thread: the second file is written; wait for the window. Connected
    // last, so the signal is already queued for the window when this waits.
    connect(
        window_->runner(), &BatchRunner::progress, window_->runner(),
        [this](int position, int, const QString&) {
            // Runs on the emitting thread because of Qt::DirectConnection. It sleeps in 5 ms steps
            // until stopTaken_ is set, so the run cannot reach the third file before the stop is
            // in.
            if (position != 8 || !stopArmed_) return;
            while (!stopTaken_) QThread::msleep(5);
        },
        Qt::DirectConnection);
}

void tst_RunControl::stopAfterTheSecondOfFive_data() {
    // The three ways a user can stop a run, each run through the same test body.
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("button");
    QTest::newRow("Esc") << QStringLiteral("escape");
    QTest::newRow("closing the window") << QStringLiteral("close");
}

void tst_RunControl::stopAfterTheSecondOfFive() {
    QFETCH(QString, how);
    QStringList files;
    // Five pictures p0.png to p4.png. A full run writes a .jpg next to each.
    for (int i = 0; i < 5; ++i) files << picture(QStringLiteral("p%1.png").arg(i));
    makeWindow(files);
    stopAtTheSecondFile(how);
    RunSummaryDialog* summary = run();
    QVERIFY(stopTaken_);
    QVERIFY(!stopLeftTheWindow_);

    // Exactly the first two outputs, whole, and nothing else: no partial or temporary file.
    QCOMPARE(folderNames(), (QStringList{"p0.jpg", "p0.png", "p1.jpg", "p1.png", "p2.png", "p3.png", "p4.png"}));
    // The two outputs must decode at the input's 24×16 size, so a truncated file would fail here.
    for (const char* name : {"p0.jpg", "p1.jpg"}) QCOMPARE(QImage(dir_->filePath(name)).size(), QSize(24, 16));

    ProgressWindow* progress = window_->progressWindow();
    QVERIFY(progress->ended());
    // The progress window stays open after a cancel to report the count, with Button1 enabled.
    QCOMPARE(child<QLabel>(progress, "Label1")->text(), QStringLiteral("Cancelled: 2 of 5 files done"));
    QVERIFY(child<QPushButton>(progress, "Button1")->isEnabled());
    QCOMPARE(child<QLabel>(summary, "lblheadline")->text(),
             QStringLiteral("The conversion was cancelled after 2 of 5 files."));
    QCOMPARE(child<QLabel>(summary, "lblconverted")->text(), QStringLiteral("Converted: 2"));
    QCOMPARE(child<QLabel>(summary, "lblfailed")->text(), QStringLiteral("Failed: 0"));
    QVERIFY(errors_.isEmpty());
    // The main window's controls are enabled again once the run has ended.
    QVERIFY(window_->centralWidget()->isEnabled());

    // Close puts both windows away; the next run goes to the end.
    child<QPushButton>(summary, "btnClose")->click();
    // Closing the summary also hid the progress window.
    QVERIFY(!progress->isVisible());
    // A second run reuses the same connections, but stopArmed_ is now false. All five files
    // convert: 5 inputs plus 5 outputs make 10 files.
    summary = run();
    QCOMPARE(child<QLabel>(progress, "Label1")->text(), QStringLiteral("Done"));
    QCOMPARE(child<QLabel>(summary, "lblconverted")->text(), QStringLiteral("Converted: 5"));
    QCOMPARE(folderNames().size(), 10);
}

void tst_RunControl::keepGoingNamesTheDamagedFileOnce() {
    const QString damaged = dir_->filePath(QStringLiteral("b.png"));
    QFile bad(damaged);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The file holds only the PNG signature followed by plain text, so it carries a PNG name but
    // cannot be read as a picture.
    bad.write("\x89PNG\r\n\x1a\n but nothing after the signature");
    bad.close();
    makeWindow({picture(QStringLiteral("a.png")), damaged, picture(QStringLiteral("c.png"))});
    auto* keepGoing = window_->findChild<QCheckBox*>(QStringLiteral("chkKeepGoing"));
    // The box starts unchecked because init wrote a settings file without the choice.
    QVERIFY(keepGoing && !keepGoing->isChecked());
    QCOMPARE(keepGoing->text(), QStringLiteral("Continue with the next picture after an error"));
    keepGoing->setChecked(true);
    QList<QUrl> opened;
    SetUrlOpener([&](const QUrl& url) { opened << url; });
    RunSummaryDialog* summary = run();

    // Only b.png has no .jpg. Keep going let c.png convert after b failed.
    QCOMPARE(folderNames(), (QStringList{"a.jpg", "a.png", "b.png", "c.jpg", "c.png"}));
    QCOMPARE(child<QLabel>(summary, "lblconverted")->text(), QStringLiteral("Converted: 2"));
    QCOMPARE(child<QLabel>(summary, "lblskipped")->text(), QStringLiteral("Skipped: 0"));
    QCOMPARE(child<QLabel>(summary, "lblfailed")->text(), QStringLiteral("Failed: 1"));
    QCOMPARE(child<QLabel>(summary, "lblwarnings")->text(), QStringLiteral("Warnings: 0"));
    auto* details = child<QListWidget>(summary, "lbdetails");
    // The failure appears exactly once in the details list.
    QCOMPARE(details->count(), 1);
    QVERIFY2(details->item(0)->text().startsWith(QStringLiteral("Failed: ") + damaged + QStringLiteral(": ")),
             qPrintable(details->item(0)->text()));
    QVERIFY(details->item(0)->text().size() > damaged.size() + 10);  // with its cause
    // Shown once: no message box besides the summary, and the progress window only counts.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // The progress window shows only an ending with errors. The loop below checks that no label
    // there names b.png.
    QCOMPARE(child<QLabel>(window_->progressWindow(), "Label1")->text(), QStringLiteral("Done, with errors"));
    for (QLabel* label : window_->progressWindow()->findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QStringLiteral("b.png")), qPrintable(label->text()));

    child<QPushButton>(summary, "btnOpenFolder")->click();
    // Open folder hands the output folder to the URL opener as a local-file URL.
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(dir_->path())});

    // The choice is kept for the next start.
    window_->close();
    // Closing the window writes the checkbox into settings.ini. The default of -1 would show that
    // the key was never written.
    QCOMPARE(pictorix::IniFile::Load(home_->filePath(QStringLiteral("settings.ini")).toStdString())
                 .getInt("fileoptions", "keepgoing", -1),
             1);
}

void tst_RunControl::withoutKeepGoingTheFailureIsShownOnce() {
    // gone.png is never created. Without keep going, the run stops at it after a.png, so c.png
    // gets no .jpg.
    makeWindow({picture(QStringLiteral("a.png")), dir_->filePath(QStringLiteral("gone.png")),
                picture(QStringLiteral("c.png"))});
    RunSummaryDialog* summary = run();
    QCOMPARE(folderNames(), (QStringList{"a.jpg", "a.png", "c.png"}));
    QCOMPARE(child<QLabel>(window_->progressWindow(), "Label1")->text(),
             QStringLiteral("Stopped at an error: 1 of 3 files done"));
    QCOMPARE(child<QLabel>(summary, "lblheadline")->text(),
             QStringLiteral("The conversion stopped at an error after 1 of 3 files."));
    auto* details = child<QListWidget>(summary, "lbdetails");
    QCOMPARE(details->count(), 1);
    QVERIFY(details->item(0)->text().contains(QStringLiteral("gone.png")));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void tst_RunControl::germanTexts() {
    // Copies the German language file into home/lib, removing any earlier copy because QFile::copy
    // does not overwrite.
    QDir().mkpath(home_->filePath(QStringLiteral("lib")));
    QFile::remove(home_->filePath(QStringLiteral("lib/de.lng")));
    QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/de.lng"), home_->filePath(QStringLiteral("lib/de.lng"))));
    QStringList files;
    for (int i = 0; i < 5; ++i) files << picture(QStringLiteral("p%1.png").arg(i));
    makeWindow(files);
    // The language list is scanned after the window exists. Switching to 1031 must then change the
    // texts of the open window.
    LanguageController::instance().scan(home_->filePath(QStringLiteral("lib")));
    LanguageController::instance().setCurrent(1031);
    QCOMPARE(window_->findChild<QCheckBox*>(QStringLiteral("chkKeepGoing"))->text(),
             QStringLiteral("Nach einem Fehler mit dem nächsten Bild fortfahren"));
    // The same cancel as the Cancel-button row, checked for its German texts.
    stopAtTheSecondFile(QStringLiteral("button"));
    RunSummaryDialog* summary = run();
    ProgressWindow* progress = window_->progressWindow();
    QCOMPARE(child<QLabel>(progress, "Label1")->text(), QStringLiteral("Abgebrochen: 2 von 5 Dateien erledigt"));
    QCOMPARE(child<QPushButton>(progress, "btnCancel")->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(summary->windowTitle(), QStringLiteral("Zusammenfassung der Konvertierung"));
    QCOMPARE(child<QLabel>(summary, "lblconverted")->text(), QStringLiteral("Konvertiert: 2"));
    QCOMPARE(child<QPushButton>(summary, "btnOpenFolder")->text(), QStringLiteral("Ausgabeordner öffnen"));
    QCOMPARE(child<QPushButton>(summary, "btnClose")->text(), QStringLiteral("Schließen"));
    // The replace question, answered from the event loop it runs.
    QStringList asked;
    // A zero timer fires only once the question's modal loop is running. It reads the active modal
    // widget's title and four button texts, then clicks NoToAll to end the loop.
    QTimer::singleShot(0, window_, [&asked] {
        QWidget* question = QApplication::activeModalWidget();
        QVERIFY(question);
        asked << question->windowTitle();
        for (const char* name : {"Yes", "No", "NoToAll", "YesToAll"})
            asked << child<QPushButton>(question, name)->text();
        child<QPushButton>(question, "NoToAll")->click();
    });
    // AskReplaceQuestion blocks until the timer's click and returns the clicked answer.
    QCOMPARE(AskReplaceQuestion(window_, files.first()), pictorix::ReplaceAnswer::NoToAll);
    // The button texts keep their "&" mnemonic markers.
    QCOMPARE(asked, (QStringList{"Bestätigen", "&Ja", "&Nein", "Nein für a&lle", "Ja für &alle"}));
    // Removes the German file and folder so the next test's language scan does not find it.
    QDir(home_->filePath(QStringLiteral("lib"))).removeRecursively();
}

void tst_RunControl::timeLeft_data() {
    // The remaining time is rounded up to whole seconds. For example, 0 ms gives 1 s and 1001 ms
    // gives 2 s. Under a minute shows seconds only. 130000 ms is 2 min 10 s. 3900000 ms is 65 min,
    // shown as 1 h 5 min with the seconds dropped.
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("said");
    QTest::newRow("nothing left") << qint64(0) << QStringLiteral("About 1 s left");
    QTest::newRow("part of a second") << qint64(1001) << QStringLiteral("About 2 s left");
    QTest::newRow("under a minute") << qint64(59000) << QStringLiteral("About 59 s left");
    QTest::newRow("minutes") << qint64(130000) << QStringLiteral("About 2 min 10 s left");
    QTest::newRow("hours") << qint64(3900000) << QStringLiteral("About 1 h 5 min left");
}

void tst_RunControl::timeLeft() {
    QFETCH(qint64, milliseconds);
    QFETCH(QString, said);
    // A static method, so it is tested without a window.
    QCOMPARE(ProgressWindow::FormatTimeLeft(milliseconds), said);
}

QTEST_MAIN(tst_RunControl)
#include "tst_run_control.moc"
