// The window driven from the keyboard: Tab reads every step in screen order, Del removes
// what the step lists, Enter adds a picture from the folder browser, Ctrl+Q quits and
// every mnemonic of the window is unique.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"

class tst_Keyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void tabReadsEachStepInScreenOrder_data();
    void tabReadsEachStepInScreenOrder();
    void deleteRemovesTheSelectedActionOnStepTwo();
    void enterAndDoubleClickAddAPictureFromTheBrowser();
    void controlQQuits();
    void mnemonicsAreUnique();

private:
    void makeWindow();
    // The object names Tab visits from `first` until it comes back to a wizard button.
    QStringList tabWalk(QWidget* first);

    // Kept in a unique_ptr for the whole run because the temporary folder is removed when its
    // object is destroyed, and every test's window uses it as home.
    std::unique_ptr<QTemporaryDir> home_;
    MainWindow* window_ = nullptr;
    QStringList errors_;
};

// Prepares a private home folder with a lib subfolder holding copies of the German and French
// language files. The window is later created with that folder as home, and the mnemonic test
// relies on it.
void tst_Keyboard::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    // The variable must be set before any MainWindow is created.
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("lib")));
    for (const char* name : {"de.lng", "fr.lng"})
        QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/") + QLatin1String(name),
                            home_->filePath(QStringLiteral("lib/")) + QLatin1String(name)));
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

// Deletes the window after each test and fails if anything was reported; the message lists all
// reported errors.
void tst_Keyboard::cleanup() {
    delete window_;
    window_ = nullptr;
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// Creates and activates the main window. The folder chooser is replaced by one that returns an
// empty string, so no real dialog can open and block a test.
void tst_Keyboard::makeWindow() {
    window_ = new MainWindow;
    window_->dialogs().browseForFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
    window_->show();
    // Focus and keyboard shortcuts only reach the active window, so the test waits until it really
    // is active.
    QApplication::setActiveWindow(window_);
    if (!QTest::qWaitForWindowActive(window_)) qFatal("window not active");
}

// Starts from `first` and presses Tab on each focused widget. It records the object name, or the
// class name if the widget has none. It stops at Back, Next or Finish, when nothing has focus, or
// after 60 widgets, so a Tab cycle that never reaches a wizard button still ends.
QStringList tst_Keyboard::tabWalk(QWidget* first) {
    // TabFocusReason makes the start look like it was reached by Tab. Widgets that select their
    // text or act on that reason behave as they do when the user tabs.
    first->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < 60; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        const QString name = focus->objectName();
        // Unnamed widgets are listed by class so the failure message still shows where the order
        // went wrong.
        visited << (name.isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : name);
        if (name == QLatin1String("BackButton") || name == QLatin1String("NextButton") ||
            name == QLatin1String("FinishButton"))
            break;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return visited;
}

void tst_Keyboard::tabReadsEachStepInScreenOrder_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("format");  // step 3's output format, whose options show; "Metadata": that tab
    QTest::addColumn<QStringList>("order");
    // Left to right, then top to bottom within each box; boxes in the order the eye meets them.
    QTest::newRow("step 1") << 0 << QString()
                            << QStringList{"shellcb", "SpeedButton7", "shelllv", "filtercb", "SpeedButton9",
                                           "SpeedButton10", "SpeedButton12", "SpeedButton11", "SpeedButton13",
                                           "lb1files", "NextButton"};
    // Shared by the step 2 rows, which add the options of the action shown after it.
    const QStringList actionList{"btnaddaction", "Button2", "Button4", "Button5", "btnopenactions", "btnsaveactions",
                                 "lbactions", "SpeedButton1", "SpeedButton3", "SpeedButton2", "cbimmpreview"};
    QTest::newRow("step 2, resize") << 1 << QStringLiteral("resize")
                                    << actionList + QStringList{"sewidth", "lbwt", "seheight", "lbht", "lbuse",
                                                                "BackButton"};
    // The folder boxes take part: "Following folder" and the backups are chosen.
    const QStringList top{"cb3followingfolder", "tx3folder", "btn3browse", "lb3format", "Button6",
                          "qt_tabwidget_tabbar"};
    // Entries after the tab bar come from the format's options; these fields come after them and
    // end at Back.
    const QStringList bottom{"cbmodifyfilename", "tx3filename",    "btnaddpm",     "tx3counter",
                             "cb3replace",       "cbkeepdatetime", "cb3deletefiles", "chkKeepGoing",
                             "cb3backup",        "tx3backup",      "btn3backup",   "BackButton"};
    QTest::newRow("step 3, PNG") << 2 << QStringLiteral("PNG")
                                 << top + QStringList{"sepngcompressionlevel", "cbinterlacedpng"} + bottom;
    QTest::newRow("step 3, JPG") << 2 << QStringLiteral("JPG")
                                 << top + QStringList{"tbjpegquality", "sejpegquality", "cbprogressivejpeg"} + bottom;
    QTest::newRow("step 3, metadata") << 2 << QStringLiteral("Metadata")
                                      << top + QStringList{"chkAutoRotate", "cbKeepMetadata", "cbColorProfile"} + bottom;
}

void tst_Keyboard::tabReadsEachStepInScreenOrder() {
    QFETCH(int, step);
    QFETCH(QString, format);
    QFETCH(QStringList, order);
    makeWindow();
    // Step index 1 is the second wizard step. A resize action is added so its panel is the one
    // shown.
    if (step == 1) {
        window_->onStepTwoChosen();
        window_->onAddResizeChosen();
    } else if (step == 2) {
        window_->onStepThreeChosen();
        // For the metadata row, the second tab of the options is shown instead of choosing a
        // format.
        if (format == QLatin1String("Metadata"))
            window_->findChild<QTabWidget*>("tab3options")->setCurrentIndex(1);
        else
            window_->findChild<QComboBox*>("lb3format")->setCurrentText(format);
        // Each box is clicked once. The test relies on this leaving "Following folder" and the
        // backups chosen so their fields can take focus.
        for (const char* name : {"cb3followingfolder", "cb3backup"})
            window_->findChild<QAbstractButton*>(name)->click();
    }
    QWidget* first = window_->findChild<QWidget*>(order.first());
    const QStringList visited = tabWalk(first);
    // On failure the message lists the names actually visited in order.
    QVERIFY2(visited == order, qPrintable(visited.join(QLatin1Char(' '))));
}

// Adds rotate, then blur, and presses Delete in the action list. Only the rotate entry is left, so
// the deleted one is the entry selected after the last addition.
void tst_Keyboard::deleteRemovesTheSelectedActionOnStepTwo() {
    makeWindow();
    window_->onAddRotateChosen();
    window_->onAddBlurChosen();
    auto* list = window_->findChild<QListWidget*>("lbactions");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(window_->actionsPage()->actionList().size(), std::size_t(1));
    // Entries in the action list begin with the action's kind followed by ';'.
    QVERIFY(window_->actionsPage()->actionList().at(0).starts_with("rotate;"));
    // On step 1 the same key removes the selected file, never an action.
    window_->onStepOneChosen();
    // The same key in the file list of step 1 leaves the one remaining action in place.
    QTest::keyClick(window_->findChild<QWidget*>("lb1files"), Qt::Key_Delete);
    QCOMPARE(window_->actionsPage()->actionList().size(), std::size_t(1));
}

// Builds a folder with one subfolder and two pictures. Enter on the first picture and a double
// click on the second each add one file to the list, in that order. Enter on the folder only opens
// it.
void tst_Keyboard::enterAndDoubleClickAddAPictureFromTheBrowser() {
    QTemporaryDir dir;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir.filePath("a.png")) && picture.save(dir.filePath("b.png")));
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    makeWindow();
    ShellBrowser* browser = window_->filesPage()->shellBrowser();
    browser->setFolder(dir.path());
    QListWidget* contents = browser->contentsList();
    // The subfolder is listed first, so rows 1 and 2 are the pictures.
    QCOMPARE(contents->count(), 3);  // sub, a.png, b.png
    contents->setFocus();
    contents->setCurrentRow(1);
    QTest::keyClick(contents, Qt::Key_Return);
    contents->setCurrentRow(2);
    const QRect b = contents->visualItemRect(contents->item(2));
    // The single click before the double click makes the item current under the mouse, as a real
    // user's clicks would.
    QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, b.center());
    QTest::mouseDClick(contents->viewport(), Qt::LeftButton, {}, b.center());
    FileListView* files = window_->filesPage()->fileList();
    QCOMPARE(files->count(), 2);
    QCOMPARE(files->fullPath(0), dir.filePath("a.png"));
    QCOMPARE(files->fullPath(1), dir.filePath("b.png"));
    // Enter on a folder still opens it and adds nothing.
    contents->setCurrentRow(0);
    QTest::keyClick(contents, Qt::Key_Return);
    QCOMPARE(browser->folder(), dir.filePath("sub"));
    QCOMPARE(files->count(), 2);
}

void tst_Keyboard::controlQQuits() {
    makeWindow();
    QTest::keySequence(window_, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QTRY_VERIFY keeps checking for a while, because closing may not happen within the key press
    // itself.
    QTRY_VERIFY(!window_->isVisible());
}

void tst_Keyboard::mnemonicsAreUnique() {
    // Alt+letter must reach one command: the menu titles and the wizard buttons share them.
    makeWindow();
    // Runs the check for English, German and French in turn. letters is started anew for each
    // language, so a letter only has to be unique within one language.
    for (int language : {1033, 1031, 1036}) {
        LanguageController::instance().setCurrent(language);
        QStringList letters;
        QStringList captions;
        for (QAction* menu : window_->menuBar()->actions()) captions << menu->text();
        for (const char* name : {"BackButton", "NextButton", "FinishButton", "CancelButton"})
            captions << window_->findChild<QPushButton*>(name)->text();
        for (const QString& caption : captions) {
            const qsizetype amp = caption.indexOf(QLatin1Char('&'));
            // Captions without '&', or with '&' as their last character, have no mnemonic and are
            // skipped.
            if (amp < 0 || amp + 1 >= caption.size()) continue;
            const QString letter = caption.mid(amp + 1, 1).toLower();
            // The failure message names the language id and the caption whose letter was already
            // taken.
            QVERIFY2(!letters.contains(letter), qPrintable(QString::number(language) + QLatin1Char(' ') + caption));
            letters << letter;
        }
    }
    // Back in English, the Finish button must get its English caption and mnemonic again.
    LanguageController::instance().setCurrent(1033);
    QCOMPARE(window_->findChild<QPushButton*>("FinishButton")->text(), QStringLiteral("S&tart >>"));
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
