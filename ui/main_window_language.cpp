// The main window's language menu, its re-layout after a change of language, the
// additional options dialog and the About window.
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include "engine/settings.h"
#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/additional_options_dialog.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/paths.h"

QStringList MainWindowIgnoredTexts() {
    return {
        // Lists whose entries are names, not words: formats, compressions, filters.
        QStringLiteral("lb3format.*"), QStringLiteral("lbpdfcompression.*"), QStringLiteral("cbgifcompression.*"),
        QStringLiteral("filtercb.*"), QStringLiteral("shellcb.*"),
        // The date and time entries of the placeholder menu, the language items.
        QStringLiteral("DateD*"), QStringLiteral("DateM*"), QStringLiteral("TimeH*"), QStringLiteral("lngitem*"),
        // The presets' names.
        QStringLiteral("presetitem*"), QStringLiteral("deletepresetitem*"),
        // The sample line is made anew from the template in the current language.
        QStringLiteral("Label48.*"),
    };
}

void MainWindow::buildLanguageMenu() {
    LanguageController& languages = LanguageController::instance();
    languages.scan(FromNativePath(pictorix::LanguageFolder()));
    for (int i = 0; i < languages.count(); ++i)
        addLanguageMenuItem(languages.id(i), languages.displayName(i).section(QLatin1Char(' '), 0, 0));
    languages.setCurrent(languages.id(0));
}

void MainWindow::addLanguageMenuItem(int id, const QString& caption) {
    QAction* item = languageMenu_->addAction(caption);
    item->setObjectName(QStringLiteral("lngitem") + QString::number(id));
    item->setData(id);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, item] { Guarded([this, item] { onLanguageChosen(item); }); });
}

void MainWindow::checkCurrentLanguage() {
    const int current = LanguageController::instance().current();
    for (QAction* item : languageMenu_->actions()) item->setChecked(item->data().toInt() == current);
}

void MainWindow::onLanguageChosen(QAction* item) {
    for (QAction* other : languageMenu_->actions()) other->setChecked(false);
    item->setChecked(true);
    LanguageController::instance().setCurrent(item->data().toInt());
}

void InstallQtTranslations(int languageId) {
    // Qt's own words: its file, font and colour dialogs, standard buttons and the key
    // names of shortcuts in menus. One translator stands for the current language.
    static QTranslator* translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (languageId == kBuiltInLanguage) return;
    auto* loaded = new QTranslator;
    if (!loaded->load(LanguageLocale(languageId), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
}

void MainWindow::onLanguageChanged() {
    InstallQtTranslations(LanguageController::instance().current());
    filesPage_->shellBrowser()->translateFilters();
    actionsPage_->onLanguageChanged();
    // The sample line starts with a message text of the new language.
    Guarded([this] { outputPage_->onFileNameTemplateChanged(); });
}

void MainWindow::onAboutChosen() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::onAdditionalOptionsClicked() {
    if (!additionalOptions_)
        additionalOptions_ = new AdditionalOptionsDialog(pictorix::SettingsFilePath(), dialogs_.browseForFolder, this);
    additionalOptions_->show();
    additionalOptions_->raise();
    additionalOptions_->activateWindow();
}
