#include "ui/widgets/clipped_image.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace vexo {

ClippedImage::ClippedImage(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ClippedImage::setSource(const QUrl &source) {
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    reload();
}

void ClippedImage::setDecodeWidth(int width) {
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT sourceChanged();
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
        const QString path = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                             : m_source.isLocalFile()                 ? m_source.toLocalFile()
                                                                      : m_source.toString();
        QImageReader reader(path);
        const QSize natural = reader.size();
        if (m_decodeWidth > 0 && natural.isValid() && natural.width() > 0)
            reader.setScaledSize(QSize(m_decodeWidth, qMax(1, natural.height() * m_decodeWidth / natural.width())));
        m_image = reader.read();
        m_status = m_image.isNull() ? Error : Ready;
    }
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
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

}  // namespace vexo
