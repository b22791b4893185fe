// One start of the app in the real program's order: the application object first, then the host
// loads the App library, as vexo-player does (a test program that links the library runs its
// start-up code before the application exists, and sees less). This program links only the host;
// it finds the window's items by their names and drives them with the mouse. Started by
// tst_main_road_gui over a data folder whose account the road added before.
#include "host_app.h"
#include "main_window.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Sleeps in the event dispatcher until an event comes and then runs what is queued in one go (a
// tick wakes it for conditions no event reports), so the wait leaves the CPU to the window it drives.
bool waitFor(const std::function<bool()> &cond, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.setInterval(5);
    tick.start();
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QQuickItem *findIn(QQuickItem *item, const QString &name) {
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *hit = findIn(child, name))
            return hit;
    return nullptr;
}

QObject *modelOf(QQuickItem *screen) { return screen ? screen->property("model").value<QObject *>() : nullptr; }

}  // namespace

class RoadHost : public QObject {
    Q_OBJECT
    vexo::host::HostApp m_host;
    int m_quits = 0;

    vexo::host::MainWindow *window() const { return m_host.window(); }
    QQuickItem *find(const QString &name) const { return findIn(window()->contentItem(), name); }
    void shot(const QString &name) const {
        const QString dir = qEnvironmentVariable("VEXO_SHOTS_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir + "/road-host");
        window()->grabWindow().save(dir + "/road-host/" + name + ".png");
    }
    // The item's centre once its place held still over two frames, clicked after the pointer
    // came to it.
    bool click(const QString &name) const {
        QPointF centre(-1, -1);
        int still = 0;
        const bool placed = waitFor([&] {
            QQuickItem *item = find(name);
            if (!item)
                return (still = 0) > 0;
            const QPointF now = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            still = now == centre ? still + 1 : 0;
            centre = now;
            QTest::qWait(16);
            return still >= 2;
        }, 10000);
        if (!placed)
            return false;
        QTest::mouseMove(window(), centre.toPoint());
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
        return true;
    }
    // The colour the window shows at the centre of the named item.
    QColor colourOf(const QString &name) const {
        QQuickItem *item = find(name);
        if (!item)
            return {};
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        const QImage image = window()->grabWindow();
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    // The player's Multiview button hands the live channel over to the multiview's first tile.
    void multiviewFromThePlayer() {
        m_host.setUp();
        window()->setQuitFunction([this] { ++m_quits; });
        QString error;
        QVERIFY2(m_host.startApp(vexo::host::HostApp::Interface::Desktop, &error,
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/libApp.so")),
                 qPrintable(error));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QVERIFY(waitFor([&] { return find("homeDashboard") && !find("catalogLoading"); }, 60000));

        QVERIFY(click("shellRailTab1"));
        QVERIFY(waitFor([&] { return find("browseTile0") != nullptr; }, 60000));
        QTest::qWait(300);
        QVERIFY(click("browseTile0"));
        QVERIFY(waitFor([&] {
            QObject *m = modelOf(find("playerScreen"));
            return m && m->property("started").toBool();
        }, 60000));
        QCOMPARE(modelOf(find("playerScreen"))->property("title").toString(), QString("Red"));
        QTest::mouseMove(window(), QPoint(640, 300));
        QTest::mouseMove(window(), QPoint(660, 320));
        QVERIFY(click("playerMultiview"));
        shot("01-multiview-button");

        QVERIFY2(waitFor([&] { return find("multiviewScreen") && !find("playerScreen"); }, 60000),
                 "the Multiview button left the player in place");
        QVERIFY(waitFor([&] { return find("mvTileLabel") != nullptr && find("mvPrompt1") != nullptr; }, 60000));
        // The channel's colour (0xd02020) in the first tile.
        QVERIFY(waitFor([&] {
            const QColor c = colourOf("mvVideo0");
            return c.red() > 160 && c.green() < 80 && c.blue() < 80;
        }, 60000));
        shot("02-multiview-red");

        window()->close();
        QVERIFY(waitFor([&] { return m_quits == 1; }, 60000));
    }
};

int main(int argc, char **argv) {
    // As vexo-player: the scene graph on OpenGL, the application, then the host and the library.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    RoadHost road;
    return QTest::qExec(&road, argc, argv);
}

#include "road_host_main.moc"
