// The state behind ScrollMoreHint.qml: whether more of a vertical list lies below (the band and
// its bouncing chevron), the one-time peek that scrolls the list a little down and back, and the
// shortening of the list so that its last visible row is cut through the middle.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>

#include <optional>
#include <vector>

class QPropertyAnimation;

namespace vexo {

// A row of the list, relative to the top of the viewport.
struct HintRow {
    qreal y = 0;
    qreal height = 0;
};

// Where the list should end so its last visible row shows half (none: leave it as it is).
std::optional<qreal> scrollMoreCutLine(const std::vector<HintRow> &rows, qreal viewport);

class ScrollMoreHintState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool peekOnShow MEMBER m_peekOnShow NOTIFY optionsChanged)
    Q_PROPERTY(bool cutLastRow MEMBER m_cutLastRow NOTIFY optionsChanged)
    Q_PROPERTY(bool animationsOff MEMBER m_animationsOff NOTIFY optionsChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    // Negative: the child keeps its own height.
    Q_PROPERTY(qreal maxHeight READ maxHeight NOTIFY maxHeightChanged)
    Q_PROPERTY(bool peekStarted READ peekStarted NOTIFY peekChanged)
    Q_PROPERTY(bool userScrolled READ userScrolled NOTIFY peekChanged)
public:
    static constexpr qreal kPeekDistance = 40;
    static constexpr int kPeekOutMs = 280;
    static constexpr int kPeekBackMs = 320;

    explicit ScrollMoreHintState(QObject *parent = nullptr);
    ~ScrollMoreHintState() override;

    QQuickItem *flickable() const { return m_flick; }
    void setFlickable(QQuickItem *f);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *v);
    bool showing() const { return m_showing; }
    qreal maxHeight() const { return m_maxHeight.value_or(-1); }
    bool peekStarted() const { return m_peekStarted; }
    bool userScrolled() const { return m_userScrolled; }

Q_SIGNALS:
    void flickableChanged();
    void viewChanged();
    void optionsChanged();
    void showingChanged();
    void maxHeightChanged();
    void peekChanged();
    // The band reappeared: the chevron bounces.
    void bounce();

private Q_SLOTS:
    void onMetrics() { update(true); }
    void onScroll() { update(false); }
    void onUserMove();

private:
    struct Extents {
        qreal min = 0, max = 0, position = 0, viewport = 0;
    };
    std::optional<Extents> extents() const;
    void update(bool measureEnd);
    void later(void (ScrollMoreHintState::*step)());
    void startPeek();
    void peek();
    void peekBack();
    void cutLastRowNow();
    void onWindowSize();
    std::vector<HintRow> rows() const;

    QPointer<QQuickItem> m_flick;
    QPointer<QQuickItem> m_view;
    QList<QMetaObject::Connection> m_links;
    QMetaObject::Connection m_routeLink;
    QMetaObject::Connection m_windowW, m_windowH;
    QPointer<QPropertyAnimation> m_anim;
    bool m_peekOnShow = true;
    bool m_cutLastRow = true;
    bool m_animationsOff = false;
    bool m_showing = false;
    bool m_peekStarted = false;
    bool m_userScrolled = false;
    bool m_cutDone = false;
    std::optional<qreal> m_maxHeight;
    std::optional<QSizeF> m_lastScreen;
    qreal m_endPadding = 0;
    qreal m_peekTarget = 0;
};

}  // namespace vexo
