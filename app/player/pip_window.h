// Picture-in-picture on the desktop: serves "vexotv/pip" and "vexotv/mpv_pip" for the host with
// a small frameless window that stays on top and shows the same engine's picture as the player
// screen. Dragging moves it, a double click or its return button brings the video back to the
// player, its close button closes it.
#pragma once

#include <vexo/abi/method_channel.h>

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>

class QQuickWindow;
class QWindow;

namespace vexo {

class VideoItem;
class VideoOutput;

class PipWindowHost : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 384;

    // `mainWindow` is the app's window: armed automatic entry opens the small window when it
    // is minimised, and its size is what the engine draws at again once the small one closes.
    PipWindowHost(abi::Messenger *messenger, QWindow *mainWindow = nullptr, QObject *parent = nullptr);
    ~PipWindowHost() override;

    QQuickWindow *window() const { return m_window.get(); }
    bool showing() const { return m_showing; }
    VideoOutput *output() const { return m_output.data(); }
    bool fill() const { return m_fill; }
    bool autoArmed() const { return m_autoEnabled; }

    // What the window's own controls do.
    void close(bool restore);

Q_SIGNALS:
    void showingChanged(bool showing);

private:
    void onPip(const abi::MethodCall &call, abi::Reply reply);
    void onMpvPip(const abi::MethodCall &call, abi::Reply reply);
    bool open(int aspectW, int aspectH);
    void tellApp(const char *channel, const QString &method, const QVariant &arguments = {});
    void windowState(bool starting, bool active);
    void onMainWindow();
    qint64 positionMs() const;

    QPointer<abi::Messenger> m_messenger;
    QPointer<QWindow> m_main;
    std::unique_ptr<QQuickWindow> m_window;
    VideoItem *m_video = nullptr;
    QPointer<VideoOutput> m_output;
    bool m_showing = false;
    bool m_fill = false;
    bool m_autoEnabled = false;
    int m_autoW = 16, m_autoH = 9;
    bool m_live = false;
    bool m_playing = false;
    std::optional<qint64> m_durationMs;
    std::optional<qint64> m_positionMs;
    qint64 m_positionAt = 0;
};

}  // namespace vexo
