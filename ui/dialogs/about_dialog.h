#pragma once
// The About window and the commands of the "&Help" menu.
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QUrl>
#include <functional>

// Where the help and the maker's addresses are.
QUrl HelpFileUrl();                   // the help page of the current language in the program's folder
QUrl WebSiteUrl(const QString& from);  // the web page, telling where the user came from and the language
QUrl EmailUrl();                      // a new message to the support address

// Opens a file or link with the desktop's default program; tests put a recorder here.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);
void OpenUrl(const QUrl& url);

// The commands of the "&Help" menu.
void OpenHelpTopics();
void WriteToSupport();
void OpenWebSite();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);

    void onWebSiteClicked();
    void onEmailClicked();
    void onCloseClicked();
    void onLanguageChanged();

private:
    QTabWidget* tabs_;
    QLabel* webSiteCaption_;
    QLabel* emailCaption_;
    QLabel* buildLabel_;
    QLabel* webSiteLink_;
    QLabel* emailLink_;
    QPushButton* closeButton_;
};
