// The language files shipped in lib/: every text a window or panel shows in English has
// its translation, and every message constant too. With PICTORIX_DUMP_TEXTS set, the
// missing texts are printed as "[section] key=English text".
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "actions/action_kinds.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/additional_options_dialog.h"
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/panels/action_panels.h"
#include "ui/panels/no_action_panel.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"

namespace {

using Keys = std::map<QString, std::set<QString>>;  // lower-cased section -> keys

// Reads an ini-style file into lower-cased section names mapped to their keys. A key is the
// trimmed text before the first '=', and lines starting with ';' are skipped. Keys before any
// section header go under the empty section. A file that cannot be opened gives an empty map,
// which then fails the [Language] check.
Keys ReadKeys(const QString& path) {
    Keys keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return keys;
    QString section;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Drops the first and last character, so a header such as "[Constants]" gives
            // "constants".
            section = line.mid(1, line.size() - 2).toLower();
        } else if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0 && !line.startsWith(QLatin1Char(';'))) {
            keys[section].insert(line.left(eq).trimmed());
        }
    }
    return keys;
}

}  // namespace

class tst_LanguageFiles : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a shipped language file with the id it must declare.
    void everyTextIsTranslated_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("id");
        QTest::newRow("German") << QStringLiteral(PICTORIX_LIB_DIR "/de.lng") << 1031;
        QTest::newRow("French") << QStringLiteral(PICTORIX_LIB_DIR "/fr.lng") << 1036;
    }

    void everyTextIsTranslated() {
        QFETCH(QString, file);
        QFETCH(int, id);
        const Keys keys = ReadKeys(file);
        QVERIFY2(keys.count(QStringLiteral("language")), qPrintable(file));

        QTemporaryDir home;  // no settings file, no language files: the window as designed
        qputenv("PICTORIX_HOME", home.path().toLocal8Bit());
        LanguageController& lc = LanguageController::instance();
        // The main window lives on the stack. The other windows and the panels are owned by the
        // vectors, so all are destroyed at the end of the test.
        MainWindow form;
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.emplace_back(new AdditionalOptionsDialog(std::string(), {}));
        windows.emplace_back(new AboutDialog);
        windows.emplace_back(new ProgressWindow);
        windows.emplace_back(new RunSummaryDialog(pictorix::BatchResult{}, QStringLiteral("/tmp")));
        windows.emplace_back(new FullScreenViewer);
        std::vector<QWidget*> all = {&form};
        for (auto& w : windows) all.push_back(w.get());
        std::vector<std::unique_ptr<ActionPanel>> panels;
        panels.emplace_back(new NoActionPanel(*form.actionsPage()));
        // One panel is made for every action kind plus the empty one. Attaching them here gives
        // sectionOf() and builtInTexts() a section and the English texts for each panel.
        for (const auto& info : pictorix::ActionKinds()) panels.emplace_back(CreateActionPanel(info.kind, *form.actionsPage()));
        for (auto& p : panels) {
            lc.attach(p.get(), p->languageSection(), PanelIgnoredTexts());
            all.push_back(p.get());
        }

        QStringList missing;
        for (QWidget* w : all) {
            const QString section = lc.sectionOf(w);
            QVERIFY(!section.isEmpty());
            // Sections are matched regardless of case, but keys are matched exactly as the file
            // spells them.
            const auto found = keys.find(section.toLower());
            // A missing entry is reported as "[section] key=English text", the line a translator
            // would add.
            for (const auto& [key, text] : lc.builtInTexts(w))
                if (found == keys.end() || !found->second.count(key))
                    missing << QStringLiteral("[%1] %2=%3").arg(section, key, text);
        }
        const char* constants[] = {"sactions_rotate", "sactions_mirror", "sactions_resize", "sactions_canvassize",
                                   "sactions_crop", "sactions_contrast", "sactions_brightness", "sactions_blur",
                                   "sactions_picturewm", "sactions_textwm", "smainoutputdir", "smainbackupdir",
                                   "smainpleaseselectfiles", "smainfileexists", "smainpercentdone", "smainjustdone",
                                   "smain_sample"};
        for (const char* c : constants) {
            const auto found = keys.find(QStringLiteral("constants"));
            // English is current at this point, so Constant() supplies the English text for the
            // report.
            if (found == keys.end() || !found->second.count(QString::fromLatin1(c)))
                missing << QStringLiteral("[Constants] %1=%2").arg(QString::fromLatin1(c), Constant(c));
        }
        // Every text a window shows must be reachable by name.
        for (QWidget* w : all)
            for (QWidget* child : w->findChildren<QWidget*>()) {
                QString text;
                // These casts are checked in turn, and a later match replaces the text found
                // earlier.
                if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
                if (auto* button = qobject_cast<QAbstractButton*>(child)) text = button->text();
                if (auto* box = qobject_cast<QGroupBox*>(child)) text = box->title();
                // A widget without an object name cannot be addressed by a key. Such a widget
                // showing any Latin letter is reported as untranslatable.
                if (child->objectName().isEmpty() && text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
                    missing << QStringLiteral("[%1] (unnamed %2)=%3")
                                   .arg(lc.sectionOf(w), QString::fromLatin1(child->metaObject()->className()), text);
            }
        // Repeated lines are printed and counted only once.
        missing.removeDuplicates();
        if (qEnvironmentVariableIsSet("PICTORIX_DUMP_TEXTS"))
            for (const QString& m : missing) std::printf("%s\n", qPrintable(m));
        QVERIFY2(missing.isEmpty(), qPrintable(QString::number(missing.size()) + QStringLiteral(" missing, first: ") +
                                               (missing.isEmpty() ? QString() : missing.first())));

        // The file really is the language it says, and switching to it changes the window.
        lc.scan(QStringLiteral(PICTORIX_LIB_DIR));
        const QString english = form.findChild<QPushButton*>(QStringLiteral("Button6"))->text();
        lc.setCurrent(id);
        QCOMPARE(lc.current(), id);
        QVERIFY(form.findChild<QPushButton*>(QStringLiteral("Button6"))->text() != english);
        // The constants switch along with the window texts.
        QVERIFY(Constant("sactions_rotate") != QStringLiteral("Rotate"));
        lc.setCurrent(1033);
        QCOMPARE(form.findChild<QPushButton*>(QStringLiteral("Button6"))->text(), english);
        // Leaves the shared controller as the next test expects it.
        lc.reset();
    }

    // The language menu of the main window, captions made in a language, and the
    // language kept for the next start.
    void mainWindowLanguageMenu() {
        // Creates a home folder whose lib holds the German and French files. The menu can then
        // offer three languages, and the choice is stored under this home.
        QTemporaryDir home;
        QDir().mkpath(home.filePath("lib"));
        for (const char* name : {"de.lng", "fr.lng"})
            QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/") + QString::fromLatin1(name),
                                home.filePath(QStringLiteral("lib/") + QString::fromLatin1(name))));
        qputenv("PICTORIX_HOME", home.path().toLocal8Bit());
        LanguageController::instance().reset();
        {
            MainWindow form;
            QMenu* menu = form.findChild<QMenu*>(QStringLiteral("lngmenu"));
            QVERIFY(menu);
            QStringList captions;
            for (QAction* a : menu->actions()) captions << a->text();
            // The menu lists the built-in English first, then the scanned languages; English
            // starts checked.
            QCOMPARE(captions, (QStringList{"English", "German", "French"}));
            QVERIFY(menu->actions()[0]->isChecked());

            form.onLanguageChosen(menu->actions()[1]);
            QCOMPARE(LanguageController::instance().current(), 1031);
            // Only one language entry is checked at a time.
            QVERIFY(menu->actions()[1]->isChecked() && !menu->actions()[0]->isChecked());
            QCOMPARE(form.menuBar()->actions()[0]->text(), QStringLiteral("&Datei"));
            form.onAddRotateChosen();
            auto* list = form.findChild<QListWidget*>(QStringLiteral("lbactions"));
            QCOMPARE(list->item(0)->text(), QStringLiteral("Drehen 0°"));
            QVERIFY(form.findChild<QLabel*>(QStringLiteral("Label48"))->text().startsWith(QStringLiteral("Beispiel: ")));

            form.onLanguageChosen(menu->actions()[0]);
            form.onAddRotateChosen();
            // Every caption follows the language, whichever it was made in.
            QCOMPARE(list->item(0)->text(), QStringLiteral("Rotate 0°"));
            QCOMPARE(list->item(1)->text(), QStringLiteral("Rotate 0°"));
            // French is chosen last, and closing the window keeps it for the next start.
            form.onLanguageChosen(menu->actions()[2]);
            form.close();
        }
        // Resetting the controller clears the current language, so the 1036 read by the next
        // window can only come from what was stored in the home folder.
        LanguageController::instance().reset();
        MainWindow again;
        QCOMPARE(LanguageController::instance().current(), 1036);
        QVERIFY(again.findChild<QMenu*>(QStringLiteral("lngmenu"))->actions()[2]->isChecked());
        QCOMPARE(again.menuBar()->actions()[0]->text(), QStringLiteral("&Fichier"));
        LanguageController::instance().reset();
    }
};

QTEST_MAIN(tst_LanguageFiles)
#include "tst_language_files.moc"
