/*
 * Builds the frame every wizard page shares and sets the Tab order inside it. SetUpWizardPage
 * names the page and gives it a vertical layout with no margins or spacing. The header band goes
 * into that layout first, so whatever the caller adds appears below it. TabStopsOf walks the
 * window's focus chain once and collects the widgets inside a root that take Tab focus.
 * ChainTabOrder then links such a list in pairs.
 */
#include "ui/pages/wizard_page.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>

namespace {

// The header has a fixed height, so the content below it starts at the same height on every page.
constexpr int kHeaderHeight = 50;

// The band on top of a page: its title in bold and the subtitle below it.
QWidget* CreatePageHeader(QWidget* page, const QString& title, const QString& subtitle, const char* subtitleName) {
    auto* header = new QWidget(page);
    // The header's name comes from the page's name, e.g. a page named "step3" gets a header named
    // "step3header".
    header->setObjectName(page->objectName() + QStringLiteral("header"));
    header->setFixedHeight(kHeaderHeight);
    header->setAutoFillBackground(true);
    // With auto fill on, the band is painted in the palette's Base colour instead of the page's
    // own background.
    header->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(16, 7, 16, 0);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title, header);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* subtitleLabel = new QLabel(subtitle, header);
    if (subtitleName) subtitleLabel->setObjectName(QString::fromLatin1(subtitleName));
    subtitleLabel->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(titleLabel);
    layout->addWidget(subtitleLabel);
    // The stretch pushes the separator line down to the bottom edge of the band.
    layout->addStretch(1);

    auto* line = new QFrame(header);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return header;
}

}  // namespace

QVBoxLayout* SetUpWizardPage(QWidget* page, const char* objectName, const QString& title, const QString& subtitle,
                             const char* subtitleName) {
    page->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreatePageHeader(page, title, subtitle, subtitleName));
    return layout;
}

namespace {

// The line edit of a combo or spin box goes where its owner goes.
bool PartOfAnother(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    // A widget with a focus proxy is also left out, because focus moves on to the proxy.
    return w->focusProxy() || qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

}  // namespace

QList<QWidget*> TabStopsOf(QWidget* root) {
    QList<QWidget*> stops;
    // The walk starts after the window itself, so it stops when the chain comes back round to the
    // window; the null check ends it if the chain breaks.
    QWidget* start = root->window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain())
        if (w != root && root->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !PartOfAnother(w)) stops << w;
    return stops;
}

void ChainTabOrder(const QList<QWidget*>& widgets) {
    // Each pair in the list is linked in turn, e.g. [a, b, c] gives a→b, then b→c; a list with
    // fewer than two widgets changes nothing.
    for (qsizetype i = 1; i < widgets.size(); ++i) QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}
