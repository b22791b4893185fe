// The glow backdrop: the page colour with two soft radial glows of the accent, one beyond the top
// left corner and a fainter one beyond the bottom right.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class GlowBackdrop : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY colorsChanged)
public:
    explicit GlowBackdrop(QQuickItem *parent = nullptr);

    QColor background() const { return m_bg; }
    void setBackground(const QColor &c);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &c);

    void paint(QPainter *painter) override;
    static void paintGlow(QPainter *painter, const QSizeF &size, const QColor &bg, const QColor &accent);

Q_SIGNALS:
    void colorsChanged();

private:
    QColor m_bg = Qt::black;
    QColor m_accent = Qt::red;
};

}  // namespace vexo
