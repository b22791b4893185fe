// The picture of a home-media tile from the thumbnail service: what memory holds at once, else
// what its loader produces; covering the tile, decoded at the tile's physical width. A tile that
// goes before its thumbnail came withdraws its queued work.
#pragma once

#include "features/media/media_thumbs.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vexo {

class MediaPreviewItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    // A video to grab a frame of when no loader is given; empty for none.
    Q_PROPERTY(QString videoUrl READ videoUrl WRITE setVideoUrl NOTIFY keyChanged)
    // Milliseconds; 0 when unknown.
    Q_PROPERTY(double durationMs READ durationMs WRITE setDurationMs NOTIFY keyChanged)
    Q_PROPERTY(int decodeWidth READ decodeWidth WRITE setDecodeWidth NOTIFY decodeWidthChanged)
    // Whether a picture is shown (else the view shows its fallback).
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    using Loader = std::function<QCoro::Task<ThumbBytes>()>;

    explicit MediaPreviewItem(QQuickItem *parent = nullptr);
    ~MediaPreviewItem() override;

    // The service and loader the tile asks; the process-wide service by default.
    void setService(MediaThumbs *thumbs) { m_thumbs = thumbs; }
    void setLoader(Loader loader);

    QString key() const { return m_key; }
    void setKey(const QString &key);
    QString videoUrl() const { return m_videoUrl; }
    void setVideoUrl(const QString &url);
    double durationMs() const { return m_durationMs; }
    void setDurationMs(double ms);
    int decodeWidth() const { return m_decodeWidth; }
    void setDecodeWidth(int width);
    bool ready() const { return !m_image.isNull(); }
    bool hasBytes() const { return m_bytes.has_value(); }

    void paint(QPainter *painter) override;
    void componentComplete() override;

Q_SIGNALS:
    void keyChanged();
    void decodeWidthChanged();
    void readyChanged();

private:
    MediaThumbs *thumbs() const;
    void start();
    QCoro::Task<> load(QString key);
    void decode();

    QPointer<MediaThumbs> m_thumbs;
    Loader m_loader;
    QString m_key;
    QString m_videoUrl;
    double m_durationMs = 0;
    int m_decodeWidth = 0;
    bool m_asked = false;
    ThumbBytes m_bytes;
    QImage m_image;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexo
