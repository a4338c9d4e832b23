#pragma once
// The help window: the help page of the current language inside the program. Links
// to other pages of the help (local files and anchors) are followed in the window;
// any other link goes to the desktop's browser or mail program.
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the page (the window's title follows the language).
    void showPage(const QUrl& page);
    QTextBrowser* browser() const { return browser_; }

    void onLinkClicked(const QUrl& link);

private:
    QTextBrowser* browser_;
};
