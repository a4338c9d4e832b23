/*
 * Loads thumbnails on a one-thread pool and shows them as the icons of the rows a view currently
 * shows. ThumbnailIcons gathers scroll, resize, show and row-change signals into one zero-interval
 * timer pass. That pass uses cached images at once and hands the other visible, unmarked paths to
 * ThumbnailLoader::requestOnly, which replaces the waiting list. Each job returns through a queued
 * call to finish, which caches the image, emits thumbnailReady and starts the next path, so the
 * pool thread never reads running_ or waiting_.
 */
#include "ui/thumbnail_loader.h"

#include <algorithm>

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include "engine/thumbnail_cache.h"
#include "ui/image_convert.h"
#include "ui/paths.h"

namespace {

// Cache budget in the kilobyte costs used by finish: 48 × 1024 KB, or 48 MiB of images.
constexpr int kCacheKilobytes = 48 * 1024;

}  // namespace

QImage LoadThumbnail(const QString& path) {
    try {
        const pictorix::ThumbnailLookup lookup =
            pictorix::FindOrMakeThumbnail(ToNativePath(path), pictorix::ThumbnailSize::Normal);
        // A freshly made thumbnail comes back as data; an existing one is only a file path to
        // read.
        if (!lookup.made.empty()) return ToQImage(lookup.made);
        if (!lookup.path.empty()) return QImage(FromNativePath(lookup.path));
    } catch (const std::exception&) {
        // A thumbnail is a nicety: a picture without one keeps its plain icon.
    }
    // Both a failure and an empty lookup give a null image, which finish caches like any other, so
    // a picture that cannot be read is not asked for again while it stays cached.
    return QImage();
}

// --- ThumbnailLoader ------------------------------------------------------------------

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent), done_(kCacheKilobytes) {
    // One thread keeps jobs in request order and at most one running, which matches the single
    // running_ slot.
    pool_.setMaxThreadCount(1);
}

ThumbnailLoader::~ThumbnailLoader() {
    waiting_.clear();
    pool_.waitForDone();
}

void ThumbnailLoader::requestOnly(const QStringList& paths) {
    waiting_.clear();
    for (const QString& path : paths)
        if (!done_.contains(path) && path != running_ && !waiting_.contains(path)) waiting_ << path;
    // While a job runs, its finish starts the next one.
    if (running_.isEmpty()) startNext();
}

bool ThumbnailLoader::known(const QString& path, QImage* thumbnail) const {
    // The cache owns the stored image, so a copy is handed out; a cached null image still counts
    // as known.
    const QImage* found = done_.object(path);
    if (!found) return false;
    if (thumbnail) *thumbnail = *found;
    return true;
}

void ThumbnailLoader::startNext() {
    if (waiting_.isEmpty()) return;
    running_ = waiting_.takeFirst();
    // The path is captured by value so the pool thread reads no member.
    pool_.start([this, path = running_] {
        const QImage thumbnail = LoadThumbnail(path);
        // Delivered on the loader's thread; dropped when the loader is gone.
        QMetaObject::invokeMethod(this, [this, path, thumbnail] { finish(path, thumbnail); }, Qt::QueuedConnection);
    });
}

void ThumbnailLoader::finish(const QString& path, const QImage& thumbnail) {
    running_.clear();
    // The cost is at least 1 so that null and tiny images still count; a 128×128 ARGB image of
    // 65536 bytes costs 64.
    done_.insert(path, new QImage(thumbnail), std::max<qsizetype>(1, thumbnail.sizeInBytes() / 1024));
    emit thumbnailReady(path, thumbnail);
    startNext();
}

// --- ThumbnailIcons ---------------------------------------------------------------------

ThumbnailIcons::ThumbnailIcons(QAbstractItemView* view, PathOfRow pathOfRow)
    : QObject(view), view_(view), pathOfRow_(std::move(pathOfRow)), loader_(new ThumbnailLoader(this)) {
    // A restarted single-shot zero-interval timer turns a burst of signals in one event loop pass
    // into one update.
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(0);
    connect(&updateTimer_, &QTimer::timeout, this, &ThumbnailIcons::updateVisibleRows);
    connect(loader_, &ThumbnailLoader::thumbnailReady, this, &ThumbnailIcons::showThumbnail);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailIcons::scheduleUpdate);
    QAbstractItemModel* model = view_->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &ThumbnailIcons::scheduleUpdate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ThumbnailIcons::scheduleUpdate);
    connect(model, &QAbstractItemModel::modelReset, this, &ThumbnailIcons::scheduleUpdate);
    connect(model, &QAbstractItemModel::layoutChanged, this, &ThumbnailIcons::scheduleUpdate);
    // Resizing or showing the viewport can reveal rows without moving the scroll bar.
    view_->viewport()->installEventFilter(this);
}

void ThumbnailIcons::scheduleUpdate() { updateTimer_.start(); }

bool ThumbnailIcons::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleUpdate();
    return QObject::eventFilter(watched, event);
}

// Walks every row and keeps those whose rectangle meets the viewport.
void ThumbnailIcons::updateVisibleRows() {
    QAbstractItemModel* model = view_->model();
    const QRect visible = view_->viewport()->rect();
    QStringList wanted;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!view_->visualRect(index).intersects(visible)) continue;
        if (index.data(kShownRole).toBool()) continue;
        const QString path = pathOfRow_(index);
        if (path.isEmpty()) continue;
        QImage thumbnail;
        if (loader_->known(path, &thumbnail))
            setIcon(index, thumbnail);
        else
            wanted << path;
    }
    // Sent even when empty, so that requests for rows scrolled out of view are dropped.
    loader_->requestOnly(wanted);
}

void ThumbnailIcons::showThumbnail(const QString& path, const QImage& thumbnail) {
    QAbstractItemModel* model = view_->model();
    // Matched by path rather than by a stored index, because rows may have moved while the job
    // ran; each row showing that picture gets the icon.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!index.data(kShownRole).toBool() && pathOfRow_(index) == path) setIcon(index, thumbnail);
    }
}

void ThumbnailIcons::setIcon(const QModelIndex& index, const QImage& thumbnail) {
    QAbstractItemModel* model = view_->model();
    // Marked first: the icon's change must not ask for the row again.
    model->setData(index, true, kShownRole);
    // A null thumbnail leaves the row marked with its plain icon, so it is not requested again.
    if (thumbnail.isNull()) return;
    // Centred on a transparent square, so that tall and wide pictures take the same
    // room and the names beside them stay in one column.
    const int side = std::max(thumbnail.width(), thumbnail.height());
    QPixmap square(side, side);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // A 128×96 picture gets side 128 and is drawn at (0, 16).
    painter.drawImage((side - thumbnail.width()) / 2, (side - thumbnail.height()) / 2, thumbnail);
    painter.end();
    model->setData(index, QIcon(square), Qt::DecorationRole);
}
