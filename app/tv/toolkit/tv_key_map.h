// The TV key map at the root of the window. It sees only the keys the focused item and its
// ancestors left unhandled: OK activates the focused tile on key down and on every repeat,
// Escape and Back pop the nearest navigator politely (a page may refuse, and is told), the
// arrows move the focus (not inside a text field), Tab and Shift+Tab move in reading order.
#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class TvKeyMap : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit TvKeyMap(QQuickItem *parent = nullptr);

Q_SIGNALS:
    // An arrow found nothing to move to.
    void noTarget(int direction);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool activate();
    bool back();
};

}  // namespace vexo
