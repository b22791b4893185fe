// The focus frame's shadow: a blurred rounded box drawn as a nine-patch. The blur is made once
// per corner radius, blur and colour and kept, so a moving focus only changes opacities.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class TvShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The box casting the shadow is this item's rectangle; the shadow spreads `blur` beyond it.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    // Opaque colour; the item's opacity gives the shadow's strength.
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
public:
    explicit TvShadow(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal r);
    qreal blur() const { return m_blur; }
    void setBlur(qreal b);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);

    // How far the shadow reaches beyond the box, in logical px.
    static int spread(qreal blur);
    // The nine-patch picture: corners of radius + spread around a one-pixel stretchable middle.
    // Made once per (radius, blur, colour, pixel ratio) and shared.
    static QImage patch(int radius, int blur, QRgb color, qreal dpr);
    static int madePatches();

Q_SIGNALS:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    qreal m_radius = 0;
    qreal m_blur = 18;
    QColor m_color = Qt::black;
    bool m_patchDirty = true;
};

}  // namespace vexo
