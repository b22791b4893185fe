/*
 * Shows an attached video output in a small window of its own and reports its state over two
 * message channels. A caller first attaches an output, then keeps playing state and position up to
 * date, and asks for entry; minimising the main window also enters when that is armed. Requests,
 * the window's buttons and the window manager all end in the same close, which hands the picture
 * back and reports where playback stood. The window is built on first use and afterwards hidden
 * and reused.
 */
#include "player/pip_window.h"

#include "core/clock.h"
#include "player/engine_player.h"
#include "player/video_item.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

// Entry and exit requests arrive on the first channel, which also carries the starting, changed,
// closed and restore messages. The second takes the output and its playback state and sends the
// window's starting and active flags.
constexpr const char *kPip = "vexotv/pip";
constexpr const char *kMpvPip = "vexotv/mpv_pip";
constexpr int kButton = 28;
constexpr int kMargin = 8;

// The window's controls over the picture: return and close at the top right while the pointer
// is over the window; elsewhere a press drags the window.
class PipChrome : public QQuickPaintedItem {
public:
    PipChrome(PipWindowHost *host, QQuickItem *parent) : QQuickPaintedItem(parent), m_host(host) {
        // An item gets neither mouse presses nor hover events unless it asks for them; without
        // hover, m_hover would stay false and the buttons would not be drawn.
        setAcceptedMouseButtons(Qt::LeftButton);
        setAcceptHoverEvents(true);
        setObjectName(u"pipChrome"_s);
    }

    // Painting and hit testing share these rectangles, so a button moves in both at once. In a
    // window 384 wide, close spans x 348 to 376 and return 314 to 342.
    QRectF closeRect() const { return QRectF(width() - kMargin - kButton, kMargin, kButton, kButton); }
    QRectF returnRect() const { return closeRect().translated(-(kButton + 6), 0); }

    void paint(QPainter *p) override {
        if (!m_hover)
            return;
        p->setRenderHint(QPainter::Antialiasing);
        QLinearGradient shade(0, 0, 0, kButton + 2 * kMargin);
        shade.setColorAt(0, QColor(0, 0, 0, 150));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p->fillRect(QRectF(0, 0, width(), kButton + 2 * kMargin), shade);
        for (const QRectF &r : {closeRect(), returnRect()}) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 120));
            p->drawEllipse(r);
        }
        QPen pen(Qt::white, 2);
        pen.setCapStyle(Qt::RoundCap);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        const QRectF c = closeRect().adjusted(9, 9, -9, -9);
        p->drawLine(c.topLeft(), c.bottomRight());
        p->drawLine(c.topRight(), c.bottomLeft());
        // Return: a box with an arrow out of its corner, back to the big window.
        const QRectF r = returnRect().adjusted(8, 8, -8, -8);
        p->drawRect(r.adjusted(0, 3, -3, 0));
        p->drawLine(QPointF(r.center().x(), r.center().y() + 1), QPointF(r.right(), r.top()));
        p->drawLine(QPointF(r.right() - 4, r.top()), QPointF(r.right(), r.top()));
        p->drawLine(QPointF(r.right(), r.top()), QPointF(r.right(), r.top() + 4));
    }

    void setHover(bool on) {
        if (on == m_hover)
            return;
        m_hover = on;
        update();
    }

protected:
    void hoverEnterEvent(QHoverEvent *) override { setHover(true); }
    void hoverLeaveEvent(QHoverEvent *) override { setHover(false); }
    void mousePressEvent(QMouseEvent *e) override {
        if (closeRect().contains(e->position())) {
            m_host->close(false);
            return;
        }
        if (returnRect().contains(e->position())) {
            m_host->close(true);
            return;
        }
        // The window has no frame to grab, so the window system is asked to run the drag from this
        // press.
        if (window())
            window()->startSystemMove();
    }
    // The first press of a double click has already gone through mousePressEvent. If that press
    // closed the window, this second close returns at once.
    void mouseDoubleClickEvent(QMouseEvent *) override { m_host->close(true); }

private:
    PipWindowHost *m_host;
    bool m_hover = false;
};

// A value counts when it is a real boolean; a missing key or a number such as 1 gives the
// fallback. Passing the current value as fallback lets a partial update leave a flag as it was.
bool flagOf(const QVariantMap &m, const QString &key, bool fallback) {
    const QVariant v = m.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

}  // namespace

PipWindowHost::PipWindowHost(abi::Messenger *messenger, QWindow *mainWindow, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_main(mainWindow) {
    if (m_messenger) {
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kPip),
                                [this](const abi::MethodCall &c, abi::Reply r) { onPip(c, r); });
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kMpvPip),
                                [this](const abi::MethodCall &c, abi::Reply r) { onMpvPip(c, r); });
    }
    if (m_main)
        connect(m_main, &QWindow::visibilityChanged, this, &PipWindowHost::onMainWindow);
}

PipWindowHost::~PipWindowHost() {
    if (m_messenger) {
        // Both handlers capture this, so they must be gone before the object is. The messenger is
        // held weakly and may have been destroyed first.
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kPip), {});
        m_messenger->setHandler(abi::Side::Host, QString::fromLatin1(kMpvPip), {});
    }
}

void PipWindowHost::tellApp(const char *channel, const QString &method, const QVariant &arguments) {
    if (m_messenger)
        m_messenger->send(abi::Side::Host, QString::fromLatin1(channel), abi::MethodCall{method, arguments});
}

void PipWindowHost::windowState(bool starting, bool active) {
    tellApp(kMpvPip, u"state"_s, QVariantMap{{u"starting"_s, starting}, {u"active"_s, active}});
}

// Reports arrive now and then, so the time since the last one is added while playing: 60000
// reported 1500 ms ago gives 61500, or 61000 if that is the duration. Without a report the answer
// is 0.
qint64 PipWindowHost::positionMs() const {
    if (!m_positionMs)
        return 0;
    qint64 p = *m_positionMs + (m_playing ? Clock::monotonicMs() - m_positionAt : 0);
    if (m_durationMs)
        p = std::min(p, *m_durationMs);
    return p;
}

void PipWindowHost::onPip(const abi::MethodCall &call, abi::Reply reply) {
    const QVariantMap a = call.arguments.toMap();
    if (call.method == QLatin1String("allowed")) {
        reply(abi::MethodResult::success(true));
    } else if (call.method == QLatin1String("enter")) {
        // A missing aspect reads as 0, which open turns into 16:9. The reply is false while no
        // output is attached.
        reply(abi::MethodResult::success(open(a.value(u"aspectW"_s).toInt(), a.value(u"aspectH"_s).toInt())));
    } else if (call.method == QLatin1String("openSettings")) {
        reply(abi::MethodResult::success(false));  // the desktop has no such settings
    } else if (call.method == QLatin1String("setAutoEnter")) {
        m_autoEnabled = flagOf(a, u"enabled"_s, false);
        // The defaults cover missing keys; the shape is kept until the main window is minimised.
        m_autoW = a.value(u"aspectW"_s, 16).toInt();
        m_autoH = a.value(u"aspectH"_s, 9).toInt();
        reply(abi::MethodResult::success());
    } else if (call.method == QLatin1String("stop")) {
        close(flagOf(a, u"restore"_s, false));
        reply(abi::MethodResult::success());
    } else if (call.method == QLatin1String("release")) {
        reply(abi::MethodResult::success());
    } else {
        reply(abi::MethodResult::notImplemented());
    }
}

void PipWindowHost::onMpvPip(const abi::MethodCall &call, abi::Reply reply) {
    const QVariantMap a = call.arguments.toMap();
    if (call.method == QLatin1String("attach")) {
        // Only a video output of this process can be shown.
        auto *output = qobject_cast<VideoOutput *>(a.value(u"output"_s).value<QObject *>());
        // Closing comes before the new output is stored, because close gives the frame size back
        // to m_output and reports the position that belongs to it.
        if (output && output != m_output && m_showing)
            close(false);
        m_output = output;
        // State of the previous title must not leak into the next one, so position and duration
        // stay unknown until an update brings them. Attaching the same output again resets them
        // too.
        m_live = false;
        m_playing = false;
        m_durationMs.reset();
        m_positionMs.reset();
        reply(abi::MethodResult::success(output != nullptr));
        return;
    }
    if (call.method == QLatin1String("update")) {
        m_live = flagOf(a, u"live"_s, m_live);
        if (a.contains(u"playing"_s) || a.contains(u"positionMs"_s)) {
            // Keep the extrapolated position when only the playing flag changes.
            const qint64 now = positionMs();
            // The position has to be worked out before this flag changes. Pausing 2000 ms after a
            // report of 10000 stores 12000; computed afterwards it would fall back to 10000.
            m_playing = flagOf(a, u"playing"_s, m_playing);
            m_positionMs = a.contains(u"positionMs"_s) ? a.value(u"positionMs"_s).toLongLong() : now;
            m_positionAt = Clock::monotonicMs();
        }
        m_fill = flagOf(a, u"fill"_s, m_fill);
        if (a.contains(u"durationMs"_s))
            m_durationMs = a.value(u"durationMs"_s).toLongLong();
        if (a.contains(u"auto"_s))
            m_autoEnabled = flagOf(a, u"auto"_s, m_autoEnabled);
    } else if (call.method == QLatin1String("abandon")) {
        // This disarms automatic entry and leaves a window that is already open alone.
        m_autoEnabled = false;
    } else if (call.method == QLatin1String("detach")) {
        // close still needs the output to restore its frame size, so it runs before the pointer is
        // cleared.
        if (m_showing)
            close(false);
        m_output = nullptr;
    } else if (call.method == QLatin1String("stop")) {
        close(flagOf(a, u"restore"_s, false));
    } else {
        reply(abi::MethodResult::notImplemented());
        return;
    }
    reply(abi::MethodResult::success());
}

bool PipWindowHost::open(int aspectW, int aspectH) {
    if (!m_output)
        return false;
    if (aspectW < 1 || aspectH < 1) {
        aspectW = 16;
        aspectH = 9;
    }
    // Multiplying before dividing keeps the integer result exact enough: 16:9 gives 216 and 4:3
    // gives 288. The lower bound keeps an extremely wide shape from reaching height 0.
    const QSize size(kWidth, std::max(1, kWidth * aspectH / aspectW));
    if (!m_window) {
        m_window = std::make_unique<QQuickWindow>();
        m_window->setTitle(u"Vexo Player"_s);
        // Refusing focus leaves the keyboard with the window that had it while this one stays on
        // top.
        m_window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        m_window->setColor(Qt::black);
        m_video = new VideoItem(m_window->contentItem());
        m_video->setObjectName(u"pipVideo"_s);
        // Siblings stack in creation order, so the controls must be created after the video item
        // to lie above it.
        auto *chrome = new PipChrome(this, m_window->contentItem());
        const auto layout = [this, chrome] {
            const QSizeF s = m_window->size();
            m_video->setSize(s);
            chrome->setSize(s);
        };
        connect(m_window.get(), &QWindow::widthChanged, this, layout);
        connect(m_window.get(), &QWindow::heightChanged, this, layout);
        // close clears m_showing before it hides the window, so this reacts to hiding from
        // elsewhere and not to close's own.
        connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible && m_showing)
                close(false);  // closed by the window manager
        });
    }
    // Opening again while shown updates size and output but leaves the window where the user
    // dragged it and sends no messages.
    const bool wasShowing = m_showing;
    m_window->resize(size);
    m_video->setSize(size);
    m_video->setOutput(m_output);
    if (!wasShowing) {
        // Bottom right of the screen the app is on.
        QScreen *screen = m_main && m_main->screen() ? m_main->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // With an available area of 1920 by 1080 at the origin and a 384 by 216 window, this
            // gives 1511, 839.
            m_window->setPosition(area.right() - size.width() - 24, area.bottom() - size.height() - 24);
        }
        // Starting is announced before the window appears and active after it. m_showing is set
        // ahead of show so that events raised meanwhile already find the window open.
        windowState(true, false);
        m_showing = true;
        m_window->show();
        tellApp(kPip, u"starting"_s);
        tellApp(kPip, u"changed"_s, true);
        windowState(false, true);
        Q_EMIT showingChanged(true);
    }
    return true;
}

void PipWindowHost::close(bool restore) {
    if (!m_showing)
        return;
    // Clearing this first makes the nested call from the visibility handler harmless; otherwise
    // hiding would close and report a second time.
    m_showing = false;
    if (m_video)
        m_video->setOutput(nullptr);
    if (m_window)
        m_window->hide();
    // The engine draws for the big window again.
    if (m_output && m_main)
        m_output->setFrameSize(m_main->size() * m_main->devicePixelRatio());
    QVariantMap state{{u"playing"_s, m_playing}};
    // Live playback is reported without a position. For a title it is extrapolated up to this
    // moment, so the player can go on from there.
    if (!m_live)
        state.insert(u"positionMs"_s, positionMs());
    tellApp(kPip, u"changed"_s, false);
    tellApp(kPip, restore ? u"restore"_s : u"closed"_s, state);
    windowState(false, false);
    if (restore && m_main) {
        // Activation alone does not bring back a minimised or hidden window, so it is shown first.
        if (m_main->visibility() == QWindow::Minimized || !m_main->isVisible())
            m_main->showNormal();
        m_main->requestActivate();
    }
    Q_EMIT showingChanged(false);
}

// Runs on each visibility change but acts on minimising alone; bringing the main window back does
// not close the small one.
void PipWindowHost::onMainWindow() {
    if (!m_main || !m_autoEnabled || m_showing || !m_output)
        return;
    if (m_main->visibility() == QWindow::Minimized)
        open(m_autoW, m_autoH);
}

}  // namespace vexo
