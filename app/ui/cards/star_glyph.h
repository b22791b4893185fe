// A five-pointed star drawn full, half (the start half filled) or as an outline.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class StarGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // 0 outline, 1 half, 2 full.
    Q_PROPERTY(int shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // A half star fills its start half: the right one in a right-to-left layout.
    Q_PROPERTY(bool rightToLeft MEMBER m_rtl NOTIFY shapeChanged)
public:
    explicit StarGlyph(QQuickItem *parent = nullptr);
    int shape() const { return m_shape; }
    void setShape(int shape);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

private:
    int m_shape = 2;
    QColor m_color = Qt::white;
    bool m_rtl = false;
};

}  // namespace vexo
