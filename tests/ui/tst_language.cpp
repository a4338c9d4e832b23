// Languages, the additional options dialog and the About window.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/error.h"
#include "engine/ini_file.h"
#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/additional_options_dialog.h"
#include "ui/language.h"
#include "ui/placeholder_menu.h"

namespace {

// Inside a helper returning void, a failed QVERIFY records the failure and returns from the helper
// only, so the calling test goes on running.
void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Finds a named child of the given type. If none is found it aborts the whole run, so the tests
// never dereference a null result.
template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

}  // namespace

class tst_Language : public QObject {
    Q_OBJECT

private slots:
    // The controller is a single shared instance. Resetting it before and after each test means
    // every test starts with only the built-in English and no scanned files.
    void init() { LanguageController::instance().reset(); }
    void cleanup() { LanguageController::instance().reset(); }

    // Nine files are written but only five languages are offered. readme.txt lacks the .lng
    // extension, d_none has no id, e_zero has id 0, and h_german_again repeats 1031. English
    // (1033) comes first even though its file sorts third; the others follow in file-name order.
    void scanOffersValidFilesInOrder() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("a_german.lng"), "[Language]\nid=1031\n");
        WriteFile(dir.filePath("b_french.lng"), "[Language]\nid=1036\n");
        WriteFile(dir.filePath("c_english.lng"), "[Language]\nid=1033\n");
        WriteFile(dir.filePath("d_none.lng"), "[Language]\nname=x\n");
        WriteFile(dir.filePath("e_zero.lng"), "[Language]\nid=0\n");
        WriteFile(dir.filePath("f_br.lng"), "[Language]\nid=1046\n");
        WriteFile(dir.filePath("g_pt.lng"), "[Language]\nid=2070\n");
        WriteFile(dir.filePath("h_german_again.lng"), "[Language]\nid=1031\n");
        WriteFile(dir.filePath("readme.txt"), "[Language]\nid=1040\n");
        LanguageController& lc = LanguageController::instance();
        lc.scan(dir.path());
        QCOMPARE(lc.count(), 5);
        const int ids[] = {1033, 1031, 1036, 1046, 2070};
        // Ids 1046 and 2070 both give names that start with "Portuguese"; they differ only after
        // the first word.
        const char* first[] = {"English", "German", "French", "Portuguese", "Portuguese"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(lc.id(i), ids[i]);
            QCOMPARE(lc.displayName(i).section(QLatin1Char(' '), 0, 0), QString::fromLatin1(first[i]));
        }
        QCOMPARE(lc.displayName(0), QStringLiteral("English (United States)"));
        QCOMPARE(lc.current(), 1033);
        // 1040 was only in readme.txt, which was not scanned. Choosing an id with no scanned file
        // keeps the current language at 1033.
        lc.setCurrent(1040);  // no file: the built-in language
        QCOMPARE(lc.current(), 1033);
    }

    // Keys in a window's section have the form object.property, and the window's own title uses
    // the section name as object name. The [Constants] section translates the message constants.
    // The French file has fewer keys than the German one.
    void translatesWindowsAndGivesBuiltInTextsBack() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("de.lng"),
                  "[Language]\nid=1031\n[TTest]\nLabel1.text=Breite:\nedit.text=nie\nlist.items=Pixel|Prozent\n"
                  "page.tabText=Seite\nfixed.text=nicht\nTTest.windowTitle=Fenster\n"
                  "[Constants]\nsactions_rotate=Drehen\nSMAINJUSTDONE=Fertig\n");
        WriteFile(dir.filePath("fr.lng"), "[Language]\nid=1036\n[TTest]\nLabel1.text=Largeur :\n"
                                          "[Constants]\nsactions_rotate=Rotation\n");
        LanguageController& lc = LanguageController::instance();
        lc.scan(dir.path());

        QWidget window;
        window.setObjectName("TTest");
        window.setWindowTitle("Window");
        auto* label = new QLabel("Width:", &window);
        label->setObjectName("Label1");
        auto* edit = new QLineEdit("typed", &window);
        edit->setObjectName("edit");
        auto* list = new QComboBox(&window);
        list->setObjectName("list");
        list->addItems({"pixels", "percent"});
        auto* fixed = new QLabel("45", &window);
        fixed->setObjectName("fixed");
        auto* tabs = new QTabWidget(&window);
        auto* page = new QWidget;
        page->setObjectName("page");
        tabs->addTab(page, "Page");
        int changed = 0;
        // Attaches the window under section "TTest". Objects matching "fixed.*" are never
        // translated, and the callback counts language changes.
        lc.attach(&window, "TTest", {"fixed.*"}, [&] { ++changed; });
        QCOMPARE(changed, 0);  // English is current: nothing to do

        lc.setCurrent(1031);
        QCOMPARE(changed, 1);
        QCOMPARE(label->text(), QStringLiteral("Breite:"));
        QCOMPARE(edit->text(), QStringLiteral("typed"));  // input fields keep what the user typed
        QCOMPARE(fixed->text(), QStringLiteral("45"));     // on the ignore list
        // List items are translated as one '|'-separated value, one part per item.
        QCOMPARE(list->itemText(1), QStringLiteral("Prozent"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Seite"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Fenster"));
        // Constant names are looked up regardless of case.
        QCOMPARE(Constant("SACTIONS_ROTATE"), QStringLiteral("Drehen"));
        QCOMPARE(Constant("smainjustdone"), QStringLiteral("Fertig"));

        // French lacks a text: it stays as it was, the German one.
        lc.setCurrent(1036);
        QCOMPARE(label->text(), QStringLiteral("Largeur :"));
        QCOMPARE(list->itemText(1), QStringLiteral("Prozent"));
        QCOMPARE(Constant("sactions_rotate"), QStringLiteral("Rotation"));
        QCOMPARE(Constant("smainjustdone"), QStringLiteral("Fertig"));

        lc.setCurrent(1033);
        // One change each for German, French and English, giving 3. Switching back to English
        // restores the texts the widgets had when they were attached.
        QCOMPARE(changed, 3);
        QCOMPARE(label->text(), QStringLiteral("Width:"));
        QCOMPARE(list->itemText(1), QStringLiteral("percent"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Page"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Window"));
        QCOMPARE(Constant("sactions_rotate"), QStringLiteral("Rotate"));
        QCOMPARE(Constant("smainjustdone"), QStringLiteral("Done"));

        lc.setCurrent(1033);  // the same language again changes nothing
        QCOMPARE(changed, 3);

        // A window made while a language is current is translated when attached.
        lc.setCurrent(1031);
        QWidget later;
        auto* laterLabel = new QLabel("Width:", &later);
        laterLabel->setObjectName("Label1");
        lc.attach(&later, "TTest");
        QCOMPARE(laterLabel->text(), QStringLiteral("Breite:"));
    }

    // Every constant the program asks for has a non-empty built-in English text.
    void constantsTable() {
        const char* names[] = {"sactions_rotate", "sactions_mirror", "sactions_resize", "sactions_canvassize",
                               "sactions_crop", "sactions_contrast", "sactions_brightness", "sactions_blur",
                               "sactions_picturewm", "sactions_textwm", "smainoutputdir", "smainbackupdir",
                               "smainpleaseselectfiles", "smainfileexists", "smainpercentdone", "smainjustdone",
                               "smain_sample"};
        for (const char* n : names) QVERIFY(!Constant(n).isEmpty());
        QCOMPARE(Constant("smainpercentdone"), QStringLiteral("% Done"));
        bool threw = false;
        try {
            // An unknown name throws pictorix::Error instead of returning an empty text.
            Constant("sactions_sharpen");
        } catch (const pictorix::Error&) {
            threw = true;
        }
        QVERIFY(threw);
    }

    // Inserts at the caret and replaces any selection, then leaves the caret right after the
    // inserted text.
    void placeholderInsertsAtTheCaret() {
        QLineEdit edit("ab_cd");
        // Selects the "_" at position 2, which the placeholder replaces. The caret then ends at 2
        // + 6 = 8.
        edit.setSelection(2, 1);
        InsertPlaceholder(&edit, "<%ext>");
        QCOMPARE(edit.text(), QStringLiteral("ab<%ext>cd"));
        QCOMPARE(edit.cursorPosition(), 8);
        edit.setCursorPosition(0);
        InsertPlaceholder(&edit, "#");
        QCOMPARE(edit.text(), QStringLiteral("#ab<%ext>cd"));
        QCOMPARE(edit.cursorPosition(), 1);
    }

    // Builds the dialog over a settings file that does not exist yet. The folder chooser is
    // replaced by one that records its title and start folder and returns "/media/Thumbs".
    void additionalOptionsOkAndCancel() {
        QTemporaryDir dir;
        const std::string settings = dir.filePath("settings.ini").toStdString();
        QString browsed;
        QString startedOn;
        AdditionalOptionsDialog dialog(settings, [&](QWidget*, const QString& title, const QString& start) {
            browsed = title;
            startedOn = start;
            return QStringLiteral("/media/Thumbs");
        });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Additional options"));
        QCOMPARE(dialog.size(), QSize(384, 364));
        QVERIFY(!dialog.isModal());
        QVERIFY(Child<QRadioButton>(&dialog, "cborig")->isChecked());

        // Thumbnail controls follow the check box.
        auto* thumb = Child<QCheckBox>(&dialog, "cbcreatethumb");
        QVERIFY(!thumb->isChecked());
        // lbuse is checked only while thumbnails are off. The list checked after the click adds
        // btnaddpm and SpeedButton1 instead.
        for (const char* name : {"sewidth", "lbwt", "txfolder", "txfilename", "lbuse"})
            QVERIFY(!Child<QWidget>(&dialog, name)->isEnabled());
        thumb->click();
        for (const char* name : {"sewidth", "lbwt", "txfolder", "txfilename", "btnaddpm", "SpeedButton1"})
            QVERIFY(Child<QWidget>(&dialog, name)->isEnabled());

        auto* width = Child<QLineEdit>(&dialog, "sewidth");
        width->clear();
        // Only digits are taken: "1a2-b5" becomes "125".
        QTest::keyClicks(width, "1a2-b5");
        QCOMPARE(width->text(), QStringLiteral("125"));

        // The chooser opens on the folder the box holds.
        const QString before = Child<QLineEdit>(&dialog, "txfolder")->text();
        Child<QToolButton>(&dialog, "SpeedButton1")->click();
        QCOMPARE(browsed, QStringLiteral("Please select directory"));
        QCOMPARE(startedOn, before);
        // The chosen folder is stored with a trailing '/' added.
        QCOMPARE(Child<QLineEdit>(&dialog, "txfolder")->text(), QStringLiteral("/media/Thumbs/"));

        // Cancel writes nothing but keeps the choice in the dialog.
        Child<QRadioButton>(&dialog, "cb8")->click();
        Child<QPushButton>(&dialog, "Button2")->click();
        QVERIFY(!QFile::exists(QString::fromStdString(settings)));
        QVERIFY(Child<QRadioButton>(&dialog, "cb8")->isChecked());

        // Button1 confirms and writes every setting. The height and filename were never touched,
        // so their defaults, 100 and "thumb_<%filename>", are written. wt, ht and use are written
        // as 0.
        Child<QPushButton>(&dialog, "Button1")->click();
        const pictorix::IniFile ini = pictorix::IniFile::Load(settings);
        QCOMPARE(ini.getInt("colordepth", "value", -1), 8);
        QCOMPARE(ini.getBool("thumb", "enable", false), true);
        QCOMPARE(ini.getInt("thumb", "width", -1), 125);
        QCOMPARE(ini.getInt("thumb", "height", -1), 100);
        QCOMPARE(ini.getString("thumb", "folder", ""), std::string("/media/Thumbs/"));
        QCOMPARE(ini.getString("thumb", "filename", ""), std::string("thumb_<%filename>"));
        for (const char* key : {"wt", "ht", "use"}) QCOMPARE(ini.getInt("thumb", key, -1), 0);

        // A new dialog reads what was written; a depth the dialog does not offer
        // leaves its buttons as they are.
        AdditionalOptionsDialog again(settings, {});
        QVERIFY(Child<QRadioButton>(&again, "cb8")->isChecked());
        QVERIFY(Child<QLineEdit>(&again, "sewidth")->isEnabled());
        pictorix::IniFile odd = ini;
        // 12 matches none of the depth buttons, so the default cborig stays checked.
        odd.setInt("colordepth", "value", 12);
        odd.save(settings);
        AdditionalOptionsDialog third(settings, {});
        QVERIFY(Child<QRadioButton>(&third, "cborig")->isChecked());
    }

    void okThatCannotWriteKeepsTheDialogOpen() {
        QTemporaryDir dir;
        // The "missing" subfolder is never created, so saving the settings fails.
        const std::string settings = dir.filePath("missing/settings.ini").toStdString();
        QString reported;
        SetErrorReporter([&](const QString& text) { reported = text; });
        AdditionalOptionsDialog dialog(settings, {});
        dialog.show();
        Child<QPushButton>(&dialog, "Button1")->click();
        // The reporter is reset before the lambda's captured `reported` goes out of scope, so
        // later errors cannot write into a dead variable.
        SetErrorReporter({});
        QVERIFY(reported.startsWith(QStringLiteral("Unable to write to ")));
        QVERIFY(dialog.isVisible());
    }

    // Captures every URL the help commands and the About window ask to open. The order is help
    // topics, web site, support mail, and then the About window's web site link; each link carries
    // its origin and the current language id.
    void helpCommandsAndAbout() {
        QList<QUrl> opened;
        SetUrlOpener([&](const QUrl& url) { opened << url; });
        OpenHelpTopics();
        OpenWebSite();
        WriteToSupport();
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Pictorix"));
        QVERIFY(about.isModal());
        QCOMPARE(Child<QLabel>(&about, "Label3")->text(), QStringLiteral("Build number: 1.8.25 (Compiled March 1, 2006)"));
        about.onWebSiteClicked();
        // Reset before `opened` goes out of scope, for the same reason as the error reporter
        // above.
        SetUrlOpener({});
        QCOMPARE(opened.size(), 4);
        QVERIFY(opened[0].isLocalFile());
        QVERIFY(opened[0].toLocalFile().endsWith(QStringLiteral("/help.html")));
        QCOMPARE(opened[1].query(), QStringLiteral("from=menuwebsite&lang=1033"));
        QCOMPARE(opened[2].scheme(), QStringLiteral("mailto"));
        QCOMPARE(opened[3].query(), QStringLiteral("from=about&lang=1033"));
    }
};

QTEST_MAIN(tst_Language)
#include "tst_language.moc"
