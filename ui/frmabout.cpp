/*
 * Builds the modal About dialog and the help actions the menu shares with it. Every action reaches
 * the desktop through OpenUrl, which calls the opener installed by SetUrlOpener if there is one
 * and otherwise the desktop services. The dialog's two link labels use the same URL builders as
 * the menu; they differ only in the "from" value of the web-site query. The dialog registers with
 * the language controller so that the build line and both links are never translated, and it
 * re-sizes the captions after each language change.
 */
#include "ui/frmabout.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "engine/settings.h"
#include "ui/language.h"
#include "ui/paths.h"

namespace {

const char* const kWebSite = "https://www.pictorix.org/";
const char* const kEmail = "support@pictorix.org";

// A function-local static, so it exists before its first use by any caller. It stays empty until
// SetUrlOpener fills it, and while it is empty OpenUrl falls back to the desktop.
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

// A label that reads as a link: blue, underlined, the hand cursor, and a click.
class LinkLabel : public QLabel {
public:
    // A plain QLabel has no click signal, so the callback is stored here and run from
    // mouseReleaseEvent.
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
        // A click counts only when the left button is released inside the label, so pressing and
        // then dragging off cancels it. The base handler runs in every case.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) clicked_();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> clicked_;
};

}  // namespace

QUrl HelpFileUrl() { return QUrl::fromLocalFile(FromNativePath(pictorix::HelpFilePath())); }

// Example: from "about" with language 1033 current gives the site address with the query
// "from=about&lang=1033". The lang value is the controller's current id, so it follows the chosen
// language.
QUrl WebSiteUrl(const QString& from) {
    QUrl url(QString::fromLatin1(kWebSite));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"), from);
    query.addQueryItem(QStringLiteral("lang"), QString::number(LanguageController::instance().current()));
    url.setQuery(query);
    return url;
}

QUrl EmailUrl() { return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kEmail)); }

// Replaces the one process-wide opener. Passing an empty function brings back the desktop default.
void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

void OpenUrl(const QUrl& url) {
    // Nothing is checked: a missing file or handler is the desktop's to report.
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
}

void HelpHelptopics1Click() { OpenUrl(HelpFileUrl()); }
void HelpEmailus1Click() { OpenUrl(EmailUrl()); }
void HelpWebsite1Click() { OpenUrl(WebSiteUrl(QStringLiteral("menuwebsite"))); }

Tfrmabout::Tfrmabout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmabout"));
    setWindowTitle(QStringLiteral("About Pictorix"));
    // Only the title bar, system menu and close button are requested, together with the fixed-size
    // hint, so there are no minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    PageControl1_ = new QTabWidget(this);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1_->addTab(page, QStringLiteral("About"));

    auto* title = new QLabel(QStringLiteral("<b>Pictorix</b><br>batch image conversion and editing"));
    title->setObjectName(QStringLiteral("Label4"));
    Label3_ = new QLabel(QStringLiteral("Build number: 1.8.25 (Compiled March 1, 2006)"));
    Label3_->setObjectName(QStringLiteral("Label3"));
    Label1_ = new QLabel(QStringLiteral("Web-site:"));
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label2_ = new QLabel(QStringLiteral("E-mail:"));
    Label2_->setObjectName(QStringLiteral("Label2"));
    lbl1_ = new LinkLabel(QString::fromLatin1(kWebSite), [this] { lbl1Click(); });
    lbl1_->setObjectName(QStringLiteral("lbl1"));
    lbl2_ = new LinkLabel(QString::fromLatin1(kEmail), [this] { lbl2Click(); });
    lbl2_->setObjectName(QStringLiteral("lbl2"));

    // The links stand 5 pixels right of their captions, however wide a translation is.
    auto* web = new QHBoxLayout;
    web->setSpacing(5);
    web->addWidget(Label1_);
    web->addWidget(lbl1_);
    web->addStretch(1);
    auto* mail = new QHBoxLayout;
    mail->setSpacing(5);
    mail->addWidget(Label2_);
    mail->addWidget(lbl2_);
    mail->addStretch(1);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(title);
    pageLayout->addSpacing(8);
    pageLayout->addWidget(Label3_);
    pageLayout->addLayout(web);
    pageLayout->addLayout(mail);
    pageLayout->addStretch(1);

    Button1_ = new QPushButton(QStringLiteral("Close"));
    Button1_->setObjectName(QStringLiteral("Button1"));
    Button1_->setDefault(true);
    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1_, 1);
    layout->addLayout(buttons);
    // Set after the layouts are built. The dialog stays 360 by 240 however much room the
    // translated texts would take.
    setFixedSize(360, 240);

    // Each ignore mask covers every property of its object, so the build line and both link texts
    // keep their built-in values in every language. Attach gives names only to unnamed labels; the
    // title keeps its name Label4.
    LanguageController::instance().attach(this, QStringLiteral("Tfrmabout"),
                                          {QStringLiteral("Label3.*"), QStringLiteral("lbl1.*"),
                                           QStringLiteral("lbl2.*")},
                                          [this] { DKLanguageController1LanguageChanged(); });
    // Called once here as well, because attach calls no handler while the built-in language is
    // current.
    DKLanguageController1LanguageChanged();
}

void Tfrmabout::lbl1Click() { OpenUrl(WebSiteUrl(QStringLiteral("about"))); }
void Tfrmabout::lbl2Click() { OpenUrl(EmailUrl()); }
// Closes the modal dialog with the Accepted result.
void Tfrmabout::Button1Click() { accept(); }

void Tfrmabout::DKLanguageController1LanguageChanged() {
    // The rows' layouts keep each link 5 pixels right of its caption; only the sizes
    // of the captions need refreshing after a translation.
    Label1_->adjustSize();
    Label2_->adjustSize();
}
