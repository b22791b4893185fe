// The TV's on-screen keyboard: with Qt's virtual keyboard as the input method (as the TV host
// starts it), a server address is typed with the arrows and OK alone.
#include "support/test_support.h"
#include "tv/toolkit/tv_keyboard.h"
#include "tv_scene.h"
#include "ui/ui_shots.h"

#include <QGuiApplication>
#include <QtTest>

using namespace vexo;

class TestTvKeyboard : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TvScene> m_scene;

private Q_SLOTS:
    QQuickItem *keyArea() const {
        QQuickItem *panel = TvKeyboard::instance()->panel();
        return panel ? panel->findChild<QQuickItem *>(QStringLiteral("keyboardInputArea")) : nullptr;
    }
    // The keys of the panel's current layout (the shown items of the panel that carry a key).
    static void keysIn(QQuickItem *item, QList<QQuickItem *> &out) {
        for (QQuickItem *c : item->childItems()) {
            if (c->isVisible() && c->property("key").isValid() && c->property("text").isValid())
                out << c;
            keysIn(c, out);
        }
    }
    QList<QQuickItem *> keys() const {
        QList<QQuickItem *> out;
        if (QQuickItem *panel = TvKeyboard::instance()->panel())
            keysIn(panel, out);
        return out;
    }
    // The key that types `c`.
    QQuickItem *keyFor(QChar c) const {
        for (QQuickItem *k : keys())
            if (k->property("text").toString() == QString(c))
                return k;
        return nullptr;
    }
    QQuickItem *highlighted() const {
        QQuickItem *area = keyArea();
        return area ? area->property("initialKey").value<QQuickItem *>() : nullptr;
    }
    static QPointF centre(QQuickItem *k) { return k->mapToScene(QPointF(k->width() / 2, k->height() / 2)); }
    // Moves the panel's highlight onto `target` with the arrows, as a remote would.
    bool reach(QQuickItem *target) {
        for (int step = 0; step < 40; ++step) {
            QQuickItem *now = highlighted();
            if (now == target)
                return true;
            const QPointF a = now ? centre(now) : QPointF(), b = centre(target);
            const int k = !now ? Qt::Key_Right
                          : qAbs(a.y() - b.y()) > target->height() / 2 ? (b.y() < a.y() ? Qt::Key_Up : Qt::Key_Down)
                                                                       : (b.x() < a.x() ? Qt::Key_Left : Qt::Key_Right);
            m_scene->press(k);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tvOnScreenKeyboard());
        test::UiShots::prepare();
        m_scene = std::make_unique<test::TvScene>(QStringLiteral("TvKeyboardScene.qml"), QSize(1280, 720));
        QVERIFY(m_scene->ready());
        QVERIFY(TvKeyboard::instance()->panel());
    }

    void theKeyboardComesUpWithTheInput() {
        QVERIFY(test::waitFor([&] { return m_scene->focused() == "tvTextFieldTile"; }));
        QVERIFY(!TvKeyboard::instance()->shown());
        m_scene->press(Qt::Key_Return);
        QQuickItem *input = m_scene->item("tvTextFieldInput");
        QVERIFY(test::waitFor([&] { return input->hasActiveFocus(); }));
        QVERIFY(test::waitFor([&] { return TvKeyboard::instance()->shown(); }));
        // Back ends editing: the keyboard goes, the tile has the focus again, nothing submitted.
        m_scene->press(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !TvKeyboard::instance()->shown(); }));
        QCOMPARE(m_scene->focused(), QString("tvTextFieldTile"));
        QCOMPARE(m_scene->root()->property("submits").toInt(), 0);
    }

    void anAddressIsTypedWithTheArrowsAndOkAlone() {
        QCOMPARE(m_scene->focused(), QString("tvTextFieldTile"));
        m_scene->press(Qt::Key_Return);
        QQuickItem *input = m_scene->item("tvTextFieldInput");
        QVERIFY(test::waitFor([&] { return input->hasActiveFocus() && TvKeyboard::instance()->shown(); }));
        test::settle(300);
        // The first arrow shows the highlight.
        m_scene->press(Qt::Key_Right);
        QVERIFY(test::waitFor([&] { return highlighted() != nullptr; }));
        const QString address = QStringLiteral("tv.box.lan");
        for (QChar c : address) {
            QQuickItem *key = keyFor(c);
            if (!key) {
                QStringList seen;
                for (QQuickItem *k : keys())
                    seen << k->property("text").toString() + "/" + k->property("key").toString();
                qWarning() << "keys" << seen << "area" << keyArea() << "highlight" << highlighted();
            }
            QVERIFY2(key, qPrintable(QString("no key for ") + c));
            QVERIFY2(reach(key), qPrintable(QString("cannot reach ") + c));
            m_scene->press(Qt::Key_Return);
            // Up and Down moved on the keyboard: the field is still editing.
            QVERIFY(input->hasActiveFocus());
        }
        QCOMPARE(input->property("text").toString(), address);
        test::UiShots shots(QStringLiteral("tv-keyboard"));
        shots.attach(m_scene->window());
        for (auto v : {AppThemeVariant::black, AppThemeVariant::light}) {
            shots.setLooks(v);
            shots.grab(QStringLiteral("keyboard-") + appThemeVariantName(v));
        }
        shots.setLooks(AppThemeVariant::black);
        // The keyboard's Enter key submits once, after the next frame, and ends editing.
        QQuickItem *enter = nullptr;
        for (QQuickItem *k : keys())
            if (k->property("key").toInt() == Qt::Key_Return)
                enter = k;
        QVERIFY(enter);
        QVERIFY(reach(enter));
        m_scene->press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m_scene->root()->property("submits").toInt() == 1; }));
        QCOMPARE(m_scene->root()->property("submitted").toString(), address);
        QVERIFY(test::waitFor([&] { return !TvKeyboard::instance()->shown(); }));
        QCOMPARE(m_scene->focused(), QString("tvTextFieldTile"));
        test::settle(100);
        QCOMPARE(m_scene->root()->property("submits").toInt(), 1);
    }

    void cleanupTestCase() { m_scene.reset(); }
};

int main(int argc, char **argv) {
    // The input method is chosen when the application starts, as the TV host does it.
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    QGuiApplication app(argc, argv);
    TestTvKeyboard t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_tv_keyboard_gui.moc"
