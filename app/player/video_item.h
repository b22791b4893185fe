// Shows the picture an engine draws (see VideoOutput). The item never touches the engine
// itself, so a hidden or missing item stalls nothing. In QML: `import Vexo.Player` and
// `EngineVideo { output: player.activeOutput }`.
#pragma once

#include "player/engine_player.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>

namespace vexo {

class MpvEngine;

class VideoItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject *output READ output WRITE setOutput NOTIFY outputChanged)
    // The player on screen: drawn by the GPU where the scene graph runs on OpenGL (pending and
    // off-screen players keep the engine's software picture). Of several items of one window
    // asking for it, the one that asked last draws; the renderer passes between them as it is.
    Q_PROPERTY(bool gpu READ gpu WRITE setGpu NOTIFY gpuChanged)
public:
    explicit VideoItem(QQuickItem *parent = nullptr);
    ~VideoItem() override;

    QObject *output() const { return m_output.data(); }
    void setOutput(QObject *output);
    VideoOutput *videoOutput() const { return m_output.data(); }
    bool gpu() const { return m_gpu; }
    void setGpu(bool on);

    // Off: every item keeps the software picture (set before windows show).
    static void setGpuAllowed(bool on);

Q_SIGNALS:
    void outputChanged();
    void gpuChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void takeFrame();
    void sendSize();
    void refreshGpu();
    void bindEngine();

    QPointer<VideoOutput> m_output;
    QPointer<MpvEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QImage m_frame;
    bool m_gpu = false;
    bool m_gpuWished = false;
    quint64 m_serial = 0;  // raised for every new picture, so each is uploaded once
};

// Registers `EngineVideo` ("Vexo.Player"); called once by the start-up before QML loads.
void registerVideoItem();

}  // namespace vexo
