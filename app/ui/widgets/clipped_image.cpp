/*
 * Loads a picture and paints it clipped to rounded corners. Once the component is complete,
 * reload() turns the source into a path, takes the picture from the shared cache or from decode(),
 * and sets the status; paint() then draws only the image held by the item. A preloaded resource is
 * decoded on a worker, and decode() waits for that result and scales it.
 */
#include "ui/widgets/clipped_image.h"

#include <QCache>
#include <QFuture>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace vexo {

namespace {

// The pictures of the app's own resources as decoded, by path and width: the same mark is on
// several screens at once, and each decode of the big icon is a wait on the UI thread.
QCache<QString, QImage> &decodedResources() {
    // Costs are counted in KiB, so this holds 4 MiB: a 1024 x 1024 picture at 4 bytes a pixel just
    // fits, and a larger one is not kept.
    static QCache<QString, QImage> cache(4096);  // KiB
    return cache;
}

struct Preloaded {
    QString path;
    QFuture<QImage> image;
};

std::optional<Preloaded> &preloaded() {
    static std::optional<Preloaded> picture;
    return picture;
}

QImage decode(const QString &path, int decodeWidth) {
    // result() blocks until the worker is done, so a picture asked for early waits for the running
    // decode instead of starting a second one.
    if (const std::optional<Preloaded> &p = preloaded(); p && p->path == path) {
        // What the reader does for a scaled size: the whole picture, smoothly scaled.
        const QImage whole = p->image.result();
        if (decodeWidth <= 0 || whole.isNull())
            return whole;
        // Keeps the proportions in whole numbers: 512 x 256 at width 100 gives height 50. A 1000 x
        // 3 strip would give 0, hence the minimum of 1.
        return whole.scaled(decodeWidth, qMax(1, whole.height() * decodeWidth / whole.width()), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
    }
    QImageReader reader(path);
    const QSize natural = reader.size();
    // Has to be set before read(); if the format reports no size, the picture is read at full
    // size.
    if (decodeWidth > 0 && natural.isValid() && natural.width() > 0)
        reader.setScaledSize(QSize(decodeWidth, qMax(1, natural.height() * decodeWidth / natural.width())));
    return reader.read();
}

}  // namespace

void ClippedImage::preload(const QString &path) {
    // There is one slot for the whole process: the first resource path takes it, and later calls
    // are ignored even for another path.
    if (preloaded() || !path.startsWith(QLatin1Char(':')))
        return;
    preloaded() = Preloaded{path, QtConcurrent::run([path] { return QImageReader(path).read(); })};
}

ClippedImage::ClippedImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ClippedImage::setSource(const QUrl &source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    if (isComponentComplete())
        reload();
}

void ClippedImage::setDecodeWidth(int width) {
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT sourceChanged();
    if (isComponentComplete())
        reload();
}

// Decoded once the view has set both the source and the width.
void ClippedImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    reload();
}

void ClippedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void ClippedImage::reload() {
    const Status before = m_status;
    m_image = QImage();
    if (m_source.isEmpty()) {
        m_status = Null;
    } else {
        // For example "qrc:/a.png" becomes ":/a.png", the form the reader and the cache test below
        // expect.
        const QString path = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                             : m_source.isLocalFile()                 ? m_source.toLocalFile()
                                                                      : m_source.toString();
        if (path.startsWith(QLatin1Char(':'))) {
            const QString key = path + QLatin1Char('|') + QString::number(m_decodeWidth);
            if (const QImage *known = decodedResources().object(key)) {
                m_image = *known;
            } else {
                m_image = decode(path, m_decodeWidth);
                // Failures are not cached, so the next reload tries again. The cache owns the new
                // QImage, and small pictures cost at least 1.
                if (!m_image.isNull())
                    decodedResources().insert(key, new QImage(m_image), qMax<qsizetype>(1, m_image.sizeInBytes() / 1024));
            }
        } else {
            m_image = decode(path, m_decodeWidth);
        }
        m_status = m_image.isNull() ? Error : Ready;
    }
    // Ready is announced even after Ready, since `decodedWidth` shares this signal and may have
    // changed with the new picture.
    if (m_status != before || m_status == Ready)
        Q_EMIT statusChanged();
    update();
}

void ClippedImage::paint(QPainter *painter) {
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setClipPath(clip);
    // Stretches the picture to the item's size; its proportions are kept only if the item has the
    // same ones.
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

}  // namespace vexo
