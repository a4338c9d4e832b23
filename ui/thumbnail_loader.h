#pragma once
// Thumbnails made in the background from the desktop's shared thumbnail cache, and their
// display as the icons of a view's visible rows.
#include <QAbstractItemView>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <functional>

// Reads or makes thumbnails (128 pixels) on its own pool thread, one at a time. Only the
// newest list of requests waits: a view asks for its visible rows again after each
// scroll, so a long list never queues more than one screenful.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    // Forgets the waiting requests and waits for the running one.
    ~ThumbnailLoader() override;

    // Replaces the waiting requests by these pictures, in order; known ones are skipped.
    void requestOnly(const QStringList& paths);
    // The thumbnail of a picture whose work has ended: a null image for a picture that
    // cannot be read. False while it is unknown.
    bool known(const QString& path, QImage* thumbnail) const;
    bool idle() const { return running_.isEmpty() && waiting_.isEmpty(); }

signals:
    // The work for a picture ended; the image is null when it cannot be read.
    void thumbnailReady(const QString& path, const QImage& thumbnail);

private:
    void startNext();
    void finish(const QString& path, const QImage& thumbnail);

    QThreadPool pool_;
    QStringList waiting_;
    QString running_;
    QCache<QString, QImage> done_;  // cost in kilobytes
};

// The thumbnail of one picture, read from the cache or made (and stored) now; a null
// image when the picture cannot be read. Runs on any thread.
QImage LoadThumbnail(const QString& path);

// Puts thumbnails in place of the icons of a view's visible rows (column 0), asking its
// loader for them after every scroll, resize or change of the rows.
class ThumbnailIcons : public QObject {
    Q_OBJECT
public:
    // The picture a row shows; empty for rows without one (folders).
    using PathOfRow = std::function<QString(const QModelIndex&)>;
    // The data role that marks a row whose icon is its thumbnail.
    static constexpr int kShownRole = Qt::UserRole + 70;

    ThumbnailIcons(QAbstractItemView* view, PathOfRow pathOfRow);

    ThumbnailLoader* loader() const { return loader_; }
    // Asks for the visible rows' thumbnails soon (the requests of one event loop pass are one).
    void scheduleUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateVisibleRows();
    void showThumbnail(const QString& path, const QImage& thumbnail);
    void setIcon(const QModelIndex& index, const QImage& thumbnail);

    QAbstractItemView* view_;
    PathOfRow pathOfRow_;
    ThumbnailLoader* loader_;
    QTimer updateTimer_;
};
