// The main window driven through its controls: navigation, the file list, file-list
// documents, the previews and the start of a run.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <atomic>
#include <future>
#include <memory>

#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/main_window.h"
#include "ui/pages/files_page.h"
#include "ui/pages/actions_page.h"
#include "ui/previews.h"

// Qt Test case object. init and cleanup run around every case, and a case that needs a window
// builds it through makeWindow. The stubbed dialogs and the error reporter record into errors_ and
// messages_, so each case can check exactly what was reported.
class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first case. The error reporter lambda captures this, which stays valid
    // because the test object outlives every case.
    void initTestCase();
    void init();
    void cleanup();

    void startsAsDesigned();
    void controlsCarryTheirNames_data();
    void controlsCarryTheirNames();
    void navigation_data();
    void navigation();
    void nextStartsTheFirstStepTwoPreview_data();
    void nextStartsTheFirstStepTwoPreview();
    void layoutRules();

    void commandLineFilesAreListedAndTheLastPreviewed();
    void addsFromTheOpenDialogAndDrops();
    void addsFromTheFolderBrowser();
    void removal_data();
    void removal();
    void removeWorksOnlyOnStepOne();
    void clearEmptiesListAndPreview();
    void sorting();

    void fileListDocumentRoundTrip();
    void saveNames_data();
    void saveNames();
    void emptyLineGivesEmptyEntry();
    void unreadableDocumentIsReported();

    void previewIndex_data();
    void previewIndex();
    void previewIndexAfterRemoval();
    void immediatePreview();
    void unreadablePictureShowsItsMessage();
    void viewerOpensOnlyWithAPicture();
    void workerDeliversOnlyTheNewestRequest();

    void startWithEmptyListShowsOnlyTheMessage();
    void startConvertsAndReportsFailures();

private:
    // Builds window_ with the given command-line files, replaces every dialog with a recording
    // stub, shows the window and waits for its first previews.
    MainWindow* makeWindow(const QStringList& files = {});
    QString picture(const QString& name, int width, int height = 10);
    // Looks a control up by object name among the window's descendants. qFatal ends the whole
    // program when the control is missing. A helper that returns a value cannot use QVERIFY, which
    // returns void. Needs window_ to be set.
    template <class T = QWidget>
    T* child(const char* name) {
        T* found = window_->findChild<T*>(QString::fromLatin1(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    void click(const char* name) { child<QAbstractButton>(name)->click(); }
    void trigger(const char* name) { child<QAction>(name)->trigger(); }
    // Texts of the name column of the step-1 list, in display order.
    QStringList names() const;
    // Both preview readers wait for pending previews first, so the size read is the settled one;
    // an empty picture reads as 0x0.
    QSize stepOnePicture() const;
    QSize stepTwoPicture() const;

    // home_ is created once for the whole run, while dir_ is recreated for every case by init.
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Owned raw pointer; cleanup deletes it, and deleting null in a case without a window is a
    // no-op.
    MainWindow* window_ = nullptr;
    // Texts from the error reporter and from any dialog that opened unexpectedly; tests expect it
    // to stay empty unless they provoke an error.
    QStringList errors_;
    // Texts passed to the message dialog stub, which records instead of failing because some tests
    // expect a message.
    QStringList messages_;
};

void tst_MainWindow::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    // The run reads the settings file of this folder: none, so the defaults hold.
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    // From here on, errors go to errors_ instead of a dialog, for every case.
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

// A fresh folder per case keeps one case's pictures out of another's folder listings and file
// counts.
void tst_MainWindow::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Recorded texts are cleared so each case checks only what it caused itself.
    errors_.clear();
    messages_.clear();
}

// Deletes the window and then requires that no top-level widget remains, so a window left behind
// fails the case. The temporary folder is removed only after the window is gone.
void tst_MainWindow::cleanup() {
    delete window_;
    window_ = nullptr;
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
    dir_.reset();
}

MainWindow* tst_MainWindow::makeWindow(const QStringList& files) {
    // Stored in window_ before anything can fail, so cleanup still deletes it.
    window_ = new MainWindow(files);
    MainWindow::Dialogs& d = window_->dialogs();
    // No dialog may open in a test; a test that expects one puts its answer in place.
    auto unexpected = [this](const char* which) { errors_ << QStringLiteral("unexpected dialog: ") + which; };
    // Each stub copies the unexpected lambda, which itself holds this. A case that expects a
    // dialog overwrites the matching member after makeWindow returns.
    d.openPictures = [=](QWidget*) { unexpected("open pictures"); return QStringList(); };
    d.openFileList = [=](QWidget*) { unexpected("open file list"); return QString(); };
    d.saveFileList = [=](QWidget*, bool*) { unexpected("save file list"); return QString(); };
    d.browseForFolder = [=](QWidget*, const QString&, const QString&) { unexpected("browse"); return QString(); };
    // Messages are recorded rather than flagged, since starting a run with an empty list is
    // expected to show one.
    d.message = [this](QWidget*, const QString& text) { messages_ << text; };
    // Answers No, and also records an error, if a replace question is ever asked.
    d.askReplace = [=](QWidget*, const QString&) { unexpected("replace"); return pictorix::ReplaceAnswer::No; };
    // Showing the window and waiting until it is exposed is what makes the later isVisible checks
    // meaningful.
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
    // The command-line files start a preview; waiting here lets every case begin from a settled
    // state.
    window_->waitForPreviews();
    return window_;
}

// Writes a solid PNG of the given size into the case's folder and returns its path. The default
// height of 10 is why expected sizes read like 40x10.
QString tst_MainWindow::picture(const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = dir_->filePath(name);
    // qFatal rather than QVERIFY, because this helper returns a value.
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList tst_MainWindow::names() const {
    QStringList result;
    FileListView* list = window_->filesPage()->fileList();
    // Column 0 is the name column, as the sorting test's NameColumn header click confirms.
    for (int i = 0; i < list->count(); ++i) result << list->topLevelItem(i)->text(0);
    return result;
}

QSize tst_MainWindow::stepOnePicture() const {
    window_->waitForPreviews();
    return window_->findChild<PreviewImage*>("previewimage")->picture().size();
}

QSize tst_MainWindow::stepTwoPicture() const {
    window_->waitForPreviews();
    return window_->findChild<PreviewImage*>("actpreviewimage")->picture().size();
}

// --- The window and its navigation ----------------------------------------------

void tst_MainWindow::startsAsDesigned() {
    // Without files, the window opens on step 0 with the "none" label shown and no step-2 preview
    // index (-1).
    makeWindow();
    QCOMPARE(window_->windowTitle(), QStringLiteral("Pictorix"));
    QCOMPARE(window_->size(), QSize(652, 624));
    QCOMPARE(window_->minimumSize(), QSize(640, 614));
    window_->resize(300, 200);
    // A resize below the minimum is clamped to 640x614.
    QCOMPARE(window_->size(), QSize(640, 614));
    QCOMPARE(window_->currentStep(), 0);
    QVERIFY(child<QLabel>("lbl1none")->isVisible());
    // isVisibleTo(step2) is used because step 2 is not the current page, so plain isVisible would
    // be false.
    QVERIFY(child<QLabel>("Label47")->isVisibleTo(child("step2")));
    QVERIFY(child<QCheckBox>("cbimmpreview")->isChecked());
    QCOMPARE(window_->actionsPage()->previewIndex(), -1);
    // The step-3 folder edits follow their check boxes.
    QVERIFY(!child("tx3folder")->isEnabled());
    click("cb3followingfolder");
    QVERIFY(child("tx3folder")->isEnabled() && child("btn3browse")->isEnabled());
    QVERIFY(!child("tx3backup")->isEnabled());
    click("cb3backup");
    QVERIFY(child("tx3backup")->isEnabled() && child("btn3backup")->isEnabled() && child("lbl3backup")->isEnabled());
}

// One row per object name, so a missing control is named by its own failing row. The list also
// includes actions and menu entries.
void tst_MainWindow::controlsCarryTheirNames_data() {
    QTest::addColumn<QString>("name");
    for (const char* name :
         {"KWizard1", "step1", "step2", "step3", "Panel2", "Panel3", "Panel4", "Panel5", "Panel6", "Panel7", "Panel8",
          "Panel9", "Panel10", "GroupBox7", "shellcb", "SpeedButton7", "shelllv", "filtercb", "gb1selectfiles",
          "lb1files", "SpeedButton9", "SpeedButton10", "SpeedButton11", "SpeedButton12", "SpeedButton13", "groupbox5",
          "previewimage", "lbl1none", "gbactions", "btnaddaction", "lbactions", "GroupBox4", "actpreviewimage",
          "Label47", "SpeedButton1", "SpeedButton2", "SpeedButton3", "cbimmpreview", "gb2panel", "cb3samefolder",
          "cb3followingfolder", "tx3folder", "btn3browse", "lb3format", "Button6", "gbjpgoptions", "gbpngoptions",
          "gbgifoptions", "gbjp2options", "gbpdfoptions", "gbnooptions", "tbjpegquality", "sejpegquality",
          "jpegupdown", "cbprogressivejpeg", "sepngcompressionlevel", "pngupdown", "cbinterlacedpng",
          "cbgifcompression", "tbjp2quality", "sejp2quality", "jp2updown", "lbpdfcompression", "cbmodifyfilename",
          "tx3filename", "btnaddpm", "Label1", "tx3counter", "UpDown1", "Label48", "Label11", "cb3replace", "cb3ask",
          "cb3skip", "cbkeepdatetime", "cb3deletefiles", "chkKeepGoing", "cb3backup", "lbl3backup", "tx3backup",
          "btn3backup",
          "MenuItem4", "MenuItem5", "FileAddfile1", "FileDeleteselectedfiles1", "FileClearfileslist1", "StepsStep11",
          "StepsStep21", "StepsStep31", "StepsStartconversion1", "gb2menu", "Fullscreen1", "MenuItem20001"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_MainWindow::controlsCarryTheirNames() {
    QFETCH(QString, name);
    makeWindow();
    // findChild<QObject*> is used instead of child<>, whose qFatal would end the whole run;
    // QVERIFY fails only this row. QObject also covers QAction.
    QVERIFY(window_->findChild<QObject*>(name));
}

// Steps are zero-based (0 to 2), while the pages are named step1 to step3.
void tst_MainWindow::navigation_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("step");
    QTest::newRow("start") << QStringList() << 0;
    QTest::newRow("next") << QStringList{"NextButton"} << 1;
    QTest::newRow("next twice") << QStringList{"NextButton", "NextButton"} << 2;
    QTest::newRow("next and back") << QStringList{"NextButton", "BackButton"} << 0;
    QTest::newRow("menu step 3") << QStringList{"StepsStep31"} << 2;
    // The menu jumps to index 2, then to index 1, and Back goes from there to 0.
    QTest::newRow("menu step 2 then back") << QStringList{"StepsStep31", "StepsStep21", "BackButton"} << 0;
    QTest::newRow("menu step 1") << QStringList{"NextButton", "NextButton", "StepsStep11"} << 0;
}

void tst_MainWindow::navigation() {
    QFETCH(QStringList, commands);
    QFETCH(int, step);
    makeWindow();
    for (const QString& command : commands) {
        // A command is either a push button or a QAction with that object name.
        if (auto* button = window_->findChild<QPushButton*>(command))
            button->click();
        else
            window_->findChild<QAction*>(command)->trigger();
    }
    QCOMPARE(window_->currentStep(), step);
    // The current page's name is step+1, for example step3 for index 2.
    QCOMPARE(child<QStackedWidget>("KWizard1Pages")->currentWidget()->objectName(),
             QStringLiteral("step%1").arg(step + 1));
    QCOMPARE(child("BackButton")->isEnabled(), step > 0);
    // Next is hidden on the last step, and Finish is shown only there.
    QCOMPARE(child("NextButton")->isVisible(), step < 2);
    QCOMPARE(child("FinishButton")->isVisible(), step == 2);
}

// Only Next with immediate preview checked starts a step-2 preview; jumping there through the
// Steps menu does not.
void tst_MainWindow::nextStartsTheFirstStepTwoPreview_data() {
    QTest::addColumn<bool>("immediate");
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<bool>("previewed");
    QTest::newRow("next, immediate preview") << true << false << true;
    QTest::newRow("next, no immediate preview") << false << false << false;
    QTest::newRow("steps menu") << true << true << false;
}

void tst_MainWindow::nextStartsTheFirstStepTwoPreview() {
    QFETCH(bool, immediate);
    QFETCH(bool, byMenu);
    QFETCH(bool, previewed);
    // The first file is 12x10, so a started preview shows it at index 0.
    makeWindow({picture("a.png", 12), picture("b.png", 20)});
    child<QCheckBox>("cbimmpreview")->setChecked(immediate);
    if (byMenu)
        trigger("StepsStep21");
    else
        click("NextButton");
    QCOMPARE(window_->currentStep(), 1);
    QCOMPARE(stepTwoPicture(), previewed ? QSize(12, 10) : QSize(0, 0));
    QCOMPARE(window_->actionsPage()->previewIndex(), previewed ? 0 : -1);
    // Label47 stands in for the picture and is shown exactly when nothing was previewed.
    QCOMPARE(child<QLabel>("Label47")->isVisible(), !previewed);
}

void tst_MainWindow::layoutRules() {
    makeWindow();
    // The window is enlarged and every page is made current in turn, so each page is shown and
    // laid out at the new size before it is measured.
    window_->resize(900, 700);
    QTest::qWait(0);
    for (int step = 0; step < 3; ++step) {
        window_->findChild<QStackedWidget*>("KWizard1Pages")->setCurrentIndex(step);
        QApplication::processEvents();
    }
    // These widths and heights are expected to stay fixed at 321, 334 and 243 in a 900x700 window.
    QCOMPARE(child("Panel2")->width(), 321);
    QCOMPARE(child("Panel4")->height(), 243);
    QCOMPARE(child("Panel7")->height(), 243);
    QCOMPARE(child("gb2panel")->width(), 334);

    QWidget* group = child("gb1selectfiles");
    // The list sits 37 px from the left and 24 px from the top of its group and uses the rest,
    // minus 45 px of width and 32 px of height.
    QCOMPARE(child("lb1files")->geometry(), QRect(37, 24, group->width() - 45, group->height() - 32));
    QWidget* preview = child("previewimage");
    QCOMPARE(child("groupbox5")->geometry(), QRect(4, 4, child("Panel4")->width() - 10, child("Panel4")->height() - 10));
    QWidget* none = child("lbl1none");
    // The "none" label is centred in the preview using integer halves.
    QCOMPARE(none->pos(), QPoint(preview->width() / 2 - none->width() / 2, preview->height() / 2 - none->height() / 2));
    // The preview panel's maximum height keeps 175 px of the step-1 splitter (125 px on step 2)
    // for the other pane.
    QCOMPARE(child("Panel4")->maximumHeight(), child("Panel3")->height() - 175);
    QCOMPARE(child("Panel7")->maximumHeight(), child("Panel6")->height() - 125);

    // Step 3's content is centred below the header.
    QWidget* step3 = child("step3");
    // Centres a 633x465 block in the area below a 46 px header. For a 900 px wide page, x = 450 -
    // 316 = 134.
    QCOMPARE(child("Panel10")->pos(), QPoint(step3->width() / 2 - 633 / 2, (step3->height() - 46) / 2 - 465 / 2 + 46));

    // A splitter drag cannot push the list above the preview below its room.
    auto* splitter = child<QSplitter>("Panel3");
    // An extreme size request for the splitter's panes. Afterwards Panel4 must still respect its
    // maximum height.
    splitter->setSizes({1, 10000});
    QApplication::processEvents();
    QVERIFY(child("Panel4")->height() <= splitter->height() - 175);
}

// --- Adding, removing and sorting ----------------------------------------------

void tst_MainWindow::commandLineFilesAreListedAndTheLastPreviewed() {
    // Widths 30 and 40 tell the two pictures apart in the preview.
    const QString a = picture("a.png", 30);
    const QString b = picture("b.png", 40);
    makeWindow({a, b});
    QCOMPARE(names(), (QStringList{"a.png", "b.png"}));
    FileListView* list = window_->filesPage()->fileList();
    // The type column holds the upper-cased extension with its dot, and the folder column holds
    // the path with a trailing slash.
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral(".PNG"));
    QCOMPARE(list->topLevelItem(1)->text(2), dir_->path() + "/");
    // The last command-line file is selected, and the preview shows it at 40x10.
    QCOMPARE(list->selectedIndex(), 1);
    QCOMPARE(stepOnePicture(), QSize(40, 10));
    QVERIFY(!child<QLabel>("lbl1none")->isVisible());
}

void tst_MainWindow::addsFromTheOpenDialogAndDrops() {
    const QString a = picture("a.png", 10);
    const QString b = picture("b.png", 20);
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    makeWindow();
    // The list keeps the dialog's order (b, then a). The last one added, a at 10 px wide, is
    // selected and previewed.
    window_->dialogs().openPictures = [&](QWidget*) { return QStringList{b, a}; };
    click("SpeedButton12");
    QCOMPARE(names(), (QStringList{"b.png", "a.png"}));
    QCOMPARE(stepOnePicture(), QSize(10, 10));

    // A dropped folder stands for the pictures in it.
    QVERIFY(QFile::copy(a, dir_->filePath("sub/c.png")));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir_->filePath("sub"))});
    // The drag-enter event must be accepted first; a window that refuses it would not be expected
    // to take the drop.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_, &drop);
    // b.png is added a second time, so duplicates are kept. The folder sub contributes c.png.
    QCOMPARE(names(), (QStringList{"b.png", "a.png", "b.png", "c.png"}));
    FileListView* list = window_->filesPage()->fileList();
    QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral(".PNG"));
    QCOMPARE(list->topLevelItem(3)->text(2), dir_->path() + "/sub/");
    // The last entry added by the drop is the one selected.
    QCOMPARE(list->selectedIndex(), 3);
    QVERIFY(errors_.isEmpty());
}

void tst_MainWindow::addsFromTheFolderBrowser() {
    // The folder holds three pictures with mixed-case extensions, a file without an extension, a
    // hidden file and a folder named like a picture.
    picture("b.png", 10);
    picture("a.jpeg", 10);
    picture("c.JPG", 10);
    QFile(dir_->filePath("noext")).open(QIODevice::WriteOnly);
    QFile(dir_->filePath(".hidden.png")).open(QIODevice::WriteOnly);
    QVERIFY(QDir(dir_->path()).mkdir("sub.png"));
    makeWindow();
    ShellBrowser* shell = window_->filesPage()->shellBrowser();
    shell->setFolder(dir_->path());
    auto* filter = child<QComboBox>("filtercb");
    QCOMPARE(filter->count(), 26);  // with the rows of WebP, AVIF, HEIF and JPEG XL

    // "Add all" goes mask by mask, without folders and hidden files.
    filter->setCurrentIndex(filter->findText("JPEG Images (*.jpg, *.jpeg)"));
    click("SpeedButton10");
    QCOMPARE(names(), (QStringList{"c.JPG", "a.jpeg"}));
    filter->setCurrentIndex(filter->findText("All Files (*.*)"));
    click("SpeedButton10");
    // mid(2) skips the two JPEG entries already added. *.* also matches noext, while .hidden.png
    // and the folder sub.png are left out.
    QCOMPARE(names().mid(2), (QStringList{"a.jpeg", "b.png", "c.JPG", "noext"}));

    // "Add" takes the selected items, folders included, in the view's order.
    window_->filesPage()->fileList()->clear();
    auto* view = child<QListWidget>("shelllv");
    QCOMPARE(view->item(0)->text(), QStringLiteral("sub.png"));  // folders come first
    for (int i = 0; i < view->count(); ++i)
        view->item(i)->setSelected(view->item(i)->text() == "noext" || view->item(i)->text() == "sub.png");
    click("SpeedButton9");
    QCOMPARE(names(), (QStringList{"sub.png", "noext"}));

    // "Top" goes to the parent folder.
    click("SpeedButton7");
    // QFileInfo::absolutePath gives the folder that contains the case's folder.
    QCOMPARE(shell->folder(), QFileInfo(dir_->path()).absolutePath());
}

// Files i.png are 10*(i+1) px wide. Example: for "last of three", removing index 2 leaves index 1
// (20 px) selected and previewed. For "none selected", nothing is removed and the last file
// previewed at start (20 px) stays.
void tst_MainWindow::removal_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("countAfter");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<int>("previewWidth");  // 0: the preview is empty
    QTest::newRow("first of two") << 2 << 0 << 1 << -1 << 10;  // the preview keeps the removed picture
    QTest::newRow("second of two") << 2 << 1 << 1 << 0 << 10;
    QTest::newRow("first of three") << 3 << 0 << 2 << 0 << 20;
    QTest::newRow("last of three") << 3 << 2 << 2 << 1 << 20;
    QTest::newRow("none selected") << 2 << -1 << 2 << -1 << 20;
    QTest::newRow("the only one") << 1 << 0 << 0 << -1 << 0;
}

void tst_MainWindow::removal() {
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, countAfter);
    QFETCH(int, selectedAfter);
    QFETCH(int, previewWidth);
    QStringList files;
    // Produces 0.png, 1.png, … with widths 10, 20, 30.
    for (int i = 0; i < count; ++i) files << picture(QStringLiteral("%1.png").arg(i), (i + 1) * 10);
    makeWindow(files);
    FileListView* list = window_->filesPage()->fileList();
    list->selectIndex(selected);
    // Lets the preview of the new selection settle before the removal, so the removal's own effect
    // is what gets measured.
    stepOnePicture();
    trigger("FileDeleteselectedfiles1");
    QCOMPARE(list->count(), countAfter);
    QCOMPARE(list->selectedIndex(), selectedAfter);
    QCOMPARE(stepOnePicture().width(), previewWidth);
    // The "none" label returns only when the list is emptied.
    QCOMPARE(child<QLabel>("lbl1none")->isVisible(), countAfter == 0);
}

void tst_MainWindow::removeWorksOnlyOnStepOne() {
    makeWindow({picture("a.png", 10)});
    // Delete is the action's shortcut, yet triggering it on step 2 or step 3 leaves the list
    // untouched.
    QCOMPARE(child<QAction>("FileDeleteselectedfiles1")->shortcut(), QKeySequence(Qt::Key_Delete));
    for (const char* step : {"StepsStep21", "StepsStep31"}) {
        trigger(step);
        trigger("FileDeleteselectedfiles1");
        QCOMPARE(window_->filesPage()->fileList()->count(), 1);
    }
    trigger("StepsStep11");
    // Back on step 1, the remove button takes away the selected single file.
    click("SpeedButton11");
    QCOMPARE(window_->filesPage()->fileList()->count(), 0);
}

void tst_MainWindow::clearEmptiesListAndPreview() {
    makeWindow({picture("a.png", 10), picture("b.png", 20)});
    // After start-up the last file, b.png at 20 px wide, is shown.
    QCOMPARE(stepOnePicture(), QSize(20, 10));
    click("SpeedButton13");
    QCOMPARE(window_->filesPage()->fileList()->count(), 0);
    // Clearing empties the preview as well as the list.
    QCOMPARE(stepOnePicture(), QSize(0, 0));
    QVERIFY(child<QLabel>("lbl1none")->isVisible());
}

void tst_MainWindow::sorting() {
    makeWindow();
    FileListView* list = window_->filesPage()->fileList();
    // Clicks 5 px inside the given header section, half way down the header.
    auto clickHeader = [list](int column) {
        QHeaderView* header = list->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    // The paths need not exist; only the columns derived from them are sorted.
    for (const char* path : {"/x/b.png", "/Y/c.bmp", "/w/a.gif"}) window_->filesPage()->addFile(QString::fromLatin1(path));
    clickHeader(FileListView::NameColumn);
    QCOMPARE(names(), (QStringList{"a.gif", "b.png", "c.bmp"}));
    // With the list sorted by name, the new entry is placed in sorted position 2 and becomes the
    // selection.
    window_->filesPage()->addFile("/z/bb.jpg");  // falls into place and is selected
    QCOMPARE(names(), (QStringList{"a.gif", "b.png", "bb.jpg", "c.bmp"}));
    QCOMPARE(list->selectedIndex(), 2);

    // Sorted by type, the order is .BMP, .GIF, .JPG, .PNG.
    clickHeader(FileListView::TypeColumn);
    QCOMPARE(names(), (QStringList{"c.bmp", "a.gif", "bb.jpg", "b.png"}));
    QCOMPARE(list->selectedIndex(), 2);  // the selection moves with its entry
    window_->filesPage()->addFile("/x/0.tif");       // unsorted again: appended
    QCOMPARE(names().last(), QStringLiteral("0.tif"));

    clickHeader(FileListView::FolderColumn);  // ignores letter case: /w, /x, /x, /Y, /z
    // The two /x entries keep their previous relative order: b.png before 0.tif.
    QCOMPARE(names(), (QStringList{"a.gif", "b.png", "0.tif", "c.bmp", "bb.jpg"}));
}

// --- File-list documents --------------------------------------------------------

void tst_MainWindow::fileListDocumentRoundTrip() {
    const QString a = picture("a.png", 10);
    // The space in the second file name must survive the round trip.
    const QString b = picture("b b.png", 20);
    makeWindow({a, b});
    const QString name = dir_->filePath("files");
    // true selects the first (file-list) filter, so the typed name "files" is saved as files.pfl.
    window_->dialogs().saveFileList = [&](QWidget*, bool* first) {
        *first = true;
        return name;
    };
    trigger("MenuItem5");
    QFile saved(name + ".pfl");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Each full path is written in UTF-8, followed by CRLF, including after the last path.
    QCOMPARE(saved.readAll(), (a + "\r\n" + b + "\r\n").toUtf8());

    // Opening appends the document's entries to the list.
    window_->dialogs().openFileList = [&](QWidget*) { return name + ".pfl"; };
    trigger("MenuItem4");
    QCOMPARE(names(), (QStringList{"a.png", "b b.png", "a.png", "b b.png"}));
    // fullPath gives back the stored path, not just the name column.
    QCOMPARE(window_->filesPage()->fileList()->fullPath(3), b);
    // The last entry opened from the document is the one selected.
    QCOMPARE(window_->filesPage()->fileList()->selectedIndex(), 3);
    QVERIFY(errors_.isEmpty());
}

// .pfl is added only for the first filter, and only when the name does not already end in
// lower-case .pfl. list.PFL therefore becomes list.PFL.pfl.
void tst_MainWindow::saveNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("firstFilter");
    QTest::addColumn<QString>("written");
    QTest::newRow("first filter adds .pfl") << "files" << true << "files.pfl";
    QTest::newRow("first filter keeps .pfl") << "files.pfl" << true << "files.pfl";
    QTest::newRow("first filter, other case") << "list.PFL" << true << "list.PFL.pfl";
    QTest::newRow("all files as typed") << "files" << false << "files";
}

void tst_MainWindow::saveNames() {
    QFETCH(QString, typed);
    QFETCH(bool, firstFilter);
    QFETCH(QString, written);
    makeWindow({picture("a.png", 10)});
    window_->dialogs().saveFileList = [&](QWidget*, bool* first) {
        *first = firstFilter;
        return dir_->filePath(typed);
    };
    trigger("MenuItem5");
    // The patterns match only the saved document, not a.png, and exactly one file must be found.
    QCOMPARE(QDir(dir_->path()).entryList({"*files*", "*list*"}, QDir::Files), QStringList{written});
}

void tst_MainWindow::emptyLineGivesEmptyEntry() {
    const QString document = dir_->filePath("in.pfl");
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The document mixes LF and CRLF, has an empty middle line and ends without a line break.
    file.write("/p/a.png\n\r\n/p/b.JPEG");
    file.close();
    makeWindow();
    window_->dialogs().openFileList = [&](QWidget*) { return document; };
    trigger("MenuItem4");
    FileListView* list = window_->filesPage()->fileList();
    QCOMPARE(list->count(), 3);
    // The empty line becomes an entry whose three columns are all empty.
    for (int column = 0; column < 3; ++column) QCOMPARE(list->topLevelItem(1)->text(column), QString());
    QCOMPARE(list->topLevelItem(2)->text(1), QStringLiteral(".JPEG"));
    window_->waitForPreviews();  // /p/b.JPEG does not exist: its preview says so

    // Saved again, the empty entry stays an empty line.
    window_->dialogs().saveFileList = [&](QWidget*, bool* first) {
        *first = false;
        return dir_->filePath("out.pfl");
    };
    trigger("MenuItem5");
    QFile out(dir_->filePath("out.pfl"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Written back, every line ends in CRLF, the empty entry stays an empty line, and a final
    // break is added.
    QCOMPARE(out.readAll(), QByteArray("/p/a.png\r\n\r\n/p/b.JPEG\r\n"));
}

void tst_MainWindow::unreadableDocumentIsReported() {
    makeWindow({picture("a.png", 10)});
    window_->dialogs().openFileList = [&](QWidget*) { return dir_->filePath("missing.pfl"); };
    trigger("MenuItem4");
    // A missing document produces exactly one error, naming the file, and the list keeps its
    // single entry.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("missing.pfl"), qPrintable(errors_[0]));
    QCOMPARE(window_->filesPage()->fileList()->count(), 1);
    errors_.clear();

    window_->dialogs().saveFileList = [&](QWidget*, bool* first) {
        *first = true;
        // Saving into a folder that does not exist must also produce exactly one error.
        return dir_->filePath("no/such/folder/list");
    };
    trigger("MenuItem5");
    QCOMPARE(errors_.size(), 1);
    errors_.clear();
}

// --- The previews ---------------------------------------------------------------

void tst_MainWindow::previewIndex_data() {
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("width");  // of the step-2 preview, 0 for none
    const QString next = "SpeedButton2";
    const QString previous = "SpeedButton1";
    const QString test = "SpeedButton3";
    QTest::newRow("next from none shows the first") << QStringList{next} << 0 << 10;
    QTest::newRow("next to the last") << QStringList{next, next, next} << 2 << 30;
    QTest::newRow("next beyond the last") << QStringList{next, next, next, next} << 2 << 30;
    QTest::newRow("previous from none") << QStringList{previous} << -1 << 0;
    QTest::newRow("previous at the first") << QStringList{next, previous} << 0 << 10;
    QTest::newRow("next and previous") << QStringList{next, next, previous} << 0 << 10;
    QTest::newRow("test falls back to the first") << QStringList{test} << 0 << 10;
    QTest::newRow("test shows the current") << QStringList{next, next, test} << 1 << 20;
}

void tst_MainWindow::previewIndex() {
    QFETCH(QStringList, presses);
    QFETCH(int, index);
    QFETCH(int, width);
    makeWindow({picture("1.png", 10), picture("2.png", 20), picture("3.png", 30)});
    // Entering through the menu starts no preview, so the index begins at -1.
    trigger("StepsStep21");
    for (const QString& press : presses) child<QToolButton>(press.toLatin1().constData())->click();
    QCOMPARE(window_->actionsPage()->previewIndex(), index);
    QCOMPARE(stepTwoPicture().width(), width);
}

void tst_MainWindow::previewIndexAfterRemoval() {
    makeWindow({picture("1.png", 10), picture("2.png", 20), picture("3.png", 30)});
    trigger("StepsStep21");
    // Three presses of Next take the index to 2.
    for (int i = 0; i < 3; ++i) click("SpeedButton2");
    QCOMPARE(window_->actionsPage()->previewIndex(), 2);
    trigger("StepsStep11");
    window_->filesPage()->fileList()->selectIndex(2);
    // Removes the third and then the second file, leaving only 1.png while the index remains 2.
    click("SpeedButton11");
    window_->filesPage()->fileList()->selectIndex(1);
    click("SpeedButton11");
    QCOMPARE(window_->actionsPage()->previewIndex(), 2);  // removal leaves the index alone

    // "Previous" from beyond the list shows the last picture.
    click("SpeedButton1");
    // With one file, "the last" is index 0, the 10 px picture.
    QCOMPARE(window_->actionsPage()->previewIndex(), 0);
    QCOMPARE(stepTwoPicture().width(), 10);

    // "Test actions" from beyond the list falls back to the first picture.
    window_->filesPage()->addFile(picture("4.png", 40));
    click("SpeedButton2");
    // The list is now 1.png and 4.png, and Next moves the index to 1.
    QCOMPARE(window_->actionsPage()->previewIndex(), 1);
    window_->filesPage()->fileList()->selectIndex(1);
    click("SpeedButton11");
    click("SpeedButton3");
    // Removing 4.png leaves index 1 beyond the list again, so Test shows index 0.
    QCOMPARE(window_->actionsPage()->previewIndex(), 0);
    QCOMPARE(stepTwoPicture().width(), 10);
}

void tst_MainWindow::immediatePreview() {
    makeWindow();
    auto* immediate = child<QCheckBox>("cbimmpreview");
    trigger("StepsStep21");

    // Nothing to show without files.
    immediate->click();
    immediate->click();
    QVERIFY(immediate->isChecked());
    QCOMPARE(stepTwoPicture(), QSize(0, 0));

    window_->filesPage()->addFile(picture("1.png", 10));
    window_->filesPage()->addFile(picture("2.png", 20));
    immediate->click();
    // Rechecking shows the first file without setting the step-2 index.
    immediate->click();  // checked again: the first file, the index stays
    QCOMPARE(stepTwoPicture(), QSize(10, 10));
    QCOMPARE(window_->actionsPage()->previewIndex(), -1);

    // A change of the action list recomputes the preview with every action.
    window_->actionsPage()->actionList().add("canvassize;5;7");
    QCOMPARE(stepTwoPicture(), QSize(5, 7));
    immediate->click();
    QVERIFY(!immediate->isChecked());
    window_->actionsPage()->actionList().add("canvassize;3;3");
    // With immediate preview off, a new action leaves the 5x7 preview alone until Test recomputes
    // it at 3x3.
    QCOMPARE(stepTwoPicture(), QSize(5, 7));
    click("SpeedButton3");
    QCOMPARE(stepTwoPicture(), QSize(3, 3));
}

void tst_MainWindow::unreadablePictureShowsItsMessage() {
    const QString good = picture("good.png", 10);
    const QString bad = dir_->filePath("bad.png");
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Text content under a .png name makes an unreadable picture.
    file.write("this is no picture");
    file.close();
    makeWindow({good});
    QCOMPARE(stepOnePicture(), QSize(10, 10));
    // The added file becomes the selection and is previewed.
    window_->filesPage()->addFile(bad);
    auto* preview = child<PreviewImage>("previewimage");
    QCOMPARE(stepOnePicture(), QSize(0, 0));  // no stale picture
    // The message starts with the file name and ": ".
    QVERIFY2(preview->message().startsWith("bad.png: "), qPrintable(preview->message()));

    // Step 2 likewise, also for an action that fails.
    trigger("StepsStep21");
    window_->filesPage()->fileList()->selectIndex(0);
    click("SpeedButton3");
    QCOMPARE(stepTwoPicture(), QSize(10, 10));
    // "x" is not a number, so the action fails. The failure shows as an empty picture with a
    // message, and nothing goes to the error reporter.
    window_->actionsPage()->actionList().add("canvassize;x;5");
    QCOMPARE(stepTwoPicture(), QSize(0, 0));
    QVERIFY(!child<PreviewImage>("actpreviewimage")->message().isEmpty());
    QVERIFY(errors_.isEmpty());
}

void tst_MainWindow::viewerOpensOnlyWithAPicture() {
    makeWindow();
    auto* menu = child<QMenu>("PopupMenu20002");
    // Emitting aboutToShow lets the menu update its entries without opening the popup.
    emit menu->aboutToShow();
    QVERIFY(!child<QAction>("Fullscreen1")->isEnabled());
    trigger("Fullscreen1");
    // With no picture, Fullscreen1 is disabled and no viewer exists.
    QVERIFY(!window_->viewer());

    window_->filesPage()->addFile(picture("a.png", 60, 30));
    window_->waitForPreviews();
    emit menu->aboutToShow();
    QVERIFY(child<QAction>("Fullscreen1")->isEnabled());
    // A double click on the step-1 preview opens the viewer with the 60x30 picture.
    QTest::mouseDClick(child("previewimage"), Qt::LeftButton);
    FullScreenViewer* viewer = window_->viewer();
    QVERIFY(viewer && viewer->isVisible());
    QCOMPARE(viewer->view()->picture().size(), QSize(60, 30));
    // A double click inside the viewer hides it again.
    viewer->onPictureDoubleClicked();
    QVERIFY(!viewer->isVisible());

    // The same viewer serves step 2.
    trigger("StepsStep21");
    click("SpeedButton3");
    window_->actionsPage()->actionList().add("canvassize;8;9");
    window_->waitForPreviews();
    // The step-2 menu entry reuses the same viewer object, which now shows the 8x9 step-2 result.
    trigger("MenuItem20001");
    QCOMPARE(window_->viewer(), viewer);
    QCOMPARE(viewer->view()->picture().size(), QSize(8, 9));
}

// Checks PreviewWorker on its own, without a window.
void tst_MainWindow::workerDeliversOnlyTheNewestRequest() {
    PreviewWorker worker;
    QSignalSpy ready(&worker, &PreviewWorker::ready);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    // Builds a job that counts its run and returns a picture of the given width; a negative width
    // throws instead.
    auto job = [&runs](int width) {
        return [&runs, width] {
            ++runs;
            if (width < 0) throw std::runtime_error("unreadable");
            return QImage(width, 1, QImage::Format_RGB32);
        };
    };
    // The shared_future is copied into the job; runs is captured by reference and stays valid
    // because waitForIdle returns before this function ends.
    worker.request([&, released] {
        released.wait();  // holds the worker until the later requests are in
        ++runs;
        return QImage(1, 1, QImage::Format_RGB32);
    });
    // These three requests queue while the first job blocks; only the newest, width 4, is expected
    // to run.
    worker.request(job(2));
    worker.request(job(-1));
    worker.request(job(4));
    release.set_value();
    worker.waitForIdle();
    QCOMPARE(runs.load(), 2);  // the first and the newest
    // Only one ready signal arrives: the blocked first job's result is not delivered.
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready[0][0].value<QImage>().width(), 4);

    worker.request(job(-1));
    worker.waitForIdle();
    QCOMPARE(ready.size(), 2);
    // For a job that throws, the signal's second argument carries the exception text.
    QCOMPARE(ready[1][1].toString(), QStringLiteral("unreadable"));
}

// --- Starting a run -------------------------------------------------------------

void tst_MainWindow::startWithEmptyListShowsOnlyTheMessage() {
    // With an empty list, starting from the menu and starting with Finish each show the message
    // once, giving two identical messages and no error.
    makeWindow();
    trigger("StepsStartconversion1");
    trigger("StepsStep31");
    click("FinishButton");
    QCOMPARE(messages_, QStringList(2, "Please select at least one file to start the conversion."));
    QVERIFY(errors_.isEmpty());
}

void tst_MainWindow::startConvertsAndReportsFailures() {
    const QString source = picture("photo.png", 16, 8);
    makeWindow({source});
    // photo.png is 16x8, so both dimensions differ from the default height.
    trigger("StepsStartconversion1");  // no settings file: JPG beside the source
    // Polls with the event loop running for up to 60 s until the run ends.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), 60000);
    QVERIFY(QFileInfo::exists(dir_->filePath("photo.jpg")));
    QVERIFY(errors_.isEmpty() && messages_.isEmpty());

    // gone.png is listed but never written, so converting it must fail.
    window_->filesPage()->addFile(dir_->filePath("gone.png"));
    trigger("StepsStep31");
    click("FinishButton");
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), 60000);
    // The failure is reported once, in the run's summary.
    QVERIFY(errors_.isEmpty() && messages_.isEmpty());
    auto* details = window_->summaryDialog()->findChild<QListWidget*>("lbdetails");
    // The summary's detail list has a single row, which names the missing file.
    QCOMPARE(details->count(), 1);
    QVERIFY2(details->item(0)->text().contains("gone.png"), qPrintable(details->item(0)->text()));
}

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_MainWindow)
#include "tst_main_window.moc"
