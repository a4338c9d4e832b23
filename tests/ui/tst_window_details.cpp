// Details a newcomer meets: the font the font dialog opens on, pane sizes kept from an
// earlier start, folders dropped onto the window and the action list's captions.
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/action_summary.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/panels/panel_dialogs.h"
#include "ui/previews.h"

// Each test builds its own window when it needs one. cleanup deletes it, removes the settings file
// and fails the test if any unexpected error was reported while it ran.
class tst_WindowDetails : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fontDialogFamily_data();
    void fontDialogFamily();
    void fontDialogOpensOnTheRenderedFamily();
    void savedPaneSizesBelowTheirMinimumAreIgnored_data();
    void savedPaneSizesBelowTheirMinimumAreIgnored();
    void droppedFolderAddsThePicturesOfItsTree();
    void actionCaptionsShowTheMainValues_data();
    void actionCaptionsShowTheMainValues();
    void captionFollowsThePanel();
    void qtWordsAndHelpFollowTheLanguage();

private:
    void makeWindow();
    void writeSettings(const QByteArray& text);

    std::unique_ptr<QTemporaryDir> home_;
    MainWindow* window_ = nullptr;
    QStringList errors_;
};

void tst_WindowDetails::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    // Errors are recorded instead of shown in a box, so one that the window caught and reported
    // still fails the test in cleanup.
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

void tst_WindowDetails::cleanup() {
    delete window_;
    window_ = nullptr;
    // Removed, so the next test does not start from the settings this one wrote.
    QFile::remove(home_->filePath("settings.ini"));
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void tst_WindowDetails::makeWindow() {
    window_ = new MainWindow;
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
}

void tst_WindowDetails::writeSettings(const QByteArray& text) {
    QFile file(home_->filePath("settings.ini"));
    // A short write would leave a partial settings file, so the whole run stops.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) qFatal("cannot write settings");
}

void tst_WindowDetails::fontDialogFamily_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("qtFamilies");
    QTest::addColumn<QString>("rendered");
    QTest::addColumn<QString>("opensOn");
    const QStringList families{"DejaVu Sans", "Liberation Sans", "Liberation Serif"};
    // Each row gives a requested name, the families Qt lists and the family actually drawn.
    // "Arial" is not listed, so the dialog opens on the drawn family.
    QTest::newRow("alias") << "Arial" << families << "Liberation Sans" << "Liberation Sans";
    // A listed name is kept exactly as given, even in a different case.
    QTest::newRow("Qt has it") << "liberation serif" << families << "Liberation Serif" << "liberation serif";
    // A listed name is kept even when another family draws it.
    QTest::newRow("Qt has it, drawn in another") << "DejaVu Sans" << families << "Liberation Sans" << "DejaVu Sans";
    // With nothing drawn, the dialog falls back to the requested name.
    QTest::newRow("no font at all") << "Nothing" << families << "" << "Nothing";
}

void tst_WindowDetails::fontDialogFamily() {
    QFETCH(QString, name);
    QFETCH(QStringList, qtFamilies);
    QFETCH(QString, rendered);
    QFETCH(QString, opensOn);
    QCOMPARE(FontDialogFamily(name, qtFamilies, rendered), opensOn);
    // Only the size changed: the action keeps its own name; another family replaces it.
    QCOMPARE(ChosenFontFamily(name, opensOn, opensOn.toUpper()), name);
    QCOMPARE(ChosenFontFamily(name, opensOn, QStringLiteral("Other")), QStringLiteral("Other"));
}

void tst_WindowDetails::fontDialogOpensOnTheRenderedFamily() {
    // With fontconfig's aliases "Arial" is drawn in Liberation Sans (fonts-liberation2).
    const QString rendered = RendererFontFamily(QStringLiteral("Arial"));
    QCOMPARE(rendered, QStringLiteral("Liberation Sans"));
    const QString opensOn = FontDialogFamily(QStringLiteral("Arial"), QFontDatabase::families(), rendered);
    // The dialog may open on the alias itself or on the drawn family, but the next check requires
    // one that Qt lists.
    QVERIFY2(opensOn == QLatin1String("Arial") || opensOn == rendered, qPrintable(opensOn));
    QVERIFY(QFontDatabase::families().contains(opensOn, Qt::CaseInsensitive));
}

void tst_WindowDetails::savedPaneSizesBelowTheirMinimumAreIgnored_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<bool>("kept");
    QTest::newRow("one pixel") << 1 << false;
    // 99 sits just under the step-one preview minimum of 100, which the else branch checks. 180 is
    // above every minimum.
    QTest::newRow("just below") << 99 << false;
    QTest::newRow("sound") << 180 << true;
}

void tst_WindowDetails::savedPaneSizesBelowTheirMinimumAreIgnored() {
    QFETCH(int, saved);
    QFETCH(bool, kept);
    // One value fills all three sizes in both steps' sections.
    writeSettings(QStringLiteral("[pos_step1]\npreview_height=%1\nselfiles_width=%1\n[pos_step2]\npreview_height=%1\n")
                      .arg(saved)
                      .toLatin1());
    makeWindow();
    // Each step is shown, then given a short wait so its layout applies the sizes before they are
    // read.
    window_->onStepTwoChosen();
    QTest::qWait(20);
    const int step2 = window_->actionsPage()->previewHeight();
    window_->onStepOneChosen();
    QTest::qWait(20);
    const QList<int> step1{window_->filesPage()->previewHeight(), window_->filesPage()->browserWidth()};
    if (kept) {
        QCOMPARE(step2, saved);
        QCOMPARE(step1, QList<int>({saved, saved}));
    } else {
        // A rejected size is replaced by some other value. Only the minimums are checked: 100 for
        // preview heights and 120 for the browser width.
        QVERIFY2(step2 >= 100, qPrintable(QString::number(step2)));
        QVERIFY(step1[0] >= 100 && step1[1] >= 120);
    }
}

void tst_WindowDetails::droppedFolderAddsThePicturesOfItsTree() {
    QTemporaryDir dir;
    const QDir root(dir.path());
    // A hidden folder and an empty one sit beside the nested folders.
    for (const char* folder : {"tree/sub/deeper", "tree/.hidden", "tree/empty"}) QVERIFY(root.mkpath(folder));
    // Only the names decide what is added: every file holds the same text, which is not a picture.
    const QStringList files{"tree/b.png", "tree/A.JPG", "tree/notes.txt", "tree/noextension", "tree/sub/c.bmp",
                            "tree/sub/deeper/d.gif", "tree/.hidden/e.png", "loose.tga"};
    for (const QString& name : files) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not really a picture");
    }
    makeWindow();
    QMimeData data;
    // A folder and a loose file are dropped together.
    data.setUrls({QUrl::fromLocalFile(root.filePath("tree")), QUrl::fromLocalFile(root.filePath("loose.tga"))});
    // The enter event must be accepted, or a real drop would never reach the window.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &drop);
    QVERIFY(drop.isAccepted());
    window_->waitForPreviews();
    QStringList added;
    FileListView* list = window_->filesPage()->fileList();
    for (int i = 0; i < list->count(); ++i) added << QDir(dir.path()).relativeFilePath(list->fullPath(i));
    // The tree's own files come first, A.JPG before b.png, then sub and sub/deeper, then the loose
    // file. notes.txt, noextension and e.png in the hidden folder are left out.
    QCOMPARE(added, QStringList({"tree/A.JPG", "tree/b.png", "tree/sub/c.bmp", "tree/sub/deeper/d.gif", "loose.tga"}));
}

void tst_WindowDetails::actionCaptionsShowTheMainValues_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("values");
    // Matching values collapse to one: 50 % by 50 % reads "50 %".
    QTest::newRow("resize by half") << "resize;50;50;percents;percents;both" << "50 %";
    QTest::newRow("resize to pixels") << "resize;800;600;pixels;pixels;both" << "800 × 600 px";
    QTest::newRow("resize mixed") << "resize;50;600;percents;pixels;both" << "50 % × 600 px";
    QTest::newRow("resize width") << "resize;640;1;pixels;pixels;width" << "↔ 640 px";
    QTest::newRow("resize height") << "resize;1;30;pixels;percents;height" << "↕ 30 %";
    // Kind and mode names are case-sensitive: "Both" and "Rotate" give empty captions.
    QTest::newRow("resize unknown mode") << "resize;1;30;pixels;percents;Both" << "";
    QTest::newRow("rotate") << "rotate;90;0;" << "90°";
    QTest::newRow("rotate real") << "rotate;12.5;0;" << "12.5°";
    QTest::newRow("mirror both") << "mirror;-1;-1" << "↔ ↕";
    QTest::newRow("mirror none") << "mirror;0;0" << "";
    QTest::newRow("canvas") << "canvassize;300;200" << "300 × 200 px";
    QTest::newRow("crop edges") << "crop;edge;1;2;3;4;100;100" << "↑1 ↓2 ←3 →4";
    QTest::newRow("crop centre") << "crop;center;1;2;3;4;640;480" << "640 × 480 px";
    QTest::newRow("contrast") << "contrast;20" << "+20";
    QTest::newRow("brightness") << "brightness;-15" << "-15";
    // The blur is stored in tenths: 27 reads as 2.7 px.
    QTest::newRow("blur") << "blur;27" << "2.7 px";
    // Only the file name of the picture's path appears.
    QTest::newRow("picture watermark") << "picturewatermark;4;5;5;pixels;pixels;50;0;-1;/a/logo.png;16777215"
                                       << "logo.png";
    QTest::newRow("text watermark")
        << "textwatermark;4;5;5;pixels;pixels;50;0;-1;16777215;-16777208;Arial;12;;Hello;World" << "“Hello”";
    // A field that does not parse as a number gives no caption at all.
    QTest::newRow("field that does not read") << "rotate;abc;0;" << "";
    QTest::newRow("unknown kind") << "Rotate;90;0" << "";
}

void tst_WindowDetails::actionCaptionsShowTheMainValues() {
    QFETCH(QString, action);
    QFETCH(QString, values);
    QCOMPARE(ActionMainValues(action.toStdString()), values);
}

void tst_WindowDetails::captionFollowsThePanel() {
    makeWindow();
    // A new resize action starts at 100 × 100 px. Typing in the width field rewrites its caption
    // with no wait in between.
    window_->onAddResizeChosen();
    auto* list = window_->findChild<QListWidget*>("lbactions");
    QCOMPARE(list->item(0)->text(), QStringLiteral("Resize 100 × 100 px"));
    auto* width = window_->actionsPage()->actionSettingsFrame()->findChild<QLineEdit*>("sewidth");
    width->selectAll();
    QTest::keyClicks(width, "640");
    QCOMPARE(list->item(0)->text(), QStringLiteral("Resize 640 × 100 px"));
}

void tst_WindowDetails::qtWordsAndHelpFollowTheLanguage() {
    // Qt's own words cannot change language without Qt's German catalogue, so the test is skipped.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm")))
        QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    QVERIFY(QDir(home_->path()).mkpath(QStringLiteral("lib")));
    // QFile::copy does not overwrite, so any earlier copy is removed first.
    QFile::remove(home_->filePath("lib/de.lng"));
    QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/de.lng"), home_->filePath("lib/de.lng")));
    // Empty pages are enough, as HelpFileUrl only checks that the file exists.
    for (const char* page : {"help.html", "help_de.html"}) {
        QFile file(home_->filePath(QLatin1String(page)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    makeWindow();
    // Evaluated on each call, so it always gives Qt's current translation of the key name.
    const auto del = [] { return QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText); };
    QCOMPARE(del(), QStringLiteral("Del"));
    QVERIFY(HelpFileUrl().toLocalFile().endsWith(QLatin1String("/help.html")));
    // 1031 is the language whose texts the next checks expect in German.
    LanguageController::instance().setCurrent(1031);
    QCOMPARE(del(), QStringLiteral("Entf"));
    QCOMPARE(FilterDescription(0), QStringLiteral("Alle unterstützten Bilddateien"));
    // The filter box picks up the new text without being rebuilt by the test.
    QCOMPARE(window_->findChild<QComboBox*>("filtercb")->itemText(0), FilterDescription(0));
    QVERIFY(HelpFileUrl().toLocalFile().endsWith(QLatin1String("/help_de.html")));
    LanguageController::instance().setCurrent(1033);
    QCOMPARE(del(), QStringLiteral("Del"));
    QCOMPARE(FilterDescription(0), QStringLiteral("All supported image files"));
}

QTEST_MAIN(tst_WindowDetails)
#include "tst_window_details.moc"
