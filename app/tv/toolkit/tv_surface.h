// `TvSurface`: the colour of the surface below a view. An item that paints a surface (a card,
// a banner) sets `TvSurface.color`; any item reads `TvSurface.below`, the colour of the nearest
// surface above it in the item tree (itself included), which notifies only when it changes.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vexo {

class TvSurfaceAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor RESET resetColor NOTIFY colorChanged)
    // The nearest surface's colour; invalid (transparent) when there is none.
    Q_PROPERTY(QColor below READ below NOTIFY belowChanged)
    Q_PROPERTY(bool hasBelow READ hasBelow NOTIFY belowChanged)
public:
    explicit TvSurfaceAttached(QObject *owner);
    ~TvSurfaceAttached() override;

    QColor color() const { return m_color.value_or(QColor()); }
    void setColor(const QColor &c);
    void resetColor();
    QColor below() const { return m_below.value_or(QColor()); }
    bool hasBelow() const { return m_below.has_value(); }

    // The colour of the nearest surface at or above `item`, or none.
    static std::optional<QColor> maybeOf(const QQuickItem *item);

Q_SIGNALS:
    void colorChanged();
    void belowChanged();

private:
    void resolve();
    static void surfacesChanged();

    QPointer<QQuickItem> m_item;
    std::optional<QColor> m_color;
    std::optional<QColor> m_below;
};

class TvSurface : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TvSurface is an attached property")
    QML_ATTACHED(vexo::TvSurfaceAttached)
public:
    static TvSurfaceAttached *qmlAttachedProperties(QObject *object) { return new TvSurfaceAttached(object); }
};

}  // namespace vexo
