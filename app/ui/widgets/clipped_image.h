// A picture drawn into a rounded rectangle, decoded at a given width. `status` tells whether the
// file could be read, so a view can show its own stand-in.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class ClippedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // The width the picture was decoded at (0 before).
    Q_PROPERTY(int decodedWidth READ decodedWidth NOTIFY statusChanged)
public:
    enum Status { Null, Ready, Error };
    Q_ENUM(Status)

    explicit ClippedImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Status status() const { return m_status; }
    int decodedWidth() const { return m_image.width(); }

    void paint(QPainter *painter) override;

    // Starts decoding one of the app's own pictures (":/...") at its full size on a worker, for the
    // marks the first screen shows: each then only scales it.
    static void preload(const QString &path);

protected:
    void componentComplete() override;

Q_SIGNALS:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

private:
    void reload();

    QUrl m_source;
    int m_decodeWidth = 0;
    qreal m_radius = 0;
    Status m_status = Null;
    QImage m_image;
};

}  // namespace vexo
