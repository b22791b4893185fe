// Draws an engine's picture through libmpv's OpenGL render API into the scene graph.
// The window must run the scene graph on OpenGL. In QML: `import Vexo.Player` and
// `EngineVideo { output: player.activeOutput }`.
#pragma once

#include "player/engine_player.h"

#include <QPointer>
#include <QQuickFramebufferObject>

namespace vexo {

class VideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(QObject *output READ output WRITE setOutput NOTIFY outputChanged)
public:
    explicit VideoItem(QQuickItem *parent = nullptr);
    ~VideoItem() override;

    Renderer *createRenderer() const override;

    QObject *output() const { return m_output.data(); }
    void setOutput(QObject *output);
    VideoOutput *videoOutput() const { return m_output.data(); }

Q_SIGNALS:
    void outputChanged();

private:
    QPointer<VideoOutput> m_output;
};

}  // namespace vexo
