#include "ui/pages/wizard_page.h"

#include <QFrame>
#include <QLabel>

namespace {

constexpr int kHeaderHeight = 50;

// The band on top of a page: its title in bold and the subtitle below it.
QWidget* CreatePageHeader(QWidget* page, const QString& title, const QString& subtitle) {
    auto* header = new QWidget(page);
    header->setObjectName(page->objectName() + QStringLiteral("header"));
    header->setFixedHeight(kHeaderHeight);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(16, 7, 16, 0);
    layout->setSpacing(2);
    auto* titleLabel = new QLabel(title, header);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto* subtitleLabel = new QLabel(subtitle, header);
    subtitleLabel->setContentsMargins(16, 0, 0, 0);
    layout->addWidget(titleLabel);
    layout->addWidget(subtitleLabel);
    layout->addStretch(1);

    auto* line = new QFrame(header);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return header;
}

}  // namespace

QVBoxLayout* SetUpWizardPage(QWidget* page, const char* objectName, const QString& title, const QString& subtitle) {
    page->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreatePageHeader(page, title, subtitle));
    return layout;
}
