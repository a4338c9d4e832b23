// The batch runner: a run off the GUI thread whose signals arrive on it in order, the
// replace question answered from the GUI thread, and a cancel that stops the writes.
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "ui/batch_runner.h"
#include "ui/paths.h"

using pictorix::ReplaceAnswer;

// Each test slot gets a fresh temporary folder from init(), so the pictures and outputs of one
// test never meet those of another.
class tst_BatchRunner : public QObject {
    Q_OBJECT

private slots:
    void init();
    void signalsArriveOnTheGuiThreadInOrder();
    void cancelAfterTheFirstFileWritesNoMore();

private:
    // Three pictures a.png, b.png, c.png in the temporary folder.
    std::vector<pictorix::FileEntry> threePictures();
    // The path of the .jpg output for a source name, in the same temporary folder, where the tests
    // look for what the run wrote.
    QString output(const char* name) const { return dir_->filePath(QString::fromLatin1(name) + ".jpg"); }
    // Runs to the end and returns the result.
    pictorix::BatchResult finish(BatchRunner& runner);

    std::unique_ptr<QTemporaryDir> dir_;
};

// QtTest calls init() before every test slot; replacing the pointer deletes the previous folder
// with its files.
void tst_BatchRunner::init() { dir_ = std::make_unique<QTemporaryDir>(); }

std::vector<pictorix::FileEntry> tst_BatchRunner::threePictures() {
    std::vector<pictorix::FileEntry> files;
    for (const char* name : {"a", "b", "c"}) {
        QImage image(12, 6, QImage::Format_RGB32);
        image.fill(Qt::darkYellow);
        const QString path = dir_->filePath(QString::fromLatin1(name) + ".png");
        // qFatal stops the whole run, because a missing source would make every later check
        // meaningless.
        if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
        files.push_back(pictorix::FileEntry::FromPath(ToNativePath(path)));
    }
    return files;
}

pictorix::BatchResult tst_BatchRunner::finish(BatchRunner& runner) {
    pictorix::BatchResult result;
    bool ended = false;
    // Connected before waiting so the result is caught; the lambda writes to locals that live
    // until qWaitFor returns.
    connect(&runner, &BatchRunner::finished, this, [&](const pictorix::BatchResult& r) {
        result = r;
        ended = true;
    });
    // qWaitFor spins the event loop, which is what delivers the runner's queued signals to this
    // thread; the limit is one minute.
    if (!QTest::qWaitFor([&] { return ended; }, 60000)) qFatal("the run did not end");
    return result;
}

void tst_BatchRunner::signalsArriveOnTheGuiThreadInOrder() {
    const auto files = threePictures();
    // A three-byte b.jpg already exists, so only b raises the replace question; the size check
    // later proves it was overwritten.
    QFile old(output("b"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    pictorix::ConversionSettings settings;
    settings.fileoptions.iffileexists = 2;  // ask
    BatchRunner runner;
    QStringList events;
    bool allOnGuiThread = true;
    // Compares against the test object's thread, the GUI thread; one call from elsewhere leaves
    // the flag false for good.
    auto onGui = [&] { allOnGuiThread = allOnGuiThread && QThread::currentThread() == thread(); };
    connect(&runner, &BatchRunner::progress, this, [&](int position, int) {
        onGui();
        events << QString::number(position);
    });
    connect(&runner, &BatchRunner::replaceQuestion, this, [&](const QString& path) {
        onGui();
        events << QFileInfo(path).fileName();
        // The answer is given from inside the slot that received the question, on the GUI thread.
        runner.answerReplace(ReplaceAnswer::Yes);
    });
    connect(&runner, &BatchRunner::finished, this, [&] {
        onGui();
        events << "end";
    });
    runner.start(files, {}, settings, 2);
    QVERIFY(runner.running());
    const pictorix::BatchResult result = finish(runner);

    QVERIFY(result.completed && !result.cancelled);
    QVERIFY(!runner.running());
    QVERIFY(allOnGuiThread);
    QVERIFY2(events.contains("b.jpg"), qPrintable(events.join(' ')));
    QCOMPARE(events.last(), QStringLiteral("end"));
    // With four positions per file, as the cancel test's position 4 marks the first file done,
    // three files end at 3 × 4 = 12, the last progress before "end".
    QCOMPARE(events[events.size() - 2], QStringLiteral("12"));
    QVERIFY(QFileInfo(output("b")).size() > 3);  // replaced
    for (const char* name : {"a", "c"}) QVERIFY(QFileInfo::exists(output(name)));
}

void tst_BatchRunner::cancelAfterTheFirstFileWritesNoMore() {
    const auto files = threePictures();
    BatchRunner runner;
    // Cancelled on the run's own thread the moment the first file is done, so the
    // test does not race the next write.
    connect(
        &runner, &BatchRunner::progress, &runner,
        [&](int position, int) {
            // Position 4 is the end of the first file; a direct connection makes the cancel take
            // effect before the run moves to b.
            if (position == 4) runner.cancel();
        },
        Qt::DirectConnection);
    runner.start(files, {}, pictorix::ConversionSettings{}, 3);
    const pictorix::BatchResult result = finish(runner);

    QVERIFY(QFileInfo::exists(output("a")));
    QVERIFY(result.cancelled);
    // Neither b nor c exists, so the cancel was honoured before either later file was written.
    QVERIFY(!QFileInfo::exists(output("b")));
    QVERIFY(!QFileInfo::exists(output("c")));
}

QTEST_MAIN(tst_BatchRunner)
#include "tst_batch_runner.moc"
