/*
 * Shows step previews and open-dialog thumbnails, decoding pictures off the GUI thread.
 * PreviewImage keeps the full picture and a scaled copy, which it remakes only when the picture or
 * the fitted size changes. PreviewWorker runs one job at a time on the Qt thread pool and keeps a
 * single waiting slot; each job's outcome comes back through a QFutureWatcher in the worker's
 * thread. PreviewPane builds the views and menu, sends jobs to its worker and shows each result or
 * message it receives. The job factories add the file name to failures, and AddThumbnailPreview
 * drops any thumbnail that arrives after the dialog's current file has changed.
 */
#include "ui/previews.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "actions/apply_action.h"
#include "core/bitmap.h"
#include "core/error.h"
#include "operations/orientation.h"
#include "pictureio/picture_io.h"
#include "ui/application.h"
#include "ui/image_convert.h"
#include "ui/thumbnail_loader.h"
#include "ui/widgets.h"

namespace {

// The picture's size shrunk to fit into `room`, keeping its proportions; never larger
// than the picture itself.
QSize FittedSize(QSize picture, QSize room) {
    // A picture that already fits is returned as it is, so it is never enlarged.
    if (picture.width() <= room.width() && picture.height() <= room.height()) return picture;
    QSize fitted = picture.scaled(room, Qt::KeepAspectRatio);
    // A very thin picture can lose a side in scaling: 4000x1 into 200x200 gives 200x0, which
    // becomes 200x1.
    return fitted.expandedTo(QSize(1, 1));
}

}  // namespace

PreviewImage::PreviewImage(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Lets layouts shrink the frame below the picture's size, since painting scales the picture
    // down to fit.
    setMinimumSize(1, 1);
}

void PreviewImage::setPicture(const QImage& picture) {
    picture_ = picture;
    // Dropping the cached copy makes the next paint scale the new picture.
    shown_ = QImage();
    message_.clear();
    update();
}

void PreviewImage::setMessage(const QString& message) {
    picture_ = QImage();
    shown_ = QImage();
    message_ = message;
    update();
}

void PreviewImage::clear() { setMessage(QString()); }

void PreviewImage::resizeEvent(QResizeEvent* event) {
    // The cached copy was fitted to the old size; paintEvent remakes it for the new one.
    shown_ = QImage();
    QFrame::resizeEvent(event);
}

void PreviewImage::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect room = contentsRect();
    if (!picture_.isNull() && !room.isEmpty()) {
        const QSize size = FittedSize(picture_.size(), room.size());
        // Scaling happens only when the fitted size changes, and FastTransformation samples
        // nearest-neighbour.
        if (shown_.size() != size)
            shown_ = size == picture_.size() ? picture_
                                              : picture_.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // The picture is centred in the contents: with a room 400 wide at left 2 and a picture 300
        // wide, it is drawn at x 52.
        const QPoint at(room.left() + (room.width() - size.width()) / 2,
                        room.top() + (room.height() - size.height()) / 2);
        painter.drawImage(at, shown_);
    } else if (!message_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // The message keeps a 6-pixel margin from the frame and wraps at word boundaries.
        painter.drawText(room.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, message_);
    }
}

void PreviewImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

PreviewWorker::PreviewWorker(QObject* parent) : QObject(parent) {
    // The isFinished check keeps a signal left over from an earlier future from finishing a newly
    // started job. The running_ check ignores a signal after waitForIdle has already finished the
    // job.
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] {
        if (running_ && future_.isFinished()) finish();
    });
}

PreviewWorker::~PreviewWorker() {
    // The job may still use the picture file; let it end before the window goes.
    waiting_.reset();
    // Returns without calling finish, so nothing is emitted during destruction.
    if (running_) future_.waitForFinished();
}

void PreviewWorker::request(Job job) {
    if (running_) {
        // Replaces any job already waiting, so only the newest request ever runs next.
        waiting_ = std::move(job);
        return;
    }
    start(std::move(job));
}

void PreviewWorker::discard() {
    waiting_.reset();
    // Stays false when nothing runs, so the next started job is never discarded by mistake.
    discardRunning_ = running_;
}

void PreviewWorker::start(Job job) {
    running_ = true;
    discardRunning_ = false;
    // The job is moved into the task. An exception becomes the outcome's message and leaves its
    // picture null.
    future_ = QtConcurrent::run([job = std::move(job)]() -> Outcome {
        Outcome outcome;
        try {
            outcome.picture = job();
        } catch (const std::exception& e) {
            outcome.message = QString::fromUtf8(e.what());
        } catch (...) {
            outcome.message = QStringLiteral("Unknown error");
        }
        return outcome;
    });
    watcher_.setFuture(future_);
}

void PreviewWorker::finish() {
    running_ = false;
    // Any waiting job makes the running job's result stale, so that result is dropped even when it
    // was not discarded.
    if (waiting_) {
        // A newer request came in meanwhile: this result is already out of date.
        Job next = std::move(*waiting_);
        waiting_.reset();
        start(std::move(next));
        return;
    }
    if (discardRunning_) return;
    Outcome outcome = future_.result();
    emit ready(outcome.picture, outcome.message);
}

void PreviewWorker::waitForIdle() {
    // Loops because finish may start the waiting job. Each turn waits for one job, and only the
    // last one emits its result.
    while (running_) {
        future_.waitForFinished();
        finish();
    }
}

namespace {

// The picture as a run sees it before its actions: upright when auto-rotation is on.
pictorix::Bitmap LoadAsTheRunSeesIt(const std::string& path, bool autorotate) {
    pictorix::Bitmap bitmap;
    pictorix::PictureMetadata metadata;
    // Metadata is read only when the picture is to be turned upright.
    pictorix::LoadPicture(path, bitmap, autorotate ? &metadata : nullptr);
    if (autorotate) pictorix::TurnUprightByMetadata(bitmap, metadata);
    return bitmap;
}

}  // namespace

QImage ReadPreviewPicture(const std::string& path, bool autorotate) {
    return ToQImage(LoadAsTheRunSeesIt(path, autorotate));
}

QImage ReadActionPreviewPicture(const std::string& path, const std::vector<std::string>& actions, bool autorotate) {
    pictorix::Bitmap bitmap = LoadAsTheRunSeesIt(path, autorotate);
    // Actions are applied in list order.
    for (const std::string& action : actions) pictorix::ApplyAction(action, bitmap, pictorix::ActionPurpose::Preview);
    return ToQImage(bitmap);
}

PreviewPane::PreviewPane(QWidget* page, const Names& names) : QObject(page) {
    panel_ = Named(new QWidget, names.panel);
    panel_->setMinimumSize(1, 1);
    box_ = Named(new QGroupBox(QStringLiteral("Preview"), panel_), names.box);
    image_ = Named(new PreviewImage(box_), names.image);
    // The label is a child of the picture so that centreNoneLabel can place it over it.
    none_ = Named(new QLabel(QStringLiteral("(none)"), image_), names.none);
    none_->setEnabled(false);
    none_->adjustSize();
    image_->setContextMenuPolicy(Qt::CustomContextMenu);
    menu_ = Named(new QMenu(page), names.menu);
    fullScreen_ = AddNamedAction(menu_, names.fullScreen, "Full screen");
    ConnectGuarded(fullScreen_, &QAction::triggered, this, &PreviewPane::onFullScreenChosen);
    ConnectGuarded(menu_, &QMenu::aboutToShow, this, &PreviewPane::onMenuShown);
    connect(image_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(image_->mapToGlobal(at)); });
    ConnectGuarded(image_, &PreviewImage::doubleClicked, this, &PreviewPane::onFullScreenChosen);
    // Double-clicking the group box around the picture also opens the full-screen view.
    box_->installEventFilter(this);

    worker_ = new PreviewWorker(this);
    // An empty message means the job succeeded.
    connect(worker_, &PreviewWorker::ready, this, [this](const QImage& picture, const QString& message) {
        if (message.isEmpty())
            image_->setPicture(picture);
        else
            image_->setMessage(message);
    });
}

// Deleting the worker here waits for a running job before the pane's views can go away.
PreviewPane::~PreviewPane() { delete worker_; }

void PreviewPane::request(PreviewWorker::Job job) {
    none_->hide();
    worker_->request(std::move(job));
}

void PreviewPane::clear() {
    // Discarding first keeps a running job's result from refilling the view just cleared.
    worker_->discard();
    image_->clear();
    none_->show();
}

void PreviewPane::centreNoneLabel() {
    // For example, an image 300 wide with a label 60 wide puts the label at x 120.
    none_->move(image_->width() / 2 - none_->width() / 2, image_->height() / 2 - none_->height() / 2);
}

void PreviewPane::onFullScreenChosen() {
    if (image_->hasPicture()) emit fullScreenRequested(image_->picture());
}

void PreviewPane::onMenuShown() { fullScreen_->setEnabled(image_->hasPicture()); }

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    // The filter returns the base result, so the box still receives the double-click itself.
    if (watched == box_ && event->type() == QEvent::MouseButtonDblClick) Guarded([this] { onFullScreenChosen(); });
    return QObject::eventFilter(watched, event);
}

namespace {

// The preview's message names the file that could not be shown.
template <class F>
QImage NamingFailures(const std::string& path, F&& read) {
    try {
        return read();
    } catch (const std::exception& e) {
        // Only the part after the last slash is shown: "/a/b.jpg" gives "b.jpg: " followed by the
        // message. A path ending in a slash has an empty name and keeps the whole path.
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        throw pictorix::Error((name.empty() ? path : name) + ": " + e.what());
    }
}

}  // namespace

PreviewWorker::Job PreviewPictureJob(const std::string& path, bool autorotate) {
    // The path is captured by value because the job runs later, on a pool thread.
    return [path, autorotate] { return NamingFailures(path, [&] { return ReadPreviewPicture(path, autorotate); }); };
}

PreviewWorker::Job ActionPreviewJob(const std::string& path, std::vector<std::string> actions, bool autorotate) {
    return [path, actions = std::move(actions), autorotate] {
        return NamingFailures(path, [&] { return ReadActionPreviewPicture(path, actions, autorotate); });
    };
}

// --- The open dialogs' preview ------------------------------------------------------

QLabel* AddThumbnailPreview(QFileDialog* dialog) {
    auto* preview = new QLabel(dialog);
    preview->setObjectName(QStringLiteral("filepreview"));
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFixedSize(140, 140);
    // The preview gets a new column spanning every row, but only when the dialog's layout is a
    // grid.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1, Qt::AlignTop);
    // Wider by the preview, so the file view keeps the room it had.
    dialog->resize(dialog->width() + preview->width() + 12, dialog->height());

    // The loader is a child of the preview, so it is deleted with it.
    auto* loader = new ThumbnailLoader(preview);
    auto show = [preview](const QImage& thumbnail) {
        preview->setPixmap(thumbnail.isNull() ? QPixmap() : QPixmap::fromImage(thumbnail));
    };
    QObject::connect(dialog, &QFileDialog::currentChanged, preview, [preview, loader, show](const QString& path) {
        // Records which path is current, so thumbnails that arrive late for other paths can be
        // dropped.
        preview->setProperty("picture", path);
        show(QImage());
        // Folders and an empty selection leave the preview blank.
        if (path.isEmpty() || !QFileInfo(path).isFile()) return;
        QImage thumbnail;
        // A thumbnail the loader already has is shown at once; any other is requested and shown
        // when thumbnailReady arrives.
        if (loader->known(path, &thumbnail))
            show(thumbnail);
        else
            loader->requestOnly({path});
    });
    QObject::connect(loader, &ThumbnailLoader::thumbnailReady, preview,
                     [preview, show](const QString& path, const QImage& thumbnail) {
                         if (preview->property("picture").toString() == path) show(thumbnail);
                     });
    return preview;
}

QStringList ChoosePicturesWithPreview(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filters, bool several) {
    QFileDialog dialog(parent, title, folder, filters);
    // The preview needs Qt's own dialog, whose layout it can extend.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    AddThumbnailPreview(&dialog);
    // A cancelled dialog returns an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}
