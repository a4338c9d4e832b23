#pragma once
// The picture views of steps 1 and 2 and the worker that decodes for them, and the
// thumbnail preview of the open dialogs.
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Shows one picture centred, shrunk to fit when larger than the view and never
// enlarged, sampled nearest-neighbour. It keeps the picture at full size (the viewer
// opens it from here); instead of a picture it can show a message.
class PreviewImage : public QFrame {
    Q_OBJECT
public:
    explicit PreviewImage(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    void setMessage(const QString& message);
    void clear();

    bool hasPicture() const { return !picture_.isNull(); }
    const QImage& picture() const { return picture_; }
    const QString& message() const { return message_; }

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage picture_;
    QImage shown_;  // picture_ at the size it is drawn, made when first needed
    QString message_;
};

// Runs preview work (reading a picture, applying actions) on a pool thread, one job at
// a time. A request made while a job runs waits; a later request replaces a waiting
// one, so a quick click through a long list decodes only the newest picture, and only
// the result of the newest request is delivered.
class PreviewWorker : public QObject {
    Q_OBJECT
public:
    // Returns the picture to show; throws to show its message instead.
    using Job = std::function<QImage()>;

    explicit PreviewWorker(QObject* parent = nullptr);
    ~PreviewWorker() override;

    void request(Job job);
    bool idle() const { return !running_; }
    // Forgets the waiting request and the result of the running one.
    void discard();
    // Blocks until every request has run and its result has been delivered.
    void waitForIdle();

signals:
    // The picture of the newest request, or the message of its failure.
    void ready(const QImage& picture, const QString& message);

private:
    struct Outcome {
        QImage picture;
        QString message;
    };
    void start(Job job);
    void finish();

    QFuture<Outcome> future_;
    QFutureWatcher<Outcome> watcher_;
    std::optional<Job> waiting_;
    bool running_ = false;
    bool discardRunning_ = false;
};

// A preview pane of steps 1 and 2: its panel, the "Preview" group box, the picture with
// its "(none)" label, a context menu whose full-screen command double-clicking the
// picture or the box runs too, and the worker that decodes for it.
class PreviewPane : public QObject {
    Q_OBJECT
public:
    // The object names of the pane's parts.
    struct Names {
        const char *panel, *box, *image, *none, *menu, *fullScreen;
    };

    PreviewPane(QWidget* page, const Names& names);
    // The worker waits for a running job; nothing it delivers reaches the views then.
    ~PreviewPane() override;

    QWidget* panel() const { return panel_; }
    QGroupBox* box() const { return box_; }
    PreviewImage* image() const { return image_; }
    QLabel* noneLabel() const { return none_; }
    PreviewWorker* worker() const { return worker_; }

    // Hides "(none)" and has the worker make the picture to show.
    void request(PreviewWorker::Job job);
    // Puts "(none)" in the middle of the picture, after a change of size.
    void centreNoneLabel();
    // Forgets what is shown and pending and shows "(none)".
    void clear();
    // The picture in the viewer, when there is one.
    void onFullScreenChosen();
    void onMenuShown();

signals:
    void fullScreenRequested(const QImage& picture);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* panel_;
    QGroupBox* box_;
    PreviewImage* image_;
    QLabel* none_;
    QMenu* menu_;
    QAction* fullScreen_;
    PreviewWorker* worker_;
};

// The work of the two previews, run on the worker's thread. With `autorotate` (the
// run's [metadata] autorotate) the picture is turned upright by its metadata first,
// as a run turns it; the full-screen viewer shows what the preview shows.
// Step 1: the picture as read.
QImage ReadPreviewPicture(const std::string& path, bool autorotate = true);
// Step 2: the picture with every action applied as the preview applies them.
QImage ReadActionPreviewPicture(const std::string& path, const std::vector<std::string>& actions,
                                bool autorotate = true);
// The two as the worker's jobs: a failure's message names the file.
PreviewWorker::Job PreviewPictureJob(const std::string& path, bool autorotate = true);
PreviewWorker::Job ActionPreviewJob(const std::string& path, std::vector<std::string> actions,
                                    bool autorotate = true);

class QFileDialog;

// Puts a thumbnail of the dialog's current file beside its file view (the dialog must be
// Qt's own, not the desktop's) and returns the label that shows it.
QLabel* AddThumbnailPreview(QFileDialog* dialog);
// The open dialog for pictures with that preview: Qt's own dialog with the title, start
// folder and filters given, one file or several. The chosen files; empty when cancelled.
QStringList ChoosePicturesWithPreview(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filters, bool several);
