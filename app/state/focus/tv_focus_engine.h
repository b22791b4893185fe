// The directional focus of the TV interface: items that take part register through the attached
// `TvFocus`; a move picks the nearest item in the pressed direction, searching the focused item's
// traversal group first, then the outer groups, then its page (the current route), and says
// whether the focus moved. Screens never wire focus chains by hand.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QQmlEngine;
class QJSEngine;

namespace vexo {

class TvFocusEngine;

// Scene rectangles of many siblings, each parent mapped once: equal to the item's
// mapRectToScene wherever the parent's scene transform is a translation and the item itself is
// neither scaled nor rotated; other items are mapped one by one. Valid while nothing moves.
class TvSceneRects {
public:
    QRectF of(const QQuickItem *item);

private:
    QHash<const QQuickItem *, std::optional<QPointF>> m_offsets;
};

class TvFocusAttached : public QObject {
    Q_OBJECT
    // Takes part in the traversal.
    Q_PROPERTY(bool focusable READ focusable WRITE setFocusable NOTIFY changed)
    // A traversal group: moves from inside are searched inside first.
    Q_PROPERTY(bool group READ group WRITE setGroup NOTIFY changed)
    // False keeps the item out of the traversal while it stays shown.
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    // Everything inside (the app below the adult gate) is out of the traversal.
    Q_PROPERTY(bool offstage READ offstage WRITE setOffstage NOTIFY changed)
    // A short debug label ("pin.ok", "setup.url").
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
public:
    explicit TvFocusAttached(QObject *owner);
    ~TvFocusAttached() override;

    QQuickItem *item() const { return m_item; }
    bool focusable() const { return m_focusable; }
    void setFocusable(bool on);
    bool group() const { return m_group; }
    void setGroup(bool on);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool offstage() const { return m_offstage; }
    void setOffstage(bool on);
    QString label() const { return m_label; }
    void setLabel(const QString &label);

Q_SIGNALS:
    void changed();
    // OK on the focused tile (the TV key map's activate intent).
    void activated();

private:
    friend class TvFocusEngine;
    QQuickItem *m_item;
    bool m_focusable = false;
    bool m_group = false;
    bool m_enabled = true;
    bool m_offstage = false;
    QString m_label;
    int m_index = -1;  // in the engine's list while registered
};

class TvFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TvFocus is an attached property")
    QML_ATTACHED(vexo::TvFocusAttached)
public:
    static TvFocusAttached *qmlAttachedProperties(QObject *object) { return new TvFocusAttached(object); }
};

// QML singleton `TvFocusEngine`.
class TvFocusEngine : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TvFocusEngine)
    QML_SINGLETON
public:
    enum Direction { Up, Down, Left, Right };
    Q_ENUM(Direction)

    static TvFocusEngine *instance();
    static TvFocusEngine *create(QQmlEngine *, QJSEngine *);

    // The registered item holding the window's active focus (the focused item or its nearest
    // registered ancestor), or null.
    QQuickItem *focusedTile(QQuickWindow *window) const;
    // Moves the focus to the nearest item in `direction`; false when there is none ("no target").
    // Without a focused tile the first item of the page in reading order takes the focus.
    bool move(QQuickWindow *window, Direction direction);
    // The next (or previous) item of the page in reading order, wrapping.
    bool tab(QQuickWindow *window, bool forward);
    // Whether the item takes part now: registered, shown, enabled, not offstage.
    bool isCandidate(const QQuickItem *item) const;
    int registeredCount() const { return int(m_items.size()); }

    Q_INVOKABLE bool move(QQuickItem *context, int direction);
    Q_INVOKABLE bool tab(QQuickItem *context, bool forward);
    Q_INVOKABLE QQuickItem *focusedTile(QQuickItem *context) const;
    // Gives the item the focus when it takes part; false otherwise.
    Q_INVOKABLE bool focusItem(QQuickItem *item);
    // Keeps the focus of the item's window (now, or once it has one) on a tile: when the focused
    // tile goes away, is hidden, disabled or rebuilt, the focus goes to its replacement (the
    // same object name on its page), else the nearest tile of its innermost group still shown,
    // else the page's first focus; a page that takes the focus again without a tile gets back
    // the tile it had.
    Q_INVOKABLE void keepFocus(QQuickItem *root);

private:
    friend class TvFocusAttached;
    TvFocusEngine() = default;
    // The last tile a page had, and where it was.
    struct Held {
        QPointer<QQuickItem> tile;
        QString name;
        QRectF rect;
        std::vector<QPointer<QQuickItem>> groups;  // innermost first
    };
    // Brings the positioners and views holding the window's tiles up to date, so a move sees
    // the tiles where the next frame draws them.
    void layOut(QQuickWindow *window);
    void watch(QQuickWindow *window);
    void focusChanged(QQuickWindow *window);
    // One try of the repair: the page's own tile or its replacement, or also the fallbacks (the
    // nearest tile of its group, the page's first focus).
    enum class Repair { Restore, Fallback };
    bool repair(QQuickWindow *window, Repair how);
    // Tries the repair now, and again later while it finds nothing.
    void scheduleRepair(QQuickWindow *window);
    void repairLater(const QPointer<QQuickWindow> &window, int attempt);
    Held held(QQuickItem *tile) const;
    // The tile the item is part of, or null.
    QQuickItem *tileOf(QQuickItem *item) const;
    QQuickItem *pageFirst(QQuickWindow *window, QQuickItem *page) const;
    void add(TvFocusAttached *a);
    void remove(TvFocusAttached *a);
    void setGroupItem(QQuickItem *item, bool on);
    void setOffstageItem(QQuickItem *item, bool on);
    bool eligibleShallow(const TvFocusAttached *a, const QQuickWindow *window) const;
    // The page of an item: its route's item, else the window's content item.
    static QQuickItem *pageOf(QQuickItem *item);
    // Among `scopes` (innermost first), the index of the innermost holding `item`, or -1; -1 too
    // when an offstage layer lies between.
    int scopeIndex(const QQuickItem *item, const std::vector<QQuickItem *> &scopes) const;
    std::vector<QQuickItem *> pageCandidates(QQuickWindow *window, QQuickItem *page) const;

    std::vector<TvFocusAttached *> m_items;
    quint64 m_generation = 0;  // counts registrations and removals
    QHash<const QQuickItem *, TvFocusAttached *> m_byItem;
    QSet<const QQuickItem *> m_groups;
    QSet<const QQuickItem *> m_offstage;
    QSet<QQuickWindow *> m_watched;
    // Per window: the page of the last focused tile; per page: its last focused tile.
    QHash<QQuickWindow *, QPointer<QQuickItem>> m_lastTile;
    QHash<QQuickWindow *, QPointer<QQuickItem>> m_lastFocus;
    // Per window: the last focused tile that lay on a page (not on the shell's own layers).
    QHash<QQuickWindow *, QPointer<QQuickItem>> m_routeTile;
    QHash<QQuickWindow *, QList<QMetaObject::Connection>> m_tileWatch;
    QHash<const QQuickItem *, Held> m_pageHeld;
    QSet<QQuickWindow *> m_repairing;
};

}  // namespace vexo
