// The view that shows a text as a QR code (error correction level M, the smallest version that
// holds it) on a light rounded tile.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>

#include <optional>

namespace vexo {

struct QrCode {
    int modules = 0;     // per side
    QVector<bool> dark;  // row by row
    bool operator==(const QrCode &) const = default;
    bool isDark(int row, int column) const { return dark[row * modules + column]; }
};

// None when the text does not fit a version 40 code.
std::optional<QrCode> encodeQr(const QString &text);

// Draws the whole view: tile, margin and modules. Registered to QML as QrPainter; the QML
// QrCodeView sizes it and gives it its label and colours.
class QrPainter : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY codeChanged)
    Q_PROPERTY(QColor moduleColor READ moduleColor WRITE setModuleColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor tileColor READ tileColor WRITE setTileColor NOTIFY colorsChanged)
    Q_PROPERTY(int modules READ modules NOTIFY codeChanged)
    Q_PROPERTY(qreal moduleSize READ moduleSize NOTIFY geometryChanged)
public:
    explicit QrPainter(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor moduleColor() const { return m_moduleColor; }
    void setModuleColor(const QColor &c);
    QColor tileColor() const { return m_tileColor; }
    void setTileColor(const QColor &c);
    int modules() const { return m_code ? m_code->modules : 0; }
    // The inner area: the tile less a margin of 7 % of the size on every side.
    QRectF codeArea() const;
    qreal moduleSize() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void codeChanged();
    void colorsChanged();
    void geometryChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QString m_text;
    std::optional<QrCode> m_code;
    QColor m_moduleColor = Qt::black;
    QColor m_tileColor = Qt::white;
};

}  // namespace vexo
