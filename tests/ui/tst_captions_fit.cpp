// Every caption shows whole in every language: the texts of the labels, buttons, check
// boxes, radio buttons and group box titles of every step, action panel and dialog fit
// their rectangles, and no control reaches beyond the boxes it sits in or lies under a
// sibling. Run at QT_SCALE_FACTOR 1 and 1.5 (two ctest entries).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "actions/action_kinds.h"
#include "ui/application.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/additional_options_dialog.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/run_summary_dialog.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/pages/actions_page.h"

namespace {

// The placeholder keeps "&&" apart from single mnemonics: "Save && &Quit" becomes "Save \x01
// &Quit", then "Save \x01 Quit", then "Save & Quit".
QString Shown(QString text) {
    // A mnemonic's "&" is not drawn; "&&" draws one "&".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString Describe(const QWidget* w) {
    const QRect g = w->geometry();
    // The three-argument arg() fills %1, %2 and %3 at once, so the text lands at the end of the
    // string; the following four calls fill %4 to %7 with the geometry.
    return QStringLiteral("%1 %2 at %4,%5 %6x%7 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             qobject_cast<const QLabel*>(w)           ? qobject_cast<const QLabel*>(w)->text()
             : qobject_cast<const QAbstractButton*>(w) ? qobject_cast<const QAbstractButton*>(w)->text()
             : qobject_cast<const QGroupBox*>(w)       ? qobject_cast<const QGroupBox*>(w)->title()
                                                       : QString())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

// Where the widget draws its text, in its own coordinates; empty for no text. Sets
// `fits` false when the text needs more room than it has.
QRect TextRect(QWidget* w, bool* fits) {
    *fits = true;
    // The widget's own font is used, so the language's texts and the scale factor show in every
    // measurement.
    const QFontMetrics fm(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        // The room for text is the contents rectangle shrunk by the label's margin on all four
        // sides.
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                         -label->margin());
        QSize need;
        // Rich text is laid out by a QTextDocument in the label's font with no document margin;
        // when wrapping, the width is fixed to the box so only the height can grow.
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            if (label->wordWrap()) doc.setTextWidth(box.width());
            need = doc.size().toSize();
        } else if (label->wordWrap()) {
            // Wrapped plain text is measured within the box's width, so a long caption shows up as
            // too tall rather than too wide.
            need = fm.boundingRect(box, Qt::TextWordWrap | label->alignment(), label->text()).size();
        } else {
            // A single line measured with TextShowMnemonic, so a mnemonic "&" takes no width.
            need = fm.size(Qt::TextShowMnemonic, label->text());
        }
        *fits = need.width() <= box.width() && need.height() <= box.height() + 1;
        // The needed size is clipped to the box and placed by the label's alignment, so the
        // containment and overlap checks use the drawn text, not the whole label.
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), need.boundedTo(box.size()), box);
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty()) return {};
        // 12 is the 6-pixel indent on each side; the returned rectangle starts at x = 6 on the top
        // edge, where the title is drawn.
        const int need = fm.horizontalAdvance(Shown(box->title()));
        // The style draws the title with a few pixels of indent on either side.
        *fits = need + 12 <= box->width();
        return QRect(6, 0, need, fm.height());
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const QString text = Shown(button->text());
        if (text.isEmpty()) return {};
        const auto* tool = qobject_cast<QToolButton*>(w);
        // An icon-only tool button draws no caption, so only its whole rectangle is checked.
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return {};
        QRect room = button->contentsRect();
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const bool check = qobject_cast<QCheckBox*>(w);
            // For check boxes and radio buttons the style's contents rectangle leaves out the
            // indicator, so the text is measured against what remains.
            room = button->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                   &option, button);
        } else {
            int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            // Other buttons lose the icon's width plus a 4-pixel gap on the left, then half the
            // style's button margin on each side.
            if (!button->icon().isNull()) room.adjust(button->iconSize().width() + 4, 0, 0, 0);
            room.adjust(margin / 2, 0, -margin / 2, 0);
        }
        const int need = fm.horizontalAdvance(text);
        *fits = need <= room.width() && fm.height() <= room.height() + 2;
        return QRect(room.left(), room.top(), std::min(need, room.width()), room.height());
    }
    // Other widgets return an empty rectangle, and the caller then checks their whole rectangle.
    return {};
}

}  // namespace

class tst_CaptionsFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCaptionShowsWhole_data();
    void everyCaptionShowsWhole();

private:
    // The faults of the visible controls of a window as it is shown now.
    static QStringList faultsOf(QWidget* window, const QString& where);
    // The progress window in each state of a run, the summaries of a run with
    // failures and of a cancelled one, and the replace question.
    static QStringList runWindowFaults(QWidget* parent);

    // Kept for the whole run, because PICTORIX_HOME points into it.
    std::unique_ptr<QTemporaryDir> home_;
};

void tst_CaptionsFit::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    // Set before any window exists, so the application looks for its files under this home, in its
    // lib folder.
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
    QVERIFY(QDir(home_->path()).mkdir(QStringLiteral("lib")));
    // Only the German and French files are copied, the two languages other than English among the
    // test rows.
    for (const char* name : {"de.lng", "fr.lng"})
        QVERIFY(QFile::copy(QStringLiteral(PICTORIX_LIB_DIR "/") + QLatin1String(name),
                            home_->filePath(QStringLiteral("lib/")) + QLatin1String(name)));
    // Reported errors go to the test log as warnings, so nothing waits for a click.
    SetErrorReporter([](const QString& text) { qWarning("%s", qPrintable(text)); });
}

QStringList tst_CaptionsFit::faultsOf(QWidget* window, const QString& where) {
    QStringList faults;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Hidden controls and those of another top-level window, such as a dialog parented to this
        // one, are skipped; each window is checked on its own.
        if (!w->isVisible() || w->window() != window) continue;
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w)) continue;
        // Controls inside other widgets' own parts (a combo's or tab bar's buttons) are theirs.
        if (qobject_cast<QComboBox*>(w->parentWidget())) continue;
        bool fits = true;
        const QRect text = TextRect(w, &fits);
        if (!fits) faults << where + QStringLiteral(": cut: ") + Describe(w);
        // With no text to place, the whole widget must fit inside its boxes.
        const QRect checked = text.isEmpty() ? w->rect() : text;
        // Inside every box it sits in.
        for (QWidget* child = w, *parent = w->parentWidget(); parent && child != window;
             child = parent, parent = parent->parentWidget()) {
            const QRect inParent(w->mapTo(parent, checked.topLeft()), checked.size());
            if (!parent->rect().contains(inParent)) {
                faults << where + QStringLiteral(": beyond %1: ").arg(parent->objectName()) + Describe(w);
                break;
            }
        }
        // Not under a sibling drawn after it.
        if (text.isEmpty() || !w->parentWidget()) continue;
        const QRect inParent(w->mapToParent(text.topLeft()), text.size());
        const QObjectList siblings = w->parentWidget()->children();
        // Only siblings after this widget in children() order are checked: that order is the
        // stacking order, so they are painted over it.
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* sibling = qobject_cast<QWidget*>(siblings[i]);
            // Child windows lie outside the parent's layout, so they are not counted as covering
            // anything.
            if (sibling && sibling->isVisible() && !sibling->isWindow() && sibling->geometry().intersects(inParent)) {
                faults << where + QStringLiteral(": under %1: ").arg(sibling->objectName()) + Describe(w);
                break;
            }
        }
    }
    return faults;
}

void tst_CaptionsFit::everyCaptionShowsWhole_data() {
    QTest::addColumn<int>("language");
    // The row names pair each language with its number, which is passed to setCurrent.
    QTest::newRow("English") << 1033;
    QTest::newRow("German") << 1031;
    QTest::newRow("French") << 1036;
}

void tst_CaptionsFit::everyCaptionShowsWhole() {
    QFETCH(int, language);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The language is switched after the window is shown, so the captions are retranslated in
    // place; processEvents lets the layouts settle before measuring.
    LanguageController::instance().setCurrent(language);
    QCoreApplication::processEvents();
    QStringList faults;

    window.onStepOneChosen();
    QCoreApplication::processEvents();
    faults += faultsOf(&window, QStringLiteral("step 1"));

    window.onStepTwoChosen();
    QCoreApplication::processEvents();
    faults += faultsOf(&window, QStringLiteral("step 2, empty"));
    // Action panels pile up one kind after another, and the window is checked after each addition.
    for (const pictorix::ActionKindInfo& kind : pictorix::ActionKinds()) {
        window.addAction(kind.kind);
        QCoreApplication::processEvents();
        faults += faultsOf(&window, QStringLiteral("step 2, ") + QLatin1String(kind.keyword));
    }

    window.onStepThreeChosen();
    auto* format = window.findChild<QComboBox*>(QStringLiteral("lb3format"));
    // The list ends at index 0, so the first format is selected again afterwards.
    for (int index : {1, 2, 3, 10, 12, 13, 14, 15, 16, 0}) {
        format->setCurrentIndex(index);
        QCoreApplication::processEvents();
        faults += faultsOf(&window, QStringLiteral("step 3, ") + format->currentText());
    }
    auto* optionTabs = window.findChild<QTabWidget*>(QStringLiteral("tab3options"));
    optionTabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    faults += faultsOf(&window, QStringLiteral("step 3, metadata"));
    // Puts the options tab back, leaving step 3 as it was.
    optionTabs->setCurrentIndex(0);

    AdditionalOptionsDialog options(std::string(), {}, &window);
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    // Only the current page of a tab widget is visible and faultsOf skips hidden controls, so each
    // page is brought forward in turn.
    for (QTabWidget* tabs : options.findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            faults += faultsOf(&options, QStringLiteral("additional settings, tab %1").arg(i));
        }
    }
    options.hide();

    AboutDialog about(&window);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    faults += faultsOf(&about, QStringLiteral("about"));
    about.hide();

    faults += runWindowFaults(&window);

    // English is set back before the verdict, so a failure leaves the controller in its default
    // language.
    LanguageController::instance().setCurrent(1033);
    // A fault that stays in place, such as one in step 2 as panels are added, is found again at
    // each check and listed once.
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

namespace {

// A file result whose output is the source path plus ".png"; cause is empty unless a failure needs
// one.
pictorix::FileResult FileOf(const char* path, pictorix::FileOutcome outcome, const char* cause = "") {
    pictorix::FileResult file;
    file.sourcePath = path;
    file.outputPath = std::string(path) + ".png";
    file.outcome = outcome;
    file.cause = cause;
    return file;
}

}  // namespace

QStringList tst_CaptionsFit::runWindowFaults(QWidget* parent) {
    using pictorix::FileOutcome;
    QStringList faults;
    // A long path to test how the progress window and the replace question handle a long name.
    const QString longName = QStringLiteral("/home/user/Pictures/a holiday picture with a very long name indeed.jpg");

    pictorix::BatchResult withErrors;
    withErrors.completed = false;
    withErrors.failed = 1;
    // Index 1 points to two.jpg, the failed file in the list below.
    withErrors.failedIndex = 1;
    withErrors.files = {FileOf("/tmp/one.jpg", FileOutcome::Converted),
                        FileOf("/tmp/two.jpg", FileOutcome::Failed, "the file is damaged"),
                        FileOf("/tmp/three.jpg", FileOutcome::Converted)};
    withErrors.files[2].warnings = {"the date could not be set"};
    // The same run with the third file never reached, the ending of a run that stopped at the
    // failure.
    pictorix::BatchResult stopped = withErrors;
    stopped.files[2].outcome = FileOutcome::NotReached;
    pictorix::BatchResult cancelled;
    cancelled.cancelled = true;
    cancelled.files = {FileOf("/tmp/one.jpg", FileOutcome::Converted), FileOf("/tmp/two.jpg", FileOutcome::NotReached),
                       FileOf("/tmp/three.jpg", FileOutcome::NotReached)};
    pictorix::BatchResult done;
    done.files = {FileOf("/tmp/one.jpg", FileOutcome::Converted), FileOf("/tmp/two.jpg", FileOutcome::Kept),
                  FileOf("/tmp/three.jpg", FileOutcome::Converted)};

    const std::vector<std::pair<const char*, const pictorix::BatchResult*>> ends = {
        {"done", &done}, {"done with errors", &withErrors}, {"stopped", &stopped}, {"cancelled", &cancelled}};
    // Each ending gets a new progress window, taken through running and nearly done before it
    // finishes.
    for (const auto& [name, result] : ends) {
        ProgressWindow progress(parent);
        progress.start(3);
        if (!QTest::qWaitForWindowExposed(&progress)) faults << QStringLiteral("progress: not shown");
        progress.showProgress(1, 8, longName);
        faults += faultsOf(&progress, QStringLiteral("progress, running"));
        progress.showProgress(11, 91, longName);
        faults += faultsOf(&progress, QStringLiteral("progress, nearly done"));
        if (result->cancelled) {
            // Only the cancelled ending clicks Cancel, so the cancelling state is checked before
            // finish.
            progress.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
            faults += faultsOf(&progress, QStringLiteral("progress, cancelling"));
        }
        progress.finish(*result);
        faults += faultsOf(&progress, QStringLiteral("progress, ") + QLatin1String(name));
        // A plain "done" run shows no summary; the other three endings do.
        if (name != std::string("done")) {
            RunSummaryDialog summary(*result, QStringLiteral("/tmp"), parent);
            summary.show();
            if (!QTest::qWaitForWindowExposed(&summary)) faults << QStringLiteral("summary: not shown");
            faults += faultsOf(&summary, QStringLiteral("summary, ") + QLatin1String(name));
        }
    }

    // The question is modal: it is walked from the event loop it runs, then answered.
    QTimer::singleShot(0, parent, [&faults] {
        QWidget* question = QApplication::activeModalWidget();
        if (!question) {
            faults << QStringLiteral("replace question: not shown");
            return;
        }
        faults += faultsOf(question, QStringLiteral("replace question"));
        // Clicking "No" closes the question, so AskReplaceQuestion returns and the faults can be
        // handed back.
        question->findChild<QPushButton*>(QStringLiteral("No"))->click();
    });
    AskReplaceQuestion(parent, longName);
    return faults;
}

QTEST_MAIN(tst_CaptionsFit)
#include "tst_captions_fit.moc"
