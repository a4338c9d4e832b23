#include "ui/dialogs/progress_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "ui/language.h"
#include "ui/language_sections.h"

namespace {

constexpr int kClientWidth = 347;
constexpr int kClientHeight = 79;

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmconv"));
    setWindowTitle(QString());

    // The percentage has the 67 pixels right of the bar; a larger desktop font is
    // scaled down until "100% Done" fits there.
    QFont small = font();
    while (QFontMetrics(small).horizontalAdvance(QStringLiteral("100% Done")) > kClientWidth - 280 - 2 &&
           small.pointSizeF() > 6)
        small.setPointSizeF(small.pointSizeF() - 0.5);
    setFont(small);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("Label1"));
    statusLabel_->move(8, 8);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("pbwm"));
    progressBar_->setGeometry(8, 24, 265, 17);
    progressBar_->setTextVisible(false);

    percentLabel_ = new QLabel(this);
    percentLabel_->setObjectName(QStringLiteral("Label2"));
    percentLabel_->move(280, 26);

    // Shown only after a failure, between the bar and the button.
    failureLabel_ = new QLabel(this);
    failureLabel_->setObjectName(QStringLiteral("lblfailure"));
    failureLabel_->setWordWrap(true);
    failureLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureLabel_->hide();

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setGeometry(136, 48, 75, 25);
    connect(okButton_, &QPushButton::clicked, this, &QWidget::hide);

    setFixedClientSize(kClientHeight);
    // Label1 and Label2 change during a run; the run sets them in the current language.
    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::ProgressWindow),
                                          {QStringLiteral("Label1.*"), QStringLiteral("Label2.*"),
                                           QStringLiteral("lblfailure.*")});
}

void ProgressWindow::setFixedClientSize(int height) { setFixedSize(kClientWidth, height); }

void ProgressWindow::start(int maximum) {
    statusLabel_->setText(LanguageController::instance().text(LanguageSection(TranslatedWindow::ProgressWindow),
                                                              QStringLiteral("Label1.text"),
                                                              QStringLiteral("Converting, please wait...")));
    statusLabel_->adjustSize();
    progressBar_->setRange(0, std::max(maximum, 1));
    progressBar_->setValue(0);
    percentLabel_->setText(QStringLiteral("0") + Constant("smainpercentdone"));
    percentLabel_->adjustSize();
    failureLabel_->hide();
    okButton_->move(136, 48);
    okButton_->setEnabled(false);
    setFixedClientSize(kClientHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    show();
    raise();
}

void ProgressWindow::showProgress(int position, int percent) {
    progressBar_->setValue(std::min(position, progressBar_->maximum()));
    percentLabel_->setText(QString::number(percent) + Constant("smainpercentdone"));
    percentLabel_->adjustSize();
    percentLabel_->repaint();
}

void ProgressWindow::finish() {
    progressBar_->setValue(progressBar_->maximum());
    percentLabel_->setText(QStringLiteral("100") + Constant("smainpercentdone"));
    percentLabel_->adjustSize();
    okButton_->setEnabled(true);
    statusLabel_->setText(Constant("smainjustdone"));
    statusLabel_->adjustSize();
    statusLabel_->repaint();
    percentLabel_->repaint();
}

void ProgressWindow::fail(const QString& file, const QString& message) {
    // The line above the bar names the file; the full path and the cause go below it.
    const QString said = file.isEmpty()
                             ? QStringLiteral("The conversion did not start:")
                             : QStringLiteral("The conversion stopped at %1:").arg(QFileInfo(file).fileName());
    statusLabel_->setText(statusLabel_->fontMetrics().elidedText(said, Qt::ElideMiddle, kClientWidth - 16));
    statusLabel_->adjustSize();
    failureLabel_->setText(message);
    failureLabel_->setFixedWidth(kClientWidth - 16);
    failureLabel_->adjustSize();
    failureLabel_->move(8, 48);
    failureLabel_->show();
    const int buttonTop = 48 + failureLabel_->height() + 8;
    okButton_->move(136, buttonTop);
    okButton_->setEnabled(true);
    setFixedClientSize(buttonTop + 25 + 6);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // Until the run has ended the window stays, as its Ok button does nothing yet.
    if (!okButton_->isEnabled()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

pictorix::ReplaceAnswer AskReplaceQuestion(QWidget* parent, const QString& path) {
    using pictorix::ReplaceAnswer;
    QString text = Constant("smainfileexists");
    text.replace(QStringLiteral("%s"), path);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("replacequestion"));
    // One role for all four keeps them in this order on every platform.
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::ActionRole);
    QPushButton* noToAll = box.addButton(QStringLiteral("N&o to All"), QMessageBox::ActionRole);
    QPushButton* yesToAll = box.addButton(QStringLiteral("Yes to &All"), QMessageBox::ActionRole);
    yes->setObjectName(QStringLiteral("Yes"));
    no->setObjectName(QStringLiteral("No"));
    noToAll->setObjectName(QStringLiteral("NoToAll"));
    yesToAll->setObjectName(QStringLiteral("YesToAll"));
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() == yes) return ReplaceAnswer::Yes;
    if (box.clickedButton() == yesToAll) return ReplaceAnswer::YesToAll;
    if (box.clickedButton() == noToAll) return ReplaceAnswer::NoToAll;
    return ReplaceAnswer::No;
}
