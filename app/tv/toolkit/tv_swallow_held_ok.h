// Keeps an OK key that is still held from the long press that opened a dialog from pressing
// anything inside it. Qt cannot say which keys are down, so an application-wide event filter
// keeps the set of pressed keys; the wrapper reads it when it is made.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace vexo {

class KeyStateTracker : public QObject {
    Q_OBJECT
public:
    static KeyStateTracker *instance();
    // Installs the filter on the application once; keys pressed before it are not known.
    static void install();

    bool isDown(int key) const { return m_down.contains(key); }
    bool anyOkDown() const;
    void clear() { m_down.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSet<int> m_down;
};

// Not focusable and not in the traversal: it sees only the key events the focused control
// inside left. While held, every OK event is used up; the first OK release ends that for good.
class TvSwallowHeldOk : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)
public:
    explicit TvSwallowHeldOk(QQuickItem *parent = nullptr);
    bool held() const { return m_held; }

Q_SIGNALS:
    void heldChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool m_held = false;
};

}  // namespace vexo
