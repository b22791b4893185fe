// Scrolls a focused tile into view: every enclosing Flickable (ListView, GridView, Flickable)
// centres it over 160 ms with an ease-out curve. A tile focused before its list is laid out
// tries again after the next frame, at most three times.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQmlEngine;
class QJSEngine;

namespace vexo {

class TvReveal : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvReveal)
    QML_SINGLETON
public:
    static constexpr int kDurationMs = 160;
    static constexpr int kTries = 3;

    static TvReveal *instance();
    static TvReveal *create(QQmlEngine *, QJSEngine *);

    // Starts the reveal; it does nothing once the tile is gone or has lost the focus.
    Q_INVOKABLE void reveal(QQuickItem *tile);
    // A scrollable placed at once (a page jump) keeps its place: the reveal moving it stops, and
    // the reveals of earlier focus still waiting for a frame (of any list) are dropped.
    Q_INVOKABLE void stop(QQuickItem *scrollable);
    // Whether every box from the tile up to its nearest scrollable has a size (true without one).
    static bool laidOut(const QQuickItem *tile);
    // The scroll positions that centre the tile in each enclosing scrollable, started as
    // animations; the number of scrollables moved.
    static int scrollIntoView(QQuickItem *tile, int durationMs = kDurationMs);

private:
    TvReveal() = default;
    void attempt(QQuickItem *tile, int triesLeft, quint64 stops);
    quint64 m_stops = 0;
};

}  // namespace vexo
