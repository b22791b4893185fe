// A window with a navigator host for the widget tests: finds items by name, clicks and types
// through real input events, and writes screenshots.
#pragma once

#include "support/test_support.h"
#include "state/nav/navigator.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace vexo::test {

class UiHarness {
public:
    // `page`: the QML of the first page (an Item), imported with QtQuick, Controls and Vexo.
    explicit UiHarness(const QByteArray &page = "Item { objectName: \"home\" }", QSize size = QSize(900, 700),
                       const QByteArray &imports = {}) {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window.resize(size);
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls\nimport Vexo\nimport Vexo.Nav\n" + imports +
                               "\nNavigatorHost { objectName: \"host\"; initialPage: Component {\n" +
                               page + "\n} }";
        QQmlComponent c(&m_engine);
        c.setData(qml, QUrl(QStringLiteral("qrc:/test/Harness.qml")));
        m_host = qobject_cast<QQuickItem *>(c.create());
        if (!m_host) {
            qWarning().noquote() << c.errorString();
            return;
        }
        m_host->setParentItem(m_window.contentItem());
        m_host->setSize(size);
        m_window.setColor(QColor("#18181b"));
        m_window.show();
        m_ready = QTest::qWaitForWindowExposed(&m_window);
        m_window.requestActivate();
        m_ready = QTest::qWaitForWindowActive(&m_window) && m_ready;
    }
    ~UiHarness() {
        delete m_host;
        test::settle(20);
    }

    QQuickWindow *window() { return &m_window; }
    QQmlEngine *engine() { return &m_engine; }
    QQuickItem *host() const { return m_ready ? m_host : nullptr; }
    Navigator *navigator() const { return m_host ? m_host->property("navigator").value<Navigator *>() : nullptr; }
    QQuickItem *home() const { return navigator() && navigator()->routeAt(0) ? navigator()->routeAt(0)->item() : nullptr; }

    // Only items on screen; of two, the one drawn on top (a route leaving below keeps its items
    // for the length of its transition).
    QQuickItem *find(const QString &name) const { return findIn(m_window.contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (QQuickItem *hit = findIn(*it, name))
                return hit;
        return nullptr;
    }
    // The visible item inside `root` whose text is `text`.
    static QQuickItem *findText(QQuickItem *root, const QString &text) {
        if (!root || !root->isVisible())
            return nullptr;
        if (root->property("text").toString() == text && root->inherits("QQuickAbstractButton"))
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *hit = findText(child, text))
                return hit;
        return nullptr;
    }
    bool clickText(const QString &within, const QString &text) {
        QQuickItem *b = findText(find(within), text);
        if (!b)
            return false;
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre(b));
        return true;
    }
    bool waitShown(const QString &name, int ms = 5000) {
        return test::waitFor([&] { return find(name) != nullptr; }, ms);
    }
    // The top route has come in.
    bool waitSettled(int ms = 5000) {
        return test::waitFor([&] {
            Navigator *n = navigator();
            return n && n->currentRoute() && n->currentRoute()->status() == NavRoute::Status::completed;
        }, ms);
    }
    bool waitGone(const QString &name, int ms = 5000) {
        return test::waitFor([&] { return find(name) == nullptr; }, ms);
    }

    QPoint centre(QQuickItem *item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // A real mouse click in the middle of the item.
    bool click(const QString &name) {
        QQuickItem *i = find(name);
        if (!i)
            return false;
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre(i));
        return true;
    }
    void clickAt(QPoint p) { QTest::mouseClick(&m_window, Qt::LeftButton, {}, p); }
    // Focuses the field by a click and types into it.
    bool type(const QString &field, const QString &text, bool clear = true) {
        QQuickItem *f = find(field);
        if (!f)
            return false;
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre(f));
        if (clear)
            f->setProperty("text", QString());
        for (const QChar ch : text)
            QTest::keyClick(&m_window, ch.toLatin1());
        return true;
    }
    QString text(const QString &name) const {
        QQuickItem *i = find(name);
        return i ? i->property("text").toString() : QString();
    }
    bool enabled(const QString &name) const {
        QQuickItem *i = find(name);
        return i && i->isEnabled();
    }

    // Writes the window to screenshots/<name>.png in the build folder; the path.
    QString shoot(const QString &name) {
        waitSettled();
        test::settle(60);
        const QString dir = vexo::test::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString path = dir + '/' + name + QStringLiteral(".png");
        m_window.grabWindow().save(path);
        return path;
    }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_host = nullptr;
    bool m_ready = false;
};

}  // namespace vexo::test
