/*
 * Builds the About dialog and the help, web-site and e-mail links it shares with the menu
 * commands. Every link goes through OpenUrl, which uses the opener set by SetUrlOpener when there
 * is one and the desktop otherwise. The help page and the web-site query depend on the
 * LanguageController's current language. The dialog attaches to that controller so its captions
 * are resized after each change.
 */
#include "ui/dialogs/about_dialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "engine/settings.h"
#include "ui/language.h"
#include "ui/language_sections.h"
#include "ui/paths.h"

namespace {

const char* const kWebSite = "https://www.pictorix.org/";
const char* const kEmail = "support@pictorix.org";

// A function-local static, so SetUrlOpener and OpenUrl share one opener. It is empty until set.
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

// A label that reads as a link: blue, underlined, the hand cursor, and a click.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> clicked) : QLabel(text), clicked_(std::move(clicked)) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        setPalette(p);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Fires only on a left-button release inside the label, so dragging off the link before
        // releasing cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) clicked_();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> clicked_;
};

}  // namespace

QUrl HelpFileUrl() {
    // The page of the current language ("help_de.html") sits beside the English one.
    const QString english = FromNativePath(pictorix::HelpFilePath());
    const int language = LanguageController::instance().current();
    // The built-in language always uses the English page.
    if (language != kBuiltInLanguage) {
        // The language's code builds the page name, e.g. "de" gives help_de.html.
        const QString code = QLocale::languageToCode(LanguageLocale(language).language());
        const QFileInfo info(english);
        const QString translated = info.absolutePath() + QStringLiteral("/help_") + code + QStringLiteral(".html");
        // If the translated page is missing, the English one is used.
        if (QFileInfo::exists(translated)) return QUrl::fromLocalFile(translated);
    }
    return QUrl::fromLocalFile(english);
}

QUrl WebSiteUrl(const QString& from) {
    QUrl url(QString::fromLatin1(kWebSite));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"), from);
    // The current language number goes into the query as it is, next to where the link was opened
    // from.
    query.addQueryItem(QStringLiteral("lang"), QString::number(LanguageController::instance().current()));
    url.setQuery(query);
    return url;
}

QUrl EmailUrl() { return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kEmail)); }

// Setting an empty function brings back the desktop handler.
void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

void OpenUrl(const QUrl& url) {
    // Nothing is checked: a missing file or handler is the desktop's to report.
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void OpenHelpTopics() { OpenUrl(HelpFileUrl()); }
void WriteToSupport() { OpenUrl(EmailUrl()); }
void OpenWebSite() { OpenUrl(WebSiteUrl(QStringLiteral("menuwebsite"))); }

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("About Pictorix"));
    // CustomizeWindowHint limits the title bar to the listed hints: a title, the system menu and a
    // close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    tabs_->addTab(page, QStringLiteral("About"));

    auto* title = new QLabel(QStringLiteral("<b>Pictorix</b><br>batch image conversion and editing"));
    title->setObjectName(QStringLiteral("Label4"));
    buildLabel_ = new QLabel(QStringLiteral("Build number: 1.8.25 (Compiled March 1, 2006)"));
    buildLabel_->setObjectName(QStringLiteral("Label3"));
    webSiteCaption_ = new QLabel(QStringLiteral("Web-site:"));
    webSiteCaption_->setObjectName(QStringLiteral("Label1"));
    emailCaption_ = new QLabel(QStringLiteral("E-mail:"));
    emailCaption_->setObjectName(QStringLiteral("Label2"));
    webSiteLink_ = new LinkLabel(QString::fromLatin1(kWebSite), [this] { onWebSiteClicked(); });
    webSiteLink_->setObjectName(QStringLiteral("lbl1"));
    emailLink_ = new LinkLabel(QString::fromLatin1(kEmail), [this] { onEmailClicked(); });
    emailLink_->setObjectName(QStringLiteral("lbl2"));

    // The links stand 5 pixels right of their captions, however wide a translation is.
    auto* web = new QHBoxLayout;
    web->setSpacing(5);
    web->addWidget(webSiteCaption_);
    web->addWidget(webSiteLink_);
    // The stretch keeps caption and link together on the left instead of spreading them across the
    // row.
    web->addStretch(1);
    auto* mail = new QHBoxLayout;
    mail->setSpacing(5);
    mail->addWidget(emailCaption_);
    mail->addWidget(emailLink_);
    mail->addStretch(1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(title);
    pageLayout->addSpacing(8);
    pageLayout->addWidget(buildLabel_);
    pageLayout->addLayout(web);
    pageLayout->addLayout(mail);
    pageLayout->addStretch(1);

    closeButton_ = new QPushButton(QStringLiteral("Close"));
    closeButton_->setObjectName(QStringLiteral("Button1"));
    // As the default button, Close is triggered by Enter.
    closeButton_->setDefault(true);
    connect(closeButton_, &QPushButton::clicked, this, [this] { onCloseClicked(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(buttons);
    setFixedSize(360, 240);

    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::AboutDialog),
                                          {QStringLiteral("Label3.*"), QStringLiteral("lbl1.*"),
                                           QStringLiteral("lbl2.*")},
                                          [this] { onLanguageChanged(); });
    // Run once now as well, so the captions are sized for the starting language.
    onLanguageChanged();
}

void AboutDialog::onWebSiteClicked() { OpenUrl(WebSiteUrl(QStringLiteral("about"))); }
void AboutDialog::onEmailClicked() { OpenUrl(EmailUrl()); }
void AboutDialog::onCloseClicked() { accept(); }

void AboutDialog::onLanguageChanged() {
    // The rows' layouts keep each link 5 pixels right of its caption; only the sizes
    // of the captions need refreshing after a translation.
    webSiteCaption_->adjustSize();
    emailCaption_->adjustSize();
}
