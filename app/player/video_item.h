// Shows the picture an engine draws (see VideoOutput). The item never touches the engine
// itself, so a hidden or missing item stalls nothing. In QML: `import Vexo.Player` and
// `EngineVideo { output: player.activeOutput }`.
#pragma once

#include "player/engine_player.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>

namespace vexo {

class VideoItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *output READ output WRITE setOutput NOTIFY outputChanged)
public:
    explicit VideoItem(QQuickItem *parent = nullptr);
    ~VideoItem() override;

    QObject *output() const { return m_output.data(); }
    void setOutput(QObject *output);
    VideoOutput *videoOutput() const { return m_output.data(); }

Q_SIGNALS:
    void outputChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void takeFrame();
    void sendSize();

    QPointer<VideoOutput> m_output;
    QImage m_frame;
    quint64 m_serial = 0;  // raised for every new picture, so each is uploaded once
};

// Registers `EngineVideo` ("Vexo.Player"); called once by the start-up before QML loads.
void registerVideoItem();

}  // namespace vexo
