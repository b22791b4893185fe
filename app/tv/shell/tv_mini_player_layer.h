// The keys of the small-window layer: an item around every TV route that sees each key the
// focused control left unhandled (it is neither focusable nor in the traversal). While the window
// holds a video: media Pause, Play/Pause and Stop close it, media Play returns it to full screen,
// and an arrow that cannot move any further on a page enters it; inside, the arrows move between
// its buttons and leave it past its edge.
#pragma once

#include "state/focus/tv_focus_engine.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class TvMiniPlayer;

// Whether the nearest scrollable around `node` can still scroll `direction` by more than 0.5.
bool tvCanScrollToward(const QQuickItem *node, TvFocusEngine::Direction direction);

class TvMiniLayerKeys : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The navigator the full player page is pushed on.
    Q_PROPERTY(QObject *navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    // The drawn window: its focusable buttons are the moves inside it.
    Q_PROPERTY(QQuickItem *frame READ frame WRITE setFrame NOTIFY frameChanged)
public:
    explicit TvMiniLayerKeys(QQuickItem *parent = nullptr);

    // The model the layer steers; TvMiniPlayer::instance() unless a test gives its own.
    void setMini(TvMiniPlayer *mini);
    TvMiniPlayer *mini() const { return m_mini; }
    QObject *navigator() const { return m_navigator; }
    void setNavigator(QObject *navigator);
    QQuickItem *frame() const { return m_frame; }
    void setFrame(QQuickItem *frame);

    // One arrow while the window holds a video; true when the layer used it.
    bool onArrow(TvFocusEngine::Direction direction);

Q_SIGNALS:
    void navigatorChanged();
    void frameChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Puts the window into the navigator's drawing just over its top page.
    void placeFrame();
    bool moveInsideFrame(QQuickItem *from, TvFocusEngine::Direction direction);

    QPointer<TvMiniPlayer> m_mini;
    QPointer<QObject> m_navigator;
    QPointer<QQuickItem> m_frame;
};

}  // namespace vexo
