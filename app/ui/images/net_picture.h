// The drawn part of NetImage: a network picture decoded at its drawn width (decodeWidth × the
// screen's pixel ratio) that keeps showing the previous picture while a changed address loads.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class NetImageLoader;

class NetPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // Logical px; 0 decodes at the picture's own size.
    Q_PROPERTY(qreal decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY decodeWidthChanged)
    // Image.Stretch, Image.PreserveAspectFit or Image.PreserveAspectCrop.
    Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    // Ask for the large poster size.
    Q_PROPERTY(bool large READ large WRITE setLarge NOTIFY largeChanged)
    // Rounded corners and a Gaussian blur (edges clamped), both in logical px of the drawn picture.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    // The address after the poster-size rewrite, and the decoded size of the shown picture.
    Q_PROPERTY(QString requestedSource READ requestedSource NOTIFY statusChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureChanged)
public:
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)
    enum Fill { Stretch = 0, PreserveAspectFit = 1, PreserveAspectCrop = 2 };

    explicit NetPicture(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    qreal decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(qreal width);
    int fillMode() const { return m_fill; }
    void setFillMode(int mode);
    bool large() const { return m_large; }
    void setLarge(bool large);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    qreal blur() const { return m_blur; }
    void setBlur(qreal sigma);
    Status status() const { return m_status; }
    bool hasPicture() const { return !m_image.isNull(); }
    QString requestedSource() const { return m_requested; }
    QSize pictureSize() const { return m_image.size(); }

    // Tests point pictures at a loader of their own.
    static void setLoaderForTests(NetImageLoader *loader);

Q_SIGNALS:
    void sourceChanged();
    void decodeWidthChanged();
    void fillModeChanged();
    void largeChanged();
    void radiusChanged();
    void blurChanged();
    void statusChanged();
    void pictureChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void scheduleLoad();
    void load();
    void setStatus(Status status);
    void show(const QImage &image);

    QString m_source;
    qreal m_decodeWidth = 0;
    int m_fill = PreserveAspectFit;
    bool m_large = false;
    qreal m_radius = 0;
    qreal m_blur = 0;
    QString m_shapedKey;
    Status m_status = Null;
    QString m_requested;
    int m_requestedWidth = -1;
    int m_generation = 0;
    bool m_loadQueued = false;
    QImage m_image;
    bool m_imageChanged = false;
};

}  // namespace vexo
