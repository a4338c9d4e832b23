// Thumbnails in step 1 (made in the background, shared through the desktop's thumbnail
// cache), the file list's menu and the open dialogs' preview.
#include <QCryptographicHash>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <cstdlib>
#include <memory>

#include "ui/file_list.h"
#include "ui/main_window.h"
#include "ui/pages/files_page.h"
#include "ui/previews.h"
#include "ui/thumbnail_loader.h"

// Each test opens a new main window over pictures written to a temporary folder. It then reads the
// results from three places: the list models' icons, the shown role, and the thumbnail cache that
// init points XDG_CACHE_HOME at.
class tst_Thumbnails : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fileListShowsThumbnailsMadeInTheBackground();
    void anotherProgramsThumbnailIsShownAsItIs();
    void onlyVisibleRowsAreMade();
    void folderBrowserShowsThumbnails();
    void fileListMenuRunsTheButtonsCommands();
    void openDialogPreviewsTheCurrentFile();

private:
    MainWindow* makeWindow(const QStringList& files = {});
    QString picture(const QString& name, QColor colour, int width = 60, int height = 40);
    // The cache file of a picture, named independently of the program: MD5 of Qt's URI.
    QString cachePath(const QString& picture) const {
        // toEncoded percent-encodes the path. A space or an accented letter is hashed in its
        // encoded form, which is what the first test's file name exercises.
        const QByteArray uri = QUrl::fromLocalFile(picture).toEncoded();
        // A thumbnail that fits 128 pixels goes in the normal folder, so the tests look only
        // there.
        return cache_->path() + QStringLiteral("/thumbnails/normal/") +
               QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
               QStringLiteral(".png");
    }
    // Samples the centre pixel of a 32 × 32 rendering of the row's icon. A row without an icon
    // gives an invalid QColor, and the broken-file check compares against that.
    static QColor iconColour(const QModelIndex& index) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (icon.isNull()) return QColor();
        const QImage image = icon.pixmap(32, 32).toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // The resampler may leave a uniform colour a few levels off.
    static bool near(QColor a, QColor b) {
        // Allows 8 levels per channel, so a red that scales to (250, 3, 0) still counts as red.
        // Alpha is not compared.
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
               std::abs(a.blue() - b.blue()) <= 8;
    }
    // The tests wait on this role rather than on a colour, because a file that cannot be read
    // reaches it with no icon.
    static bool shown(const QModelIndex& index) { return index.data(ThumbnailIcons::kShownRole).toBool(); }

    std::unique_ptr<QTemporaryDir> home_;
    // Renewed for each test, so every test starts with an empty thumbnail cache and cannot reuse
    // another test's thumbnails.
    std::unique_ptr<QTemporaryDir> cache_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Set by makeWindow and deleted in cleanup.
    MainWindow* window_ = nullptr;
};

void tst_Thumbnails::initTestCase() {
    home_ = std::make_unique<QTemporaryDir>();
    qputenv("PICTORIX_HOME", home_->path().toUtf8());
}

// The cache variable is pointed at a fresh folder before any window exists. The loader then finds
// only what this test put there.
void tst_Thumbnails::init() {
    cache_ = std::make_unique<QTemporaryDir>();
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", cache_->path().toUtf8());
}

// The window is deleted before the folders holding its pictures and cache are removed.
void tst_Thumbnails::cleanup() {
    delete window_;
    window_ = nullptr;
    dir_.reset();
    cache_.reset();
}

MainWindow* tst_Thumbnails::makeWindow(const QStringList& files) {
    window_ = new MainWindow(files);
    // Messages are swallowed, so a failed load cannot stop the test on a modal box.
    window_->dialogs().message = [](QWidget*, const QString&) {};
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_)) qFatal("window not shown");
    return window_;
}

QString tst_Thumbnails::picture(const QString& name, QColor colour, int width, int height) {
    // A single fill colour makes every pixel, including the centre of any scaled copy, that
    // colour.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir_->filePath(name);
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_Thumbnails::fileListShowsThumbnailsMadeInTheBackground() {
    const QString red = picture(QStringLiteral("red photo \u00e9t\u00e9.png"), Qt::red, 300, 200);
    const QString blue = picture(QStringLiteral("blue.png"), Qt::blue);
    const QString broken = dir_->filePath(QStringLiteral("broken.png"));
    // A valid PNG signature followed by junk: the file passes as a PNG by its start, then fails to
    // decode.
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\n broken");
    f.close();
    makeWindow({red, blue, broken});
    QTreeWidget* list = window_->filesPage()->fileList();
    const QAbstractItemModel* model = list->model();

    // QTRY_ polls until its timeout, because icons arrive from the background after the window is
    // shown.
    QTRY_VERIFY(near(iconColour(model->index(0, 0)), Qt::red));
    QTRY_VERIFY(near(iconColour(model->index(1, 0)), Qt::blue));
    // The broken file still becomes shown, but with no icon, and no cache file is written for it.
    QTRY_VERIFY(shown(model->index(2, 0)));
    QVERIFY(iconColour(model->index(2, 0)) == QColor());

    // Stored for other programs, under the name they look for, scaled to fit 128 pixels.
    const QImage stored(cachePath(red));
    // 300 × 200 scaled to fit 128 keeps its ratio: 128 × 200 / 300 = 85.3, giving 128 × 85.
    QCOMPARE(stored.size(), QSize(128, 85));
    // Other programs check these two keys before reusing a thumbnail. The mtime is stored in whole
    // seconds.
    QCOMPARE(stored.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(QUrl::fromLocalFile(red).toEncoded()));
    QCOMPARE(stored.text(QStringLiteral("Thumb::MTime")),
             QString::number(QFileInfo(red).lastModified().toSecsSinceEpoch()));
    QVERIFY(!QFile::exists(cachePath(broken)));
}

void tst_Thumbnails::anotherProgramsThumbnailIsShownAsItIs() {
    const QString path = picture(QStringLiteral("seen.png"), Qt::red);
    // A green image with a matching URI and mtime is placed in the cache before the window opens.
    // The red picture on disk makes a remade thumbnail tell apart from this one.
    QImage foreign(16, 16, QImage::Format_RGB32);
    foreign.fill(Qt::green);
    foreign.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
    foreign.setText(QStringLiteral("Thumb::MTime"), QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    // The cache folder is new and empty, so its thumbnail path has to be created first.
    QVERIFY(QDir().mkpath(QFileInfo(cachePath(path)).absolutePath()));
    QVERIFY(foreign.save(cachePath(path), "PNG"));

    makeWindow({path});
    const QModelIndex row = window_->filesPage()->fileList()->model()->index(0, 0);
    QTRY_VERIFY(shown(row));
    // An exact match: the stored image is used as it is, not remade from the red file.
    QCOMPARE(iconColour(row), QColor(Qt::green));
}

void tst_Thumbnails::onlyVisibleRowsAreMade() {
    QStringList paths;
    // 150 small pictures, zero-padded from p000 to p149 so their order is fixed, make a list much
    // taller than the window.
    for (int i = 0; i < 150; ++i) paths << picture(QStringLiteral("p%1.png").arg(i, 3, 10, QLatin1Char('0')), Qt::red, 8, 8);
    makeWindow(paths);
    FileListView* list = window_->filesPage()->fileList();
    const QAbstractItemModel* model = list->model();
    list->scrollToTop();
    QTRY_VERIFY(shown(model->index(0, 0)));
    ThumbnailLoader* loader = list->thumbnails()->loader();
    // Counting after the loader goes idle ensures every queued thumbnail has been written.
    QTRY_VERIFY(loader->idle());
    QVERIFY(!shown(model->index(149, 0)));
    // QDir::count includes "." and "..", hence the minus 2. Fewer than 40 files means the rows out
    // of view were not made.
    const int made = static_cast<int>(QDir(cache_->path() + QStringLiteral("/thumbnails/normal")).count()) - 2;
    QVERIFY2(made < 40, qPrintable(QString::number(made)));

    // Scrolling to the end brings the last row into view, which is what gets its thumbnail made.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QTRY_VERIFY(shown(model->index(149, 0)));
    QCOMPARE(iconColour(model->index(149, 0)), QColor(Qt::red));
}

void tst_Thumbnails::folderBrowserShowsThumbnails() {
    picture(QStringLiteral("a.png"), Qt::blue);
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("sub")));
    makeWindow();
    ShellBrowser* shell = window_->filesPage()->shellBrowser();
    shell->setFolder(dir_->path());
    QListWidget* view = shell->contentsList();
    // The view holds the "sub" folder and a.png. The folder is row 0 and the picture row 1.
    QCOMPARE(view->count(), 2);
    QTRY_COMPARE(iconColour(view->model()->index(1, 0)), QColor(Qt::blue));
    // A short pause gives a wrongly queued folder thumbnail time to appear before the checks that
    // none did.
    QTest::qWait(50);
    QVERIFY(!shown(view->model()->index(0, 0)));  // the folder keeps its icon
    QVERIFY(!view->item(0)->icon().isNull());
}

void tst_Thumbnails::fileListMenuRunsTheButtonsCommands() {
    const QString a = picture(QStringLiteral("a.png"), Qt::red);
    const QString b = picture(QStringLiteral("b.png"), Qt::blue);
    makeWindow();
    FileListView* list = window_->filesPage()->fileList();
    QMenu* menu = window_->findChild<QMenu*>(QStringLiteral("lb1filesmenu"));
    QVERIFY(menu);
    // Returns null for a missing name, which the following check turns into a failure.
    auto action = [menu](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    QVERIFY(action("Addfiles1") && action("Removeselected1") && action("Clearfilelist1"));

    // A right click on the list opens it.
    emit list->customContextMenuRequested(QPoint(5, 5));
    QTRY_VERIFY(menu->isVisible());
    menu->close();

    // The open dialog is replaced by one returning both pictures, so Add files adds a, then b.
    window_->dialogs().openPictures = [&](QWidget*) { return QStringList{a, b}; };
    action("Addfiles1")->trigger();
    QCOMPARE(list->count(), 2);
    // Row 0 is a, so removing the selection leaves only b.
    list->selectIndex(0);
    action("Removeselected1")->trigger();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->fullPath(0), b);
    action("Clearfilelist1")->trigger();
    QCOMPARE(list->count(), 0);
}

void tst_Thumbnails::openDialogPreviewsTheCurrentFile() {
    const QString path = picture(QStringLiteral("shown.png"), Qt::blue, 200, 100);
    QFileDialog dialog(nullptr, QStringLiteral("Open"), dir_->path(), QStringLiteral("PNG (*.png)"));
    // A native dialog cannot host added widgets, so Qt's own dialog is forced.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QLabel* preview = AddThumbnailPreview(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(preview->isVisible());
    // Emitted by hand, since no file is actually picked in the dialog.
    emit dialog.currentChanged(path);
    QTRY_VERIFY(!preview->pixmap().isNull());
    // 200 × 100 fits 128 as 128 × 64, and its centre (64, 32) is blue.
    QCOMPARE(preview->pixmap().size(), QSize(128, 64));
    QCOMPARE(preview->pixmap().toImage().pixelColor(64, 32), QColor(Qt::blue));
    // A folder clears the preview at once, with no wait.
    emit dialog.currentChanged(dir_->path());
    QVERIFY(preview->pixmap().isNull());
}

QTEST_MAIN(tst_Thumbnails)
#include "tst_thumbnails.moc"
