/*
 * Drives the window of one conversion run in a fixed order. start() resets every label and shows
 * the window centred. showProgress() is called once per progress step. finish() puts the window in
 * its ended state, where Ok is enabled; ended() reads that enabled state, so Ok also serves as the
 * run-state flag. Cancel, Esc and closing the window all go through requestCancel(), which emits
 * cancelClicked at most once per run because start() clears cancelRequested_. AskReplaceQuestion
 * maps a four-button message box onto the run's replace answers.
 */
#include "ui/dialogs/progress_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "ui/language.h"
#include "ui/language_sections.h"

namespace {

constexpr int kClientWidth = 347;
constexpr int kClientHeight = 119;
constexpr int kButtonTop = 88;
constexpr int kBarLeft = 8;
constexpr int kBarWidth = 265;
constexpr int kPercentLeft = 280;
// The space between the bar's right end and the percentage is 280 - 8 - 265 = 7 pixels;
// fitPercentLabel keeps this gap when it moves the label left.
constexpr int kPercentGap = kPercentLeft - kBarLeft - kBarWidth;
// Below this the percentage would be hard to read; the bar gives up room instead.
constexpr qreal kSmallestPercentPointSize = 7;

}  // namespace

ProgressWindow::ProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmconv"));
    setWindowTitle(QString());

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("Label1"));
    statusLabel_->move(8, 8);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("pbwm"));
    progressBar_->setGeometry(kBarLeft, 24, kBarWidth, 17);
    progressBar_->setTextVisible(false);

    percentLabel_ = new QLabel(this);
    percentLabel_->setObjectName(QStringLiteral("Label2"));
    percentLabel_->move(kPercentLeft, 26);

    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("lblfile"));
    // The status and file labels span the client width less an 8-pixel margin on each side (347 -
    // 16 = 331 pixels), the same width setStatus shortens text to.
    fileLabel_->setGeometry(8, 48, kClientWidth - 16, fontMetrics().height());

    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("lblcount"));
    countLabel_->setGeometry(8, 66, (kClientWidth - 16) / 2, fontMetrics().height());

    timeLeftLabel_ = new QLabel(this);
    timeLeftLabel_->setObjectName(QStringLiteral("lbltimeleft"));
    timeLeftLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Count and time left share one row: the count takes the left half, and the time left takes
    // the right half less the margin, aligned right.
    timeLeftLabel_->setGeometry(kClientWidth / 2, 66, kClientWidth / 2 - 8, fontMetrics().height());

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("Button1"));
    okButton_->setGeometry(92, kButtonTop, 75, 25);
    // Ok only hides the window, and it is enabled only after finish(), so it never interrupts a
    // run.
    connect(okButton_, &QPushButton::clicked, this, &QWidget::hide);

    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("btnCancel"));
    cancelButton_->setGeometry(180, kButtonTop, 75, 25);
    connect(cancelButton_, &QPushButton::clicked, this, &ProgressWindow::requestCancel);

    setFixedSize(kClientWidth, kClientHeight);
    // The labels above the buttons change during a run; the run sets them in the
    // current language.
    LanguageController::instance().attach(this, LanguageSection(TranslatedWindow::ProgressWindow),
                                          {QStringLiteral("Label1.*"), QStringLiteral("Label2.*"),
                                           QStringLiteral("lblfile.*"), QStringLiteral("lblcount.*"),
                                           QStringLiteral("lbltimeleft.*")});
}

QString ProgressWindow::Text(const char* key, const QString& builtIn) {
    // Looks the key up in the progress window's language-file section; builtIn is the text when
    // the language has none.
    return LanguageController::instance().text(LanguageSection(TranslatedWindow::ProgressWindow),
                                               QString::fromLatin1(key), builtIn);
}

void ProgressWindow::setStatus(const QString& text) {
    // The text is cut at the right with an ellipsis to the 331-pixel room, then adjustSize lets
    // the label take the width of the shortened text.
    statusLabel_->setText(statusLabel_->fontMetrics().elidedText(text, Qt::ElideRight, kClientWidth - 16));
    statusLabel_->adjustSize();
}

void ProgressWindow::fitPercentLabel() {
    // The percentage has the room right of the bar. A larger desktop font or a longer
    // word than "Done" is drawn smaller until "100% ..." of the current language fits;
    // past a readable size the bar is shortened.
    const QString widest = QStringLiteral("100") + Constant("smainpercentdone");
    // Room from the label's default left edge to 2 pixels short of the window's edge: 347 - 280 -
    // 2 = 65 pixels.
    const int room = kClientWidth - kPercentLeft - 2;
    QFont small = font();
    // Shrinks in half-point steps, clamped so the last step lands exactly on 7 points; the loop
    // stops when the text fits or the floor is reached.
    while (QFontMetrics(small).horizontalAdvance(widest) > room && small.pointSizeF() > kSmallestPercentPointSize)
        small.setPointSizeF(std::max(kSmallestPercentPointSize, small.pointSizeF() - 0.5));
    percentLabel_->setFont(small);
    const int need = QFontMetrics(small).horizontalAdvance(widest);
    // If the text still needs more than 65 pixels, the label moves left so it ends 2 pixels from
    // the edge, and the bar shortens by the same amount, keeping the 7-pixel gap. Example: need 80
    // gives left = 347 - 2 - 80 = 265 and a bar of 265 - 7 - 8 = 250 pixels; need 60 keeps left at
    // 280 and the bar at 265.
    const int left = std::min(kPercentLeft, kClientWidth - 2 - need);
    progressBar_->setFixedWidth(left - kPercentGap - kBarLeft);
    percentLabel_->move(left, percentLabel_->y());
}

void ProgressWindow::start(int fileCount) {
    fileCount_ = fileCount;
    cancelRequested_ = false;
    // Fitted again at each start, so a language changed since the last run gets its own widest
    // percentage.
    fitPercentLabel();
    setStatus(Text("Label1.text", QStringLiteral("Converting, please wait...")));
    // Each file has four steps. The floor of 1 keeps a run of zero files from getting a 0..0
    // range, which QProgressBar draws as a busy indicator.
    progressBar_->setRange(0, std::max(fileCount * 4, 1));
    progressBar_->setValue(0);
    percentLabel_->setText(QStringLiteral("0") + Constant("smainpercentdone"));
    percentLabel_->adjustSize();
    fileLabel_->clear();
    countLabel_->setText(Text("sfilesdone", QStringLiteral("%1 of %2 files done")).arg(0).arg(fileCount));
    timeLeftLabel_->clear();
    okButton_->setEnabled(false);
    cancelButton_->setEnabled(true);
    // primaryScreen() can be null when no screen is attached; the window then stays where it was.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
    // Started here so the time left is measured from the start of this run.
    elapsed_.start();
    show();
    raise();
    activateWindow();
    // Cancel is the only enabled button during the run, so it takes the keyboard focus.
    cancelButton_->setFocus();
}

QString ProgressWindow::FormatTimeLeft(qint64 milliseconds) {
    // Rounds up to whole seconds with a floor of 1, so 0 ms reads 1 s and 1001 ms reads 2 s.
    const qint64 seconds = std::max<qint64>(1, (milliseconds + 999) / 1000);
    QString left;
    // Three ranges: 130000 ms gives 130 s, shown as 2 min 10 s; 3900000 ms gives 3900 s, shown as
    // 1 h and 3900 / 60 % 60 = 5 min, with the seconds dropped.
    if (seconds < 60)
        left = Text("sseconds", QStringLiteral("%1 s")).arg(seconds);
    else if (seconds < 3600)
        left = Text("sminutes", QStringLiteral("%1 min %2 s")).arg(seconds / 60).arg(seconds % 60);
    else
        left = Text("shours", QStringLiteral("%1 h %2 min")).arg(seconds / 3600).arg(seconds / 60 % 60);
    return Text("stimeleft", QStringLiteral("About %1 left")).arg(left);
}

void ProgressWindow::showProgress(int position, int percent, const QString& file) {
    // Clamped to the bar's maximum; the count below uses the position as given.
    progressBar_->setValue(std::min(position, progressBar_->maximum()));
    percentLabel_->setText(QString::number(percent) + Constant("smainpercentdone"));
    percentLabel_->adjustSize();
    // After a cancel request the file label keeps the last file shown instead of following the
    // steps that remain.
    if (!cancelRequested_) {
        const QString name = QFileInfo(file).fileName();
        // Only the name is shown, shortened in the middle to fit the label; the tooltip carries
        // the full path.
        fileLabel_->setText(fileLabel_->fontMetrics().elidedText(name, Qt::ElideMiddle, fileLabel_->width()));
        fileLabel_->setToolTip(file);
    }
    // Integer division turns steps into whole files: position 7 means 1 file done, and 8 means 2.
    countLabel_->setText(Text("sfilesdone", QStringLiteral("%1 of %2 files done")).arg(position / 4).arg(fileCount_));
    // The rate of the steps so far: a file's steps take roughly the same time.
    const int maximum = progressBar_->maximum();
    // Projects the elapsed time over the steps left. Example: 10000 ms at position 5 of 20 gives
    // 10000 * 15 / 5 = 30000 ms, shown as About 30 s. Position 0 would divide by zero, and the
    // last step has nothing left, so both clear the label.
    if (position > 0 && position < maximum)
        timeLeftLabel_->setText(FormatTimeLeft(elapsed_.elapsed() * (maximum - position) / position));
    else
        timeLeftLabel_->clear();
    // repaint() draws at once rather than scheduling a paint for the event loop.
    repaint();
}

void ProgressWindow::finish(const pictorix::BatchResult& result) {
    int reached = 0;
    // A file counts as reached when its outcome is anything but NotReached.
    for (const pictorix::FileResult& file : result.files)
        if (file.outcome != pictorix::FileOutcome::NotReached) ++reached;
    // Fewer reached files than start() announced means the run ended early, even when it was not
    // cancelled.
    const bool stopped = result.cancelled || reached < fileCount_;
    // The file whose failure stopped the run is not done.
    const int done = stopped && !result.cancelled && result.failedIndex >= 0 ? reached - 1 : reached;
    const QString count = Text("sfilesdone", QStringLiteral("%1 of %2 files done")).arg(done).arg(fileCount_);
    if (result.cancelled) {
        setStatus(Text("scancelled", QStringLiteral("Cancelled: %1")).arg(count));
    } else if (stopped) {
        setStatus(Text("sstopped", QStringLiteral("Stopped at an error: %1")).arg(count));
    } else {
        // Only a run that reached every file fills the bar; otherwise the bar stays at the last
        // step shown.
        progressBar_->setValue(progressBar_->maximum());
        percentLabel_->setText(QStringLiteral("100") + Constant("smainpercentdone"));
        percentLabel_->adjustSize();
        // A keep-going run reaches its end past failed files: "Done" alone would hide them.
        const bool failures = std::any_of(result.files.begin(), result.files.end(), [](const auto& file) {
            return file.outcome == pictorix::FileOutcome::Failed;
        });
        setStatus(failures ? Text("sdonewitherrors", QStringLiteral("Done, with errors"))
                           : Constant("smainjustdone"));
    }
    fileLabel_->clear();
    fileLabel_->setToolTip(QString());
    countLabel_->setText(count);
    timeLeftLabel_->clear();
    // Enabling Ok makes ended() true from here on, which changes what Esc and closing the window
    // do.
    okButton_->setEnabled(true);
    cancelButton_->setEnabled(false);
    okButton_->setFocus();
    repaint();
}

void ProgressWindow::requestCancel() {
    // Ignored after the end and after a first request, so cancelClicked is emitted at most once
    // per run.
    if (ended() || cancelRequested_) return;
    cancelRequested_ = true;
    cancelButton_->setEnabled(false);
    setStatus(Text("scancelling", QStringLiteral("Stopping after the current file...")));
    emit cancelClicked();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc is handled here in both states and never reaches the base handler.
        if (ended())
            hide();
        else
            requestCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // During a run, closing means Cancel: the window stays to show how the run ended.
    if (!ended()) {
        // ignore() keeps the window open; finish() later enables Ok so the window can be
        // dismissed.
        event->ignore();
        requestCancel();
        return;
    }
    QWidget::closeEvent(event);
}

pictorix::ReplaceAnswer AskReplaceQuestion(QWidget* parent, const QString& path) {
    using pictorix::ReplaceAnswer;
    QString text = Constant("smainfileexists");
    // Every %s in the language text is replaced by the path.
    text.replace(QStringLiteral("%s"), path);
    QMessageBox box(QMessageBox::Question, DialogText("replace.title", "Confirm"), text, QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("replacequestion"));
    // One role for all four keeps them in this order on every platform.
    QPushButton* yes = box.addButton(DialogText("replaceyes.text", "&Yes"), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(DialogText("replaceno.text", "&No"), QMessageBox::ActionRole);
    QPushButton* noToAll = box.addButton(DialogText("replacenotoall.text", "N&o to All"), QMessageBox::ActionRole);
    QPushButton* yesToAll = box.addButton(DialogText("replaceyestoall.text", "Yes to &All"), QMessageBox::ActionRole);
    yes->setObjectName(QStringLiteral("Yes"));
    no->setObjectName(QStringLiteral("No"));
    noToAll->setObjectName(QStringLiteral("NoToAll"));
    yesToAll->setObjectName(QStringLiteral("YesToAll"));
    // Enter answers Yes; Escape, bound to No, answers No.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    if (box.clickedButton() == yes) return ReplaceAnswer::Yes;
    if (box.clickedButton() == yesToAll) return ReplaceAnswer::YesToAll;
    if (box.clickedButton() == noToAll) return ReplaceAnswer::NoToAll;
    // Anything not matched above answers No.
    return ReplaceAnswer::No;
}
