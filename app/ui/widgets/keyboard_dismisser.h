// The app-wide closing of text entry: a tap that no control takes, or the start of a drag
// anywhere inside the watched item, takes the focus away from a focused text field. The taps
// still reach what is under them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QQuickItem>

namespace vexo {

class KeyboardDismissal : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem *area READ area WRITE setArea NOTIFY areaChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
public:
    using QObject::QObject;
    ~KeyboardDismissal() override;

    QQuickItem *area() const { return m_area; }
    void setArea(QQuickItem *area);
    // Whether the focused element sits inside an editable text field.
    bool editing() const { return m_editing; }

    // Takes the focus away from a focused text field; nothing otherwise.
    Q_INVOKABLE void hide();

    // The item under a scene point that would take a tap (a button, a field, a mouse area).
    static bool takesTap(QQuickItem *root, QPointF scenePos);
    static bool isEditable(const QQuickItem *item);

Q_SIGNALS:
    void areaChanged();
    void editingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void focusMoved();

    QPointer<QQuickItem> m_area;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusLink;
    bool m_editing = false;
    bool m_pressed = false;
    bool m_dragged = false;
    QPointF m_pressPos;
};

}  // namespace vexo
