#include "ui/dialogs/help_window.h"

#include <QVBoxLayout>

#include "ui/dialogs/about_dialog.h"
#include "ui/language_sections.h"

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmhelp"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("helpbrowser"));
    // Every link comes to onLinkClicked, which decides where it opens.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::onLinkClicked);
    layout->addWidget(browser_);
    resize(720, 600);
}

void HelpWindow::showPage(const QUrl& page) {
    setWindowTitle(DialogText("help.title", "Pictorix Help"));
    browser_->setSource(page);
}

void HelpWindow::onLinkClicked(const QUrl& link) {
    // Anchors resolve to the page shown, so they stay in the window as well.
    const QUrl target = browser_->source().resolved(link);
    const QString file = target.fileName().toLower();
    if (target.isLocalFile() && (file.endsWith(QLatin1String(".html")) || file.endsWith(QLatin1String(".htm"))))
        browser_->setSource(target);
    else
        OpenUrl(target);
}
