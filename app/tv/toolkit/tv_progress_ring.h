// A small determinate ring drawn natively: a faint full circle and the arc of `value` (0..1)
// from the top, clockwise. At 0 or below it draws a short arc for a spinner to turn. A progress
// report then only repaints a few pixels, with no script running.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class TvProgressRing : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(qreal stroke READ stroke WRITE setStroke NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY indeterminateChanged)
public:
    explicit TvProgressRing(QQuickItem *parent = nullptr);

    qreal value() const { return m_value; }
    void setValue(qreal v);
    qreal stroke() const { return m_stroke; }
    void setStroke(qreal s);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    bool indeterminate() const { return m_value <= 0; }
    // The drawn share of the circle: the value clamped to 1, or the spinner's arc.
    qreal sweep() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void valueChanged();
    void styleChanged();
    void indeterminateChanged();

private:
    qreal m_value = 0;
    qreal m_stroke = 2.2;
    QColor m_color = Qt::white;
};

}  // namespace vexo
