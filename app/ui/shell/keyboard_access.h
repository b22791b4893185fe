// What the keyboard needs on the desktop window beyond Qt Quick's own focus chain: Enter and
// Return press a focused button as Space does, and an item that takes the focus from a key is
// scrolled into view in every list or page around it. Placed once in the shell; it follows the
// window it is shown in.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

namespace vexo {

class KeyboardAccess : public QQuickItem {
    Q_OBJECT
public:
    explicit KeyboardAccess(QQuickItem *parent = nullptr);
    ~KeyboardAccess() override;

    // Scrolls every flickable around `item` so the item (with a margin for its focus ring) is in
    // its view; a list's own current item is the one shown for the list.
    static void reveal(QQuickItem *item);
    // Whether Enter on this item presses it as Space does.
    static bool pressesOnEnter(const QQuickItem *item);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach(QQuickWindow *window);
    void focusChanged();
    void followFocused();
    void keepFocusShown(QQuickItem *item);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusLink;
    // The focus moves by keys since the last key press (not by a click or a touch).
    bool m_byKeys = false;
    // The button an Enter press went to: its release goes there too.
    QPointer<QQuickItem> m_entered;
    // The item just focused by keys is kept in view for a moment: what opened or grew with the
    // focus change (a section unfolding, a sheet rising) may move it after the first look.
    QPointer<QQuickItem> m_followed;
    QElapsedTimer m_following;
    QMetaObject::Connection m_frameLink;
    // The focused item hidden or disabled hands the focus on.
    QMetaObject::Connection m_hiddenLink, m_disabledLink;
};

}  // namespace vexo
