// A real window showing a TV test scene from tests/tv/ under the TV key map, with the focus and
// key helpers the TV tests share.
#pragma once

#include "state/focus/tv_focus_engine.h"
#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace vexo::test {

// Owns a QML engine, a window and the scene's root item, built in that order and torn down in
// reverse. Loading or activation can fail, so a test must check ready() before using the helpers:
// intOf(), for one, reads the root without a null check. Keys are sent straight to the window, and
// focus is read back from TvFocusEngine.
class TvScene {
public:
    // `file`: a QML file in tests/tv/.
    explicit TvScene(const QString &file, QSize size = QSize(1280, 800)) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        QQmlComponent c(m_engine.get(), QUrl::fromLocalFile(sourceDir() + QStringLiteral("/tests/tv/") + file));
        m_root = qobject_cast<QQuickItem *>(c.create());
        // Null when the file fails to load or its root is not an item. Returning here leaves
        // `m_ready` false.
        if (!m_root) {
            qWarning().noquote() << c.errorString();
            return;
        }
        // This sets only the visual parent, not the owner, which is why the destructor deletes the
        // root itself.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(size);
        m_window->show();
        m_ready = QTest::qWaitForWindowExposed(m_window.get());
        m_window->requestActivate();
        // The wait stands before `&& m_ready` so that it runs even if exposure failed, and an
        // earlier failure still counts.
        m_ready = QTest::qWaitForWindowActive(m_window.get()) && m_ready;
        m_root->forceActiveFocus();
    }
    ~TvScene() {
        // The item goes before its window and the engine last, since QML objects need their engine
        // while they are destroyed.
        delete m_root;
        m_window.reset();
        m_engine.reset();
    }

    bool ready() const { return m_ready && m_root; }
    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *root() const { return m_root; }

    // Hidden items are found too, as only the name is compared.
    QQuickItem *item(const QString &name) const { return find(m_window->contentItem(), name); }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(m_window.get());
        return t ? t->objectName() : QString();
    }
    bool focus(const QString &name) {
        QQuickItem *i = item(name);
        // Succeeds only if the focused tile ends up being the named one, not merely if the request
        // was accepted.
        return i && TvFocusEngine::instance()->focusItem(i) && focused() == name;
    }
    void key(QEvent::Type type, int k, bool repeat = false, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QString text = k == Qt::Key_Return || k == Qt::Key_Enter ? QStringLiteral("\r")
                             : k == Qt::Key_Space                      ? QStringLiteral(" ")
                                                                       : QString();
        QKeyEvent e(type, k, mods, text, repeat);
        // sendEvent delivers synchronously, so the window has handled the key by the time this
        // returns.
        QGuiApplication::sendEvent(m_window.get(), &e);
    }
    void press(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        key(QEvent::KeyPress, k, false, mods);
        key(QEvent::KeyRelease, k, false, mods);
    }
    // A held key as X11 sends it: the press, then `repeats` release-and-press pairs marked as
    // repeats, then (when `release`) the final release.
    void hold(int k, int repeats, bool release = true) {
        key(QEvent::KeyPress, k);
        // `hold(k, 2)` sends six events in all: the press, two marked pairs and the final unmarked
        // release.
        for (int i = 0; i < repeats; ++i) {
            key(QEvent::KeyRelease, k, true);
            key(QEvent::KeyPress, k, true);
        }
        if (release)
            key(QEvent::KeyRelease, k);
    }
    // A property the root does not have reads as 0.
    int intOf(const char *property) const { return m_root->property(property).toInt(); }

    static QQuickItem *find(QQuickItem *root, const QString &name) {
        // Depth first, with the parent before its children, so the first match in that order wins
        // when names repeat.
        if (root->objectName() == name)
            return root;
        for (QQuickItem *c : root->childItems())
            if (QQuickItem *hit = find(c, name))
                return hit;
        return nullptr;
    }

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
    bool m_ready = false;
};

}  // namespace vexo::test
