// The main window's settings: every option of step 3, the file list's columns, the
// filter and folder of step 1, "Immediate preview", the language, the window's place
// and size and the sizes of the panes, read at start and written on every close request.
#include "ui/window_settings.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <thread>

#include "engine/settings.h"
#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"
#include "ui/pages/files_page.h"
#include "ui/pages/output_page.h"
#include "ui/paths.h"
#include "ui/widgets.h"

using pictorix::IniFile;

namespace {

QRect Desktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The desktop folder that step 1 opens without a setting, ending with "/".
QString DesktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && !desktop.endsWith(QLatin1Char('/'))) desktop += QLatin1Char('/');
    return desktop;
}


}  // namespace

QString StoredText(const IniFile& ini, const char* section, const char* key, const QString& current) {
    return FromNativePath(ini.getString(section, key, ToNativePath(current)));
}

QPoint MainWindowPlacement(const IniFile& settings, QSize size, QPoint current, const QRect& desktop) {
    const QPoint centred(desktop.x() + (desktop.width() - size.width()) / 2,
                         desktop.y() + (desktop.height() - size.height()) / 2);
    if (!settings.hasKey("pos_main", "form_top")) return centred;
    const int top = settings.getInt("pos_main", "form_top", current.y());
    if (top < 10 - size.height()) return centred;
    const int left = settings.getInt("pos_main", "form_left", current.x());
    if (left < 10 - size.width()) return centred;
    return {left, top};
}

int WindowRunJobs(const IniFile& settings) {
    const int jobs = settings.getInt("main", "jobs", 0);
    if (jobs >= 1) return jobs;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void MainWindow::loadSettings() {
    const IniFile ini = IniFile::Load(pictorix::SettingsFilePath());

    outputPage_->loadSettings(ini);

    // A filter that is not in the list keeps the one shown.
    ShellBrowser* shell = filesPage_->shellBrowser();
    QComboBox* filter = shell->filterCombo();
    const int filterIndex = ini.getInt("main", "filterindex", filter->currentIndex());
    if (filterIndex >= 0 && filterIndex < filter->count()) {
        filter->setCurrentIndex(filterIndex);
        filesPage_->onFilterChanged();
    }
    actionsPage_->setImmediatePreview(ini.getBool("main", "immediatepreview", actionsPage_->immediatePreview()));
    LanguageController& languages = LanguageController::instance();
    languages.setCurrent(ini.getInt("main", "lang", languages.current()));

    FileListView* fileList = filesPage_->fileList();
    for (int column = 0; column < 3; ++column) {
        const std::string key = "column" + std::to_string(column + 1) + "w";
        fileList->setColumnWidth(column, ini.getInt("lb1files", key, fileList->columnWidth(column)));
    }

    resize(ini.getInt("pos_main", "form_width", width()), ini.getInt("pos_main", "form_height", height()));
    move(MainWindowPlacement(ini, size(), pos(), Desktop()));

    // The panes keep at least one pixel. Before the window is first laid out the panes
    // have no sizes of their own yet: the designed ones stand for them, and the
    // stretching pane beside each takes whatever room is left.
    const int browser = std::max(1, ini.getInt("pos_step1", "selfiles_width", 321));
    const int preview1 = std::max(1, ini.getInt("pos_step1", "preview_height", 243));
    filesPage_->setPaneSizes(browser, preview1);
    const int preview2 = std::max(1, ini.getInt("pos_step2", "preview_height", 243));
    actionsPage_->setPreviewHeight(preview2);

    if (ini.getBool("pos_main", "form_maximized", false)) setWindowState(windowState() | Qt::WindowMaximized);

    const QString folder = StoredText(ini, "step1", "selfiles_dir", DesktopFolder());
    if (!folder.isEmpty()) shell->setFolder(folder);
}

void MainWindow::saveSettings() {
    const std::string path = pictorix::SettingsFilePath();
    IniFile ini = IniFile::Load(path);

    outputPage_->saveSettings(ini);

    ShellBrowser* shell = filesPage_->shellBrowser();
    ini.setInt("main", "filterindex", shell->filterCombo()->currentIndex());
    ini.setBool("main", "immediatepreview", actionsPage_->immediatePreview());
    ini.setInt("main", "lang", LanguageController::instance().current());

    for (int column = 0; column < 3; ++column)
        ini.setInt("lb1files", "column" + std::to_string(column + 1) + "w",
                   filesPage_->fileList()->columnWidth(column));

    // While maximized these are the maximized bounds.
    ini.setInt("pos_main", "form_top", pos().y());
    ini.setInt("pos_main", "form_left", pos().x());
    ini.setInt("pos_main", "form_width", width());
    ini.setInt("pos_main", "form_height", height());
    ini.setInt("pos_step1", "selfiles_width", filesPage_->browserWidth());
    ini.setInt("pos_step1", "preview_height", filesPage_->previewHeight());
    ini.setInt("pos_step2", "preview_height", actionsPage_->previewHeight());
    ini.setBool("pos_main", "form_maximized", isMaximized());

    ini.setString("step1", "selfiles_dir", ToNativePath(shell->folder()));
    ini.save(path);
}

bool MainWindow::onCloseRequested() {
    if (running_) return false;
    // A settings file that cannot be written is reported, and the window closes anyway.
    Guarded([this] { saveSettings(); });
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!onCloseRequested()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
