// Presets through the Presets menu, and the help window of the Help menu.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "engine/ini_file.h"
#include "engine/presets.h"
#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/help_window.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"

namespace {

// Opens the file for writing, which replaces what it held, and writes the whole text. A failed
// open or a short write ends the run with qFatal, so no later check reads a half-written settings
// or help file.
void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) qFatal("cannot write %s", qPrintable(path));
}

// Returns the first action of the menu with this object name. A non-empty data must also match the
// action's data read as a string; with empty data, the first item of that name is taken whatever
// its data. Returns nullptr when nothing matches, which is how the tests check that an item is
// gone.
QAction* MenuItem(QMenu* menu, const QString& objectName, const QString& data = {}) {
    for (QAction* item : menu->actions())
        if (item->objectName() == objectName && (data.isEmpty() || item->data().toString() == data)) return item;
    return nullptr;
}

}  // namespace

class tst_Presets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Points the program's home at one temporary directory and the XDG data directory at
        // another before any window exists. Presets are then stored under data_, as the file check
        // after the first save shows.
        qputenv("PICTORIX_HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", data_.path().toUtf8());
        // Collects every reported error so that cleanup can fail the test if any arrived.
        SetErrorReporter([this](const QString& text) { errors_ << text; });
    }

    void cleanup() {
        // The window is owned here and rebuilt by each test. After deleting it, the current
        // language is set back to 1033 so that a test which switched to 1031 does not pass that
        // language on.
        delete window_;
        window_ = nullptr;
        LanguageController::instance().setCurrent(1033);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    }

    void savedPresetRestoresThePages() {
        // The settings file holds options that are not on the pages. The later checks for width 77
        // and value 8 prove that the preset carries them.
        WriteFile(home_.filePath("settings.ini"), "[colordepth]\nvalue=8\n[thumb]\nenable=1\nwidth=77\n");
        makeWindow();
        QStringList messages;
        // Refusals are collected in messages. The confirm stub counts each question and answers
        // with replace, which stays false until the delete step, so the second save is answered
        // No.
        window_->dialogs().message = [&](QWidget*, const QString& text) { messages << text; };
        bool replace = false;
        int questions = 0;
        window_->dialogs().confirm = [&](QWidget*, const QString&) { return ++questions, replace; };

        auto* format = window_->findChild<QComboBox*>("lb3format");
        auto* fileName = window_->findChild<QLineEdit*>("tx3filename");
        auto* modify = window_->findChild<QCheckBox*>("cbmodifyfilename");
        auto* skip = window_->findChild<QRadioButton*>("cb3skip");
        format->setCurrentIndex(2);
        modify->setChecked(true);
        fileName->setText(QStringLiteral("web_<%filename>"));
        skip->setChecked(true);
        auto* upright = window_->findChild<QCheckBox*>("chkAutoRotate");
        auto* keep = window_->findChild<QComboBox*>("cbKeepMetadata");
        upright->setChecked(false);
        keep->setCurrentIndex(1);
        window_->addAction(pictorix::ActionKind::Rotate);
        window_->addAction(pictorix::ActionKind::Blur);
        // The state that loading the preset must bring back: job text plus both actions, Rotate
        // and Blur.
        const QString before = snapshot();

        // Names that cannot name a file are refused with a message; nothing is stored.
        auto* presets = window_->findChild<QMenu*>("mnuPresets");
        // Each bad name is refused separately, so the two names give exactly two messages and no
        // preset file.
        for (const char* bad : {".web", "a/b"}) {
            window_->dialogs().presetName = [bad](QWidget*) { return QString::fromUtf8(bad); };
            MenuItem(presets, "mnuSaveAsPreset")->trigger();
        }
        QCOMPARE(messages.size(), 2);
        QVERIFY(pictorix::ListPresets().empty());

        window_->dialogs().presetName = [](QWidget*) { return QStringLiteral("Web & mail"); };
        MenuItem(presets, "mnuSaveAsPreset")->trigger();
        // The preset file carries the typed name unchanged, "&" included. A name not yet used is
        // saved without a question.
        QVERIFY(QFile::exists(data_.filePath("pictorix/presets/Web & mail.ini")));
        QCOMPARE(questions, 0);
        QVERIFY(MenuItem(presets, "presetitem", "Web & mail"));

        // Everything changes: the pages, the actions and the additional options in the file.
        format->setCurrentIndex(0);
        // Every control changed here must come back on load. Otherwise the later comparison with
        // before would fail.
        modify->setChecked(false);
        fileName->setText(QStringLiteral("other"));
        window_->findChild<QRadioButton*>("cb3replace")->setChecked(true);
        upright->setChecked(true);
        keep->setCurrentIndex(2);
        window_->actionsPage()->replaceActions({"mirror;1"});
        // Overwriting settings.ini drops width and colordepth. The checks for 77 and 8 after
        // loading can pass only if the preset writes them back.
        WriteFile(home_.filePath("settings.ini"), "[thumb]\nenable=0\n");
        QVERIFY(snapshot() != before);

        // Saving again under the name asks; No keeps the stored preset.
        MenuItem(presets, "mnuSaveAsPreset")->trigger();
        // The name already exists, so the save asks once. Because replace is false, the file keeps
        // the first state, which the load below then restores.
        QCOMPARE(questions, 1);

        // Loading restores the pages, the unchecked rotate box, keep index 1 and the two actions,
        // even though the list was replaced by one mirror action.
        MenuItem(presets, "presetitem", "Web & mail")->trigger();
        QCOMPARE(snapshot(), before);
        QVERIFY(!upright->isChecked());
        QCOMPARE(keep->currentIndex(), 1);
        QCOMPARE(window_->findChild<QListWidget*>("lbactions")->count(), 2);
        const pictorix::IniFile settings = pictorix::IniFile::Load(home_.filePath("settings.ini").toStdString());
        QCOMPARE(settings.getInt("thumb", "width", 0), 77);
        QCOMPARE(settings.getInt("colordepth", "value", 0), 8);

        // Delete asks; Yes removes the file and the menu item.
        replace = true;
        // Delete items live in their own menu and are matched by preset name through their data.
        // This time confirm answers Yes.
        auto* remove = window_->findChild<QMenu*>("mnuDeletePreset");
        MenuItem(remove, "deletepresetitem", "Web & mail")->trigger();
        // Handles pending events before the preset list and the Presets menu are checked.
        QCoreApplication::processEvents();
        QVERIFY(pictorix::ListPresets().empty());
        QVERIFY(!MenuItem(presets, "presetitem"));
    }

    void helpOpensInTheWindowInTheCurrentLanguage() {
        // The home gets a lib folder holding the German language file. An existing copy is removed
        // first because QFile::copy does not overwrite a file.
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("lib")));
        QFile::remove(home_.filePath("lib/de.lng"));
        QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/de.lng"), home_.filePath("lib/de.lng")));
        WriteFile(home_.filePath("help.html"), "<html><body><p>English</p></body></html>");
        // The German help page has two links: a relative one to more.html and an absolute web
        // address. They must be handled differently below.
        WriteFile(home_.filePath("help_de.html"),
                  "<html><body><p>Deutsch</p><a href=\"more.html\">mehr</a>"
                  "<a href=\"https://example.org/x\">web</a></body></html>");
        WriteFile(home_.filePath("more.html"), "<html><body><p>Mehr</p></body></html>");
        QList<QUrl> opened;
        // URLs that would be opened outside the program are recorded instead, so opened shows
        // exactly which links left the help window.
        SetUrlOpener([&](const QUrl& url) { opened << url; });
        makeWindow();
        // The language is switched to 1031 after the window is built. The Help topics action must
        // pick help_de.html, not help.html.
        LanguageController::instance().setCurrent(1031);
        window_->findChild<QAction*>("HelpHelptopics1")->trigger();
        HelpWindow* help = window_->helpWindow();
        QVERIFY(help && help->isVisible());
        QTextBrowser* browser = help->findChild<QTextBrowser*>("helpbrowser");
        QVERIFY(browser->source().toLocalFile().endsWith(QLatin1String("/help_de.html")));
        QVERIFY(browser->toPlainText().contains(QLatin1String("Deutsch")));

        // The web address goes to the URL opener. The relative link is followed inside the
        // browser, so opened still has one entry afterwards.
        help->onLinkClicked(QUrl(QStringLiteral("https://example.org/x")));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
        help->onLinkClicked(QUrl(QStringLiteral("more.html")));
        QVERIFY(browser->toPlainText().contains(QLatin1String("Mehr")));
        QCOMPARE(opened.size(), 1);
        // Clears the opener so that the lambda, which captures the local list by reference, is not
        // called after this test ends.
        SetUrlOpener({});
    }

private:
    void makeWindow() {
        // qFatal ends the whole run if the window never becomes exposed, since no check on its
        // controls would mean anything.
        window_ = new MainWindow;
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
    }

    // The job as the pages show it and the additional options of the settings file.
    QString snapshot() const {
        // Job settings text first, then each action string on its own line. Two windows in the
        // same state give the same text.
        QString text = QString::fromStdString(window_->jobSettings().text());
        for (const std::string& action : window_->actionsPage()->actionList().items())
            text += QString::fromStdString(action) + QLatin1Char('\n');
        return text;
    }

    // Both temporary directories live for the whole test case, so files written by one test are
    // still there for the next.
    QTemporaryDir home_;
    QTemporaryDir data_;
    MainWindow* window_ = nullptr;
    QStringList errors_;
};

QTEST_MAIN(tst_Presets)
#include "tst_presets.moc"
