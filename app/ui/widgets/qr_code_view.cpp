/*
 * Encodes a text into a square matrix of modules with libqrencode and paints it on a rounded tile.
 * setText encodes anew and, like the colour setters, announces a change and schedules a paint.
 * paint takes its geometry from codeArea and moduleSize, so what QML reads as the module size is
 * what gets drawn. An empty or unencodable text leaves the bare tile.
 */
#include "ui/widgets/qr_code_view.h"
#include "ui/ui_types.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <qrencode.h>

namespace vexo {

std::optional<QrCode> encodeQr(const QString &text) {
    // Held in a local so the pointer stays valid during the call, which reads up to the first NUL
    // byte.
    const QByteArray bytes = text.toUtf8();
    // Version 0: the smallest that holds the text, the encoder picking the modes.
    QRcode *raw = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!raw)
        return std::nullopt;
    QrCode code;
    code.modules = raw->width;
    code.dark.resize(raw->width * raw->width);
    for (int i = 0; i < raw->width * raw->width; ++i)
        code.dark[i] = raw->data[i] & 1;
    // The modules are copied out by now; the library allocated the result and has to free it
    // itself.
    QRcode_free(raw);
    return code;
}

QrPainter::QrPainter(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void QrPainter::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    std::optional<QrCode> next = text.isEmpty() ? std::nullopt : encodeQr(text);
    // Repaint only when the code itself changed.
    if (next == m_code)
        return;
    m_code = std::move(next);
    Q_EMIT codeChanged();
    update();
}

void QrPainter::setModuleColor(const QColor &c) {
    if (c == m_moduleColor)
        return;
    m_moduleColor = c;
    Q_EMIT colorsChanged();
    update();
}

void QrPainter::setTileColor(const QColor &c) {
    if (c == m_tileColor)
        return;
    m_tileColor = c;
    Q_EMIT colorsChanged();
    update();
}

// A square based on the shorter side and placed from the top left corner: an item of 200 by 300
// has a margin of 14 and a code area of 172.
QRectF QrPainter::codeArea() const {
    const qreal size = qMin(width(), height());
    const qreal margin = size * 0.07;
    return QRectF(margin, margin, size - 2 * margin, size - 2 * margin);
}

// 0 without a code, which also avoids a division by zero. In an area of 172, a code of 29 modules
// gets about 5.93 px for each; the size is not rounded to whole pixels.
qreal QrPainter::moduleSize() const {
    if (!m_code || m_code->modules == 0)
        return 0;
    const QRectF area = codeArea();
    return qMin(area.width(), area.height()) / m_code->modules;
}

void QrPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Moving the item leaves the module size alone, so only a new size is announced.
    if (newGeometry.size() != oldGeometry.size())
        Q_EMIT geometryChanged();
}

void QrPainter::paint(QPainter *painter) {
    const qreal size = qMin(width(), height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_tileColor);
    painter->drawRoundedRect(QRectF(0, 0, size, size), size * 0.04, size * 0.04);
    if (m_code) {
        const QRectF area = codeArea();
        const qreal m = moduleSize();
        // Squares half a pixel larger than their module close hairline gaps between neighbours.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(m_moduleColor);
        // i counts rows and j columns, so j moves the square along x and i along y.
        for (int i = 0; i < m_code->modules; ++i)
            for (int j = 0; j < m_code->modules; ++j)
                if (m_code->isDark(i, j))
                    painter->drawRect(QRectF(area.x() + j * m, area.y() + i * m, m + 0.5, m + 0.5));
    }
    painter->restore();
}

void registerQr() { qmlRegisterType<QrPainter>("Vexo.Widgets", 1, 0, "QrPainter"); }

}  // namespace vexo
