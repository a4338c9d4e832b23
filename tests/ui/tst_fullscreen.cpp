// The viewer window: fit mode and its percentage, the zoom box and its arrows.
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "ui/application.h"
#include "ui/dialogs/full_screen_viewer.h"
#include "ui/widgets.h"

class tst_Fullscreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fitZoomPercent_data();
    void fitZoomPercent();
    void shrinkToFitFollowsTheViewArea_data();
    void shrinkToFitFollowsTheViewArea();
    void zoomBox();
    void arrowsAndCloseButtons();

private:
    FullScreenViewer* makeViewer(QSize viewArea, QSize picture);
    QComboBox* zoom() const { return viewer_->findChild<QComboBox*>("ComboBox1"); }
    QToolButton* fit() const { return viewer_->findChild<QToolButton*>("btnstf"); }

    FullScreenViewer* viewer_ = nullptr;
    QStringList errors_;
};

// Installs a reporter that collects every reported error into errors_, so cleanup() can fail the
// test that caused one.
void tst_Fullscreen::initTestCase() {
    SetErrorReporter([this](const QString& text) { errors_ << text; });
}

// Runs after each test. It deletes the viewer and then demands that no error was reported and that
// no top-level window is still alive, so a test must not leave any extra window open.
void tst_Fullscreen::cleanup() {
    delete viewer_;
    viewer_ = nullptr;
    QVERIFY(errors_.isEmpty());
    // Any dialog or window still alive at this point fails the test that created it.
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
}

// Creates and shows the viewer, then sizes it so the area that shows the picture is exactly
// viewArea. It then loads a solid picture of the given size. A size that cannot be reached aborts
// the whole run through qFatal.
FullScreenViewer* tst_Fullscreen::makeViewer(QSize viewArea, QSize picture) {
    viewer_ = new FullScreenViewer;
    viewer_->show();
    // The window has to be exposed first so that size() and viewSize() report real laid-out
    // values.
    if (!QTest::qWaitForWindowExposed(viewer_)) qFatal("viewer not shown");
    // Grow or shrink the window until the picture's area has the wanted size.
    viewer_->resize(viewer_->size() + viewArea - viewer_->viewSize());
    if (viewer_->viewSize() != viewArea) qFatal("cannot size the view area");
    // A new QImage has undefined pixels, so the fill makes the picture content fixed.
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::blue);
    viewer_->setPicture(image);
    return viewer_;
}

// Each row gives a view area, a picture size and the expected fit percentage. The result is the
// smaller of the width and height ratios, capped at 100.
void tst_Fullscreen::fitZoomPercent_data() {
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("percent");
    // 500/2000 = 25% wide and 400/1000 = 40% high, so the smaller value, 25, wins.
    QTest::newRow("wider than the view") << QSize(500, 400) << QSize(2000, 1000) << 25;
    // A picture smaller than the view is never enlarged, so the result stays 100 even though the
    // ratios are above 1.
    QTest::newRow("fits") << QSize(500, 400) << QSize(300, 200) << 100;
    QTest::newRow("exactly the view") << QSize(500, 400) << QSize(500, 400) << 100;
    // Width gives 500%, capped, and height gives 400/1000 = 40%, so the result is 40.
    QTest::newRow("higher than the view") << QSize(500, 400) << QSize(100, 1000) << 40;
    // 125/1000 = 12.5%, and the half rounds to the even neighbour, 12.
    QTest::newRow("half goes to even, down") << QSize(125, 1000) << QSize(1000, 1000) << 12;
    // 135/1000 = 13.5%, and the half rounds to the even neighbour, 14, so exact halves do not
    // always round the same way.
    QTest::newRow("half goes to even, up") << QSize(135, 1000) << QSize(1000, 1000) << 14;
}

void tst_Fullscreen::fitZoomPercent() {
    QFETCH(QSize, view);
    QFETCH(QSize, picture);
    QFETCH(int, percent);
    QCOMPARE(FitZoomPercent(view, picture), percent);
}

void tst_Fullscreen::shrinkToFitFollowsTheViewArea_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("shown");
    QTest::newRow("2000 x 1000") << QSize(2000, 1000) << "25";
    QTest::newRow("300 x 200") << QSize(300, 200) << "100";
}

void tst_Fullscreen::shrinkToFitFollowsTheViewArea() {
    QFETCH(QSize, picture);
    QFETCH(QString, shown);
    // A new viewer starts in fit mode: the fit button is checked and the view fits.
    makeViewer(QSize(500, 400), picture);
    QVERIFY(fit()->isChecked());
    QVERIFY(viewer_->view()->fit());
    QCOMPARE(zoom()->currentText(), shown);

    // Resizing applies the fit again.
    viewer_->resize(viewer_->size() + QSize(500, 0));
    QCOMPARE(zoom()->currentText(), QString::number(FitZoomPercent(viewer_->viewSize(), picture)));
    QVERIFY(fit()->isChecked());
}

void tst_Fullscreen::zoomBox() {
    makeViewer(QSize(500, 400), QSize(200, 100));
    // The combo box is editable; typing goes through its line edit.
    QLineEdit* edit = zoom()->lineEdit();
    // Selecting everything first makes the typed digits replace the fit percentage instead of
    // being appended to it.
    edit->selectAll();
    QTest::keyClicks(edit, "250");
    QCOMPARE(zoom()->currentText(), QStringLiteral("250"));
    // Typing a percentage leaves fit mode. At 250% the 200 x 100 picture becomes 500 x 250.
    QVERIFY(!fit()->isChecked());
    QCOMPARE(viewer_->view()->scale(), 2.5);
    QCOMPARE(viewer_->view()->size(), QSize(500, 250));

    QTest::keyClicks(edit, "x-%");  // only digits and backspace are taken
    QCOMPARE(zoom()->currentText(), QStringLiteral("250"));
    // The box holds at most four characters. After "250" only the "1" fits, giving "2501"; the "2"
    // is dropped.
    QTest::keyClicks(edit, "12");  // at most four characters
    QCOMPARE(zoom()->currentText(), QStringLiteral("2501"));

    edit->clear();  // an emptied box means 100
    QCOMPARE(zoom()->currentText(), QStringLiteral("100"));
    QCOMPARE(viewer_->view()->scale(), 1.0);

    // Picking an entry from the list applies it like typing does: 50 gives scale 0.5.
    zoom()->setCurrentIndex(zoom()->findText("50"));
    QCOMPARE(viewer_->view()->scale(), 0.5);

    // Pressing "Shrink to fit" again fits and shows the percentage.
    fit()->click();
    QVERIFY(viewer_->view()->fit());
    // The 200 x 100 picture fits in 500 x 400 without shrinking, so the box shows 100.
    QCOMPARE(zoom()->currentText(), QStringLiteral("100"));
}

void tst_Fullscreen::arrowsAndCloseButtons() {
    // A 600 x 300 picture in a 300 x 300 view fits at 300/600 = 50%.
    makeViewer(QSize(300, 300), QSize(600, 300));
    QCOMPARE(zoom()->currentText(), QStringLiteral("50"));
    auto* arrows = viewer_->findChild<UpDown*>("UpDown1");
    // The arrows step by one from the percentage currently shown, 50 to 51, and leave fit mode.
    arrows->upButton()->click();  // from the percentage shown
    QCOMPARE(zoom()->currentText(), QStringLiteral("51"));
    QVERIFY(!fit()->isChecked());
    QCOMPARE(viewer_->view()->scale(), 0.51);
    zoom()->setEditText("1");
    arrows->downButton()->click();  // the arrows stop at 1
    QCOMPARE(zoom()->currentText(), QStringLiteral("1"));

    // This button hides the viewer; it is not destroyed, so cleanup() still deletes it.
    viewer_->findChild<QToolButton*>("ToolButton6")->click();
    QVERIFY(!viewer_->isVisible());
    viewer_->show();
    // A double click on the picture also hides the viewer.
    QTest::mouseDClick(viewer_->view(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!viewer_->isVisible());
}

QTEST_MAIN(tst_Fullscreen)
#include "tst_fullscreen.moc"
