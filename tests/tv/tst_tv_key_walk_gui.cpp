// The whole TV interface walked by the remote, in the real program under Xvfb with no window
// manager: the host shows and activates its own window, keys go to the window only, and after
// every key the walk checks what a remote user needs: a shown item holds the focus (a tile
// wherever the top page has one), its frame lies inside the window and no ancestor clips it,
// nothing of another layer draws over an open dialog, and no text of the interface's own is cut.
// A table of roads through the pages, then a seeded random walk over the same checks.
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/media_source_service.h"
#include "features/media/media_source_store.h"
#include "features/media/tv_media_adapter.h"
#include "features/storage/tv_usb_media_backend.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "main_window.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/fake_tv_media_backend.h"
#include "support/saved_servers.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "support/tv_disk_fixture.h"
#include "player/media_fixture.h"
#include "tv/media/tv_server_screen.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_browser_fixture.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QPixmap>
#include <QQuickItem>
#include <QScreen>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <map>

using namespace vexo;
using test::FakeTvMediaBackend;

namespace {

// Texts of the interface's own that must show whole at 1280 × 720.
const QStringList kWholeTexts = {
    "Back to Full Screen", "Close Small Window", "Full Screen", "Close", "✕ Close",
    "CH+ / CH− jump 10 rows · number keys pick a channel", "Refresh devices", "Show downloads",
    "Play", "Play from start", "Cancel", "Live", "Movies", "Series", "Search", "Settings", "Home Media",
    "Downloads", "Devices", "Multiview", "Favorites", "Watched",
};

// In a road: Back until the player has gone; a pause, as a user waits for a tab chosen in the
// menu to come in (Back does nothing while it is pending).
constexpr int kLeave = 0;
constexpr int kWait = 1;

}  // namespace

class TestTvKeyWalk : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvDiskFixture> m_disks;
    // The home server: a real WebDAV share on 127.0.0.1, so files can be moved on it.
    std::unique_ptr<test::WebdavServer> m_dav;
    QString m_nasRow;
    QTemporaryDir m_usb;
    test::TvWindowDriver m_tv{[this] { return m_app->window(); }};
    // What the checks found, one line per kind of fault and place, with the keys that led there.
    std::map<QString, QString> m_faults;
    QStringList m_trail;
    QRandomGenerator m_rng{155};

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return m_tv.find(name); }

    static QString rectText(const QRectF &r) {
        return QString("%1,%2 %3x%4").arg(r.x(), 0, 'f', 1).arg(r.y(), 0, 'f', 1).arg(r.width(), 0, 'f', 1).arg(r.height(), 0, 'f', 1);
    }
    static QString nameOf(const QQuickItem *i) {
        if (!i)
            return QStringLiteral("(none)");
        QString n = i->objectName();
        return n.isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : n;
    }
    QString place() const {
        NavRoute *r = nav()->currentRoute();
        return r && r->item() ? nameOf(r->item()) + (r->kind() == NavRoute::Kind::page ? "" : " (over)") : "?";
    }

    // The items in the order they are drawn (children by z, then by order), shown ones only.
    static void paintOrder(QQuickItem *item, QList<QQuickItem *> &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        out << item;
        QList<QQuickItem *> kids = item->childItems();
        std::stable_sort(kids.begin(), kids.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        for (QQuickItem *k : kids)
            paintOrder(k, out);
    }
    static bool inside(const QQuickItem *item, const QQuickItem *ancestor) {
        for (const QQuickItem *i = item; i; i = i->parentItem())
            if (i == ancestor)
                return true;
        return false;
    }
    static bool underName(const QQuickItem *item, const QString &name) {
        for (const QQuickItem *i = item; i; i = i->parentItem())
            if (i->objectName() == name)
                return true;
        return false;
    }
    static void texts(QQuickItem *item, QList<QQuickItem *> &out) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        if (item->inherits("QQuickText"))
            out << item;
        for (QQuickItem *k : item->childItems())
            texts(k, out);
    }

    // The faults of the window as it is now; empty when it is as a remote user needs it. With
    // `firstOnly` it ends once one is found: the wait for the window to settle asks after every
    // event and only needs to know whether any is left, and a frame still zooming in is found
    // before the walks over the whole tree.
    QStringList faultsNow(bool firstOnly = false) const {
        QStringList out;
        QQuickWindow *w = window();
        const QRectF win(0, 0, w->width(), w->height());
        QQuickItem *f = w->activeFocusItem();
        NavRoute *route = nav()->currentRoute();
        QQuickItem *top = route ? route->item() : nullptr;
        QQuickItem *tile = TvFocusEngine::instance()->focusedTile(w);
        if (!f || f == w->contentItem() || !f->isVisible()) {
            out << "no shown item has the focus";
        } else if (!tile) {
            // A page with tiles keeps the focus on one of them.
            bool anyTile = false;
            QList<QQuickItem *> all;
            paintOrder(top ? top : w->contentItem(), all);
            for (QQuickItem *i : all)
                anyTile = anyTile || TvFocusEngine::instance()->isCandidate(i);
            if (anyTile)
                out << "the focus is off the tiles, on " + nameOf(f);
        }
        if (firstOnly && !out.isEmpty())
            return out;
        if (tile) {
            if (!tile->isVisible())
                out << "the focused tile is hidden: " + nameOf(tile);
            // The frame at its full zoom (it grows in over 120 ms).
            QQuickItem *frame = nullptr;
            for (QQuickItem *i : tile->findChildren<QQuickItem *>(QStringLiteral("tvFocusFrame")))
                if (i->isVisible())
                    frame = i;
            // A frame still growing in is waited for: its full size is what must fit.
            if (frame && tile->property("lit").toDouble() < 1)
                out << "the frame of " + nameOf(tile) + " is not fully lit";
            else if (frame) {
                const QRectF r = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
                if (!win.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                    out << "the frame of " + nameOf(tile) + " leaves the window";
                // The small window's buttons keep their frames inside its border.
                for (QQuickItem *a = tile->parentItem(); a; a = a->parentItem())
                    if (a->objectName() == "tvMiniPlayer") {
                        const double b = a->property("borderWidth").toDouble();
                        const QRectF inner = a->mapRectToScene(QRectF(b, b, a->width() - 2 * b, a->height() - 2 * b));
                        if (!inner.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                            out << "the frame of " + nameOf(tile) + " crosses the small window's border";
                        break;
                    }
                for (QQuickItem *a = tile->parentItem(); a; a = a->parentItem())
                    if (a->clip()) {
                        const QRectF c = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
                        if (!c.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r)) {
                            out << "the frame of " + nameOf(tile) + " is clipped by " + nameOf(a) + " (frame " + rectText(r) +
                                       ", clip " + rectText(c) + ")";
                            break;
                        }
                    }
            }
            if (route && route->kind() != NavRoute::Kind::page && top && !inside(tile, top) &&
                !underName(tile, "tvKeyboardSlot"))
                out << "the focus " + nameOf(tile) + " lies under the open " + nameOf(top);
        }
        if (firstOnly && !out.isEmpty())
            return out;
        // Over an open dialog only its own layers draw (the keyboard and the notice line aside).
        if (route && route->kind() != NavRoute::Kind::page && top) {
            QList<QQuickItem *> order;
            paintOrder(w->contentItem(), order);
            const int at = int(order.indexOf(top));
            for (int k = at + 1; at >= 0 && k < order.size(); ++k) {
                QQuickItem *i = order[k];
                if (inside(i, top) || !(i->flags() & QQuickItem::ItemHasContents) || i->width() <= 0 ||
                    i->height() <= 0 || underName(i, "tvKeyboardSlot") || underName(i, "tvNoticeLine"))
                    continue;
                out << "over the open " + nameOf(top) + ": " + nameOf(i);
                break;
            }
        }
        if (firstOnly && !out.isEmpty())
            return out;
        // A question's buttons end its row, the yes-button last.
        if (top && top->objectName() == "tvConfirmDialog") {
            QQuickItem *yes = top->findChild<QQuickItem *>(QStringLiteral("tvConfirmYes"));
            QQuickItem *message = top->findChild<QQuickItem *>(QStringLiteral("tvConfirmMessage"));
            if (yes && message) {
                const double end = message->mapRectToScene(QRectF(0, 0, message->width(), 1)).right();
                const double yesEnd = yes->mapRectToScene(QRectF(0, 0, yes->width(), 1)).right();
                if (std::abs(end - yesEnd) > 1)
                    out << "the question's buttons do not end their row";
            }
        }
        QList<QQuickItem *> shown;
        texts(w->contentItem(), shown);
        for (QQuickItem *t : shown) {
            if (firstOnly && !out.isEmpty())
                return out;
            const QString text = t->property("text").toString();
            if (t->property("truncated").toBool() && kWholeTexts.contains(text))
                out << "the text \"" + text + "\" is cut";
            // Where the letters are: the box holds them at its alignment.
            const double cw = std::min(t->width(), t->property("contentWidth").toDouble());
            const int align = t->property("effectiveHorizontalAlignment").toInt();
            const double left = align & Qt::AlignRight ? t->width() - cw : align & Qt::AlignHCenter ? (t->width() - cw) / 2 : 0;
            const QRectF r = t->mapRectToScene(QRectF(left, 0, cw, t->height()));
            if (kWholeTexts.contains(text) && r.intersects(win) && r.right() > win.right() + 0.5)
                out << "the text \"" + text + "\" runs off the window";
        }
        return out;
    }

    QString faultKey(QString fault) const {
        fault.replace(QRegularExpression("[0-9]+"), "#");
        return place() + ": " + fault;
    }

    // After a key: the window settles, then the checks. What stays wrong is noted.
    void check() {
        QStringList last;
        // A fault already noted at this place gets a shorter wait: the walk goes on over it. A new
        // one gets a long wait, which a green walk never pays: on a busy machine a list can take
        // seconds to scroll its focused tile into view.
        bool known = false;
        for (const QString &fault : faultsNow())
            known = known || m_faults.count(faultKey(fault));
        const bool ok = test::waitFor([&] { return faultsNow(true).isEmpty(); }, known ? 400 : 15000);
        if (ok)
            return;
        last = faultsNow();
        for (const QString &fault : last) {
            const QString k = faultKey(fault);
            if (m_faults.count(k))
                continue;
            m_faults[k] = m_trail.mid(std::max<qsizetype>(0, m_trail.size() - 12)).join(' ');
            qInfo().noquote() << "a fault, as found:" << fault;
            if (m_shots)
                shot(QString("fault-%1").arg(m_faults.size()));
            // Beside the shots, as it is found: a long walk tells before it ends.
            if (const QString dir = qEnvironmentVariable("VEXO_SHOTS_DIR"); !dir.isEmpty()) {
                QFile log(dir + "/tv-key-walk-faults.txt");
                if (log.open(QIODevice::Append | QIODevice::Text))
                    log.write((k + "\n      after: " + m_faults[k] + "\n").toUtf8());
            }
        }
    }

    static QString keyName(int k) {
        switch (k) {
        case Qt::Key_Up: return "Up";
        case Qt::Key_Down: return "Down";
        case Qt::Key_Left: return "Left";
        case Qt::Key_Right: return "Right";
        case Qt::Key_Return: return "OK";
        case Qt::Key_Escape: return "Back";
        case Qt::Key_Menu: return "Menu";
        case Qt::Key_MediaPause: return "Pause";
        default: return QKeySequence(k).toString();
        }
    }
    void press(int k) {
        m_trail << keyName(k) + "@" + m_tv.focused();
        if (k >= Qt::Key_Escape && k != Qt::Key_Return && k != Qt::Key_Escape && k != Qt::Key_Menu &&
            (k < Qt::Key_Left || k > Qt::Key_Down)) {
            // Media keys carry no text.
            QTest::sendKeyEvent(QTest::KeyAction::Press, window(), Qt::Key(k), QString(), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::KeyAction::Release, window(), Qt::Key(k), QString(), Qt::NoModifier);
        } else {
            QTest::keyClick(window(), Qt::Key(k));
        }
        check();
    }
    // A key held down: the window hears the press, its auto-repeats and the release.
    void hold(int k, int repeats) {
        m_trail << "held " + keyName(k) + "@" + m_tv.focused();
        for (int i = 0; i <= repeats; ++i) {
            QTest::sendKeyEvent(QTest::KeyAction::Press, window(), Qt::Key(k), QString(), Qt::NoModifier);
            QTest::qWait(30);
            if (i < repeats) {
                QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier, QString(), true);
                QGuiApplication::sendEvent(window(), &up);
            }
        }
        QTest::keyRelease(window(), Qt::Key(k));
        check();
    }
    // Back until home is on top again (or a few presses went by).
    void home() {
        for (int i = 0; i < 8 && (nav()->depth() > 1 || !find("tvHomeScreen")); ++i) {
            press(Qt::Key_Escape);
            test::waitFor([&] { return nav()->depth() == 1; }, 800);
        }
    }
    // Left into the home menu, up to the entry or to Search at its top, then down to the entry.
    bool toMenu(const QString &entry) {
        home();
        bool down = false;
        for (int i = 0; i < 40; ++i) {
            const QString f = m_tv.focused();
            if (f == entry)
                return true;
            // The small window's two entries stand above Search while it plays.
            const bool menu = f.startsWith("menu.") || f == "tvMiniBack" || f == "tvMiniClose";
            if (!menu)
                press(Qt::Key_Left);
            else if (down || f == "menu.search" || f == "tvMiniBack")
                down = true, press(Qt::Key_Down);
            else
                press(Qt::Key_Up);
        }
        return false;
    }
    // A shot of the window as the X server shows it. The window's own grab renders a frame of
    // its own on the render thread, which crashed now and then with a video drawn in the frame.
    QString shot(const QString &name) {
        m_shots->settle();
        // The server shows the last frame the window swapped: a page's slide ends first.
        QTest::qWait(500);
        const QPixmap pixels = window()->screen()->grabWindow(window()->winId());
        const QString path = QDir(m_shots->dir()).filePath(name + ".png");
        if (pixels.isNull() || !pixels.save(path))
            qWarning().noquote() << "could not write" << path;
        return path;
    }
    // The top page (or dialog) is the named one, or holds it.
    bool onPage(const QString &name, int ms = 8000) const {
        return test::waitFor(
            [&] {
                NavRoute *r = nav()->currentRoute();
                QQuickItem *item = find(name);
                return r && r->item() && item && inside(item, r->item());
            },
            ms);
    }
    // Presses the key until the named tile has the focus (or a number of presses went by).
    bool walkTo(const QString &name, int key, int presses = 30) {
        for (int i = 0; i < presses && m_tv.focused() != name; ++i)
            press(key);
        return m_tv.focused() == name;
    }
    // The home's tab shown now.
    int homeTab() const {
        QQuickItem *h = find("tvHomeScreen");
        QObject *vm = h ? h->property("vm").value<QObject *>() : nullptr;
        return vm ? vm->property("tab").toInt() : -1;
    }
    QString faultReport() const {
        QStringList lines;
        for (const auto &[k, v] : m_faults)
            lines << k + "\n      after: " + v;
        return lines.join("\n");
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_lock = test::installTvTestLock(&m_pins);
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(400, 300, 80);
        // Every series has two seasons, the second longer than the page.
        for (int i = 1; i <= 80; ++i) {
            Json first = Json::array(), second = Json::array();
            for (int e = 1; e <= 3; ++e)
                first.push_back({{"id", std::to_string(i * 1000 + 100 + e)}, {"episode_num", e}, {"title", "Episode " + std::to_string(e)}});
            for (int e = 1; e <= 14; ++e)
                second.push_back({{"id", std::to_string(i * 1000 + 200 + e)}, {"episode_num", e}, {"title", "Episode " + std::to_string(e)}});
            m_provider->setSeriesInfo(3000 + i, {{"info", {{"plot", "Two brothers run a ferry across a cold strait."}}},
                                                 {"episodes", {{"1", first}, {"2", second}}}});
        }
        // Every channel and film plays a clip with one audio track.
        const QString clipPath = m_usb.filePath("clip.ts");
        QVERIFY(test::makeMedia(clipPath, 300));
        QFile clipFile(clipPath);
        QVERIFY(clipFile.open(QIODevice::ReadOnly));
        m_provider->setStreamBody(clipFile.readAll());

        // The program as it starts on a TV box: the host shows its window; nothing activates it
        // but the program.
        m_app = std::make_unique<host::HostApp>();
        m_app->setUp();
        m_app->window()->setQuitFunction([] {});
        m_app->window()->resize(1280, 720);
        QString error;
        QVERIFY2(m_app->startApp(host::HostApp::Interface::Tv, &error, test::binaryDir() + "/libApp.so"),
                 qPrintable(error));
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY2(QTest::qWaitForWindowActive(window(), 5000), "the program never activated its window");

        QVERIFY(m_tv.toHome());
        // A home server with a folder of films and an empty one, and a USB disk beside it.
        QVERIFY(QDir().mkpath(m_usb.path() + "/Movies"));
        QFile clip(m_usb.path() + "/Movies/Holiday 2025.mkv");
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.close();
        m_disks = std::make_unique<test::TvDiskFixture>(*m_app->messenger());
        QVERIFY(m_disks->show({test::TvDiskFixture::volume(m_usb.path(), "5E2F-1A0C", "KINGSTON", "exfat")}));
        // The host tells the app that its disks changed, as it does when one is plugged in.
        abi::MethodCall changed;
        changed.method = QStringLiteral("volumesChanged");
        m_app->messenger()->send(abi::Side::Host, QString::fromLatin1(TvStorage::kChannel), changed);
        QVERIFY(test::waitFor([&] { return TvStorage::instance()->volumes().size() == 1; }));
        m_dav = std::make_unique<test::WebdavServer>(test::WebdavServer::Options{.user = "vexo", .password = "dav-pass"});
        QVERIFY2(m_dav->start(), qPrintable(m_dav->error()));
        QVERIFY(QDir().mkpath(m_dav->root() + "/Empty"));
        for (int i = 0; i < 40; ++i) {
            QFile film(m_dav->root() + QString("/Film %1.mkv").arg(i));
            QVERIFY(film.open(QIODevice::WriteOnly));
        }
        test::removeSavedServers();
        MediaConnection::Fields nas;
        nas.id = QStringLiteral("nas");
        nas.name = QStringLiteral("NAS");
        nas.type = MediaSourceType::webdav;
        nas.host = m_dav->host();
        nas.port = m_dav->port();
        nas.username = QStringLiteral("vexo");
        const auto saved = test::await(
            MediaSourceService::instance()->store()->upsert(MediaConnection(std::move(nas)), QStringLiteral("dav-pass")));
        QVERIFY(saved);
        m_nasRow = "server-" + saved->id();
        replaceTvMediaBackendForTest(
            std::make_unique<TvUsbMediaBackend>(std::make_unique<TvMediaAdapter>(), &m_disks->storage));

        // A saved account, opened.
        AppState *state = AppState::instance();
        const Profile p("walk", "Living Room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-key-walk"));
        m_shots->attach(window());
    }

    void aSavedAccountStartsOnSearch() {
        check();
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == "menu.search"; }), qPrintable(m_tv.focused()));
        shot("first-focus");
    }

    // Home into each tab and over its rows and grids; each menu entry's page and back.
    void roads_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("page");
        const int U = Qt::Key_Up, D = Qt::Key_Down, L = Qt::Key_Left, R = Qt::Key_Right, OK = Qt::Key_Return,
                  B = Qt::Key_Escape;
        // Each road ends on the page named last, where it shows its case; its shot is taken there.
        QTest::newRow("live") << "menu.live" << QList<int>{R, L, R, R, D, D, D, U} << "tvHomeScreen";
        QTest::newRow("movies grid") << "menu.movies" << QList<int>{R, R, D, R, D, U, U, L, R} << "tvHomeScreen";
        QTest::newRow("movie page") << "menu.movies" << QList<int>{R, R, OK, D, R, U, L} << "tvMovieScreen";
        QTest::newRow("series page") << "menu.series" << QList<int>{R, R, D, OK, D, D, D, D, U} << "tvSeriesScreen";
        QTest::newRow("search") << "menu.search" << QList<int>{OK, OK, OK, R, OK, D, D, D, D, D, D, D, OK, OK, OK, OK}
                                << "tvSearchScreen";
        // The disk's first visit asks what its videos are.
        QTest::newRow("home media") << "menu.media" << QList<int>{OK, D, U, OK, D, R, D} << "tvOptionsDialog";
        QTest::newRow("downloads") << "menu.downloads" << QList<int>{OK, D, D, D, U, U, U} << "tvDownloadsScreen";
        QTest::newRow("settings") << "menu.settings" << QList<int>{OK, D, D, D, D, D, D, D, D, D, D, U}
                                  << "tvSettingsScreen";
        QTest::newRow("multiview") << "menu.multiview" << QList<int>{OK, R, R, D, U} << "tvMultiviewScreen";
        QTest::newRow("live player options") << "menu.live" << QList<int>{R, R, OK, D, U, Qt::Key_Menu}
                                             << "tvPlayerOptions";
        // Pause empties the small window first: a title opened while it plays plays in it.
        QTest::newRow("movie player options") << "menu.movies" << QList<int>{Qt::Key_MediaPause, R, R, OK, OK, Qt::Key_Menu}
                                              << "tvPlayerOptions";
        // With an empty small window (Pause) Back on Live in the menu stays on the home here (the
        // test's host does not quit).
        QTest::newRow("back on home") << "menu.live" << QList<int>{Qt::Key_MediaPause, B} << "tvHomeScreen";
        // A channel left playing goes on in the small window; Back on Live in the menu offers its
        // choices, right after the player too. (A further Left at the menu's edge would enter the
        // small window, where Back only leaves it.)
        QTest::newRow("small window after the player") << "menu.live" << QList<int>{R, R, OK, kLeave, L, L, kWait, B}
                                                       << "tvOptionsDialog";
        QTest::newRow("small window in the menu") << "menu.search" << QList<int>{U, U} << "tvHomeScreen";
        QTest::newRow("small window focused") << "menu.live" << QList<int>{R, R, D, R, R, R} << "tvHomeScreen";
        QTest::newRow("small window under a dialog") << "menu.live" << QList<int>{B} << "tvOptionsDialog";
    }
    void roads() {
        QFETCH(QString, entry);
        QFETCH(QList<int>, keys);
        QFETCH(QString, page);
        m_trail.clear();
        QVERIFY2(toMenu(entry), qPrintable(entry + " never focused; at " + m_tv.focused()));
        // The tab's rows and grid come in.
        test::settle(800);
        for (int k : keys) {
            if (k == kLeave) {
                // Back until the player has gone (its first Back may hide its overlay).
                for (int i = 0; i < 3 && find("tvPlayerScreen"); ++i) {
                    press(Qt::Key_Escape);
                    test::waitFor([&] { return !find("tvPlayerScreen"); }, 1500);
                }
                continue;
            }
            if (k == kWait) {
                test::settle(1200);
                continue;
            }
            press(k);
            // A page that opens loads before the next key, as a user waits for it.
            if (k == Qt::Key_Return)
                test::settle(400);
        }
        const QString name = QStringLiteral("road-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        shot(name);
        QVERIFY2(onPage(page, 3000), qPrintable(name + " ended on " + place() + " at " + m_tv.focused()));
        hold(Qt::Key_Down, 6);
        hold(Qt::Key_Up, 6);
        home();
    }

    // A film watched 22 s and left: its page offers Resume with the ring on it. Resume while the
    // small window plays the film (it resumes there), then media Pause closing the small window
    // while the page covers the home: the focus stays on a tile throughout.
    void resumeAFilm() {
        m_trail.clear();
        QVERIFY(toMenu("menu.movies"));
        // An empty small window: a title opened while it plays goes to it.
        press(Qt::Key_MediaPause);
        test::settle(800);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        const int tab = homeTab();
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvMovieScreen"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return m_tv.focused() == "primary"; }));
        test::settle(800);
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvPlayerScreen", 20000), qPrintable(place() + " at " + m_tv.focused()));
        QTest::qWait(22000);
        for (int i = 0; i < 3 && !find("tvMovieScreen"); ++i)
            press(Qt::Key_Escape);
        QVERIFY2(onPage("tvMovieScreen"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return find("primary") && find("primary")->property("text").toString().startsWith("Resume (00:2"); }),
                 qPrintable(find("primary") ? find("primary")->property("text").toString() : QString()));
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == "primary"; }), qPrintable(m_tv.focused()));
        shot("resume-ring");
        // Resume while the small window plays it: it plays on there, and the page keeps a focus.
        press(Qt::Key_Return);
        test::settle(1500);
        QVERIFY2(onPage("tvMovieScreen"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        shot("resume-in-the-small-window");
        // Media Pause closes the small window from the film's page; the page and then the home
        // keep a focus.
        press(Qt::Key_MediaPause);
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        shot("pause-closed-the-small-window");
        press(Qt::Key_Escape);
        QVERIFY2(onPage("tvHomeScreen"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        // The home as it was left: its tab, the focus in its content.
        QTest::qWait(1200);
        QCOMPARE(homeTab(), tab);
        QVERIFY2(!m_tv.focused().startsWith("menu."), qPrintable(m_tv.focused()));
        shot("pause-then-home");
        home();
    }

    // A series' episode rows: down from the page's buttons over the season chips into the
    // rows, held down the long season and back up; the rows' frames stay whole.
    void theEpisodeRows() {
        m_trail.clear();
        QVERIFY(toMenu("menu.series"));
        test::settle(800);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvSeriesScreen"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return find("tvSeriesEpisodes") != nullptr; }, test::kHangMs));
        for (int i = 0; i < 8 && !m_tv.focused().startsWith("tvEpisode."); ++i)
            press(Qt::Key_Down);
        QVERIFY2(m_tv.focused().startsWith("tvEpisode."), qPrintable(m_tv.focused()));
        shot("episode-first-row");
        // The longer season: its chip, then down its rows.
        press(Qt::Key_Up);
        QVERIFY2(walkTo("tvSeasonChip2", Qt::Key_Left, 3), qPrintable(m_tv.focused()));
        press(Qt::Key_Return);
        test::settle(600);
        press(Qt::Key_Down);
        QVERIFY2(m_tv.focused().startsWith("tvEpisode."), qPrintable(m_tv.focused()));
        hold(Qt::Key_Down, 16);
        shot("episode-last-rows");
        hold(Qt::Key_Up, 16);
        home();
    }

    // A letter that finds nothing, then "Delete last letter": the button goes with the text.
    void searchDeleteLastLetter() {
        m_trail.clear();
        QVERIFY(toMenu("menu.search"));
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvSearchScreen"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return !m_tv.focused().isEmpty() && !m_tv.focused().startsWith("menu."); }));
        m_trail << "Q@" + m_tv.focused();
        QTest::keyClick(window(), Qt::Key_Q, Qt::NoModifier);
        check();
        QVERIFY(test::waitFor([&] { return find("tvSearchDeleteLast") != nullptr; }));
        QVERIFY2(walkTo("tvSearchDeleteLast", Qt::Key_Right, 12), qPrintable(m_tv.focused()));
        shot("search-delete-last-letter");
        press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSearchDeleteLast") == nullptr; }));
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        shot("search-after-delete");
        home();
    }

    // The name of the shown entry row of a folder or file, found by the name it shows.
    QString entryRow(const QString &shown) const {
        QList<QQuickItem *> all;
        paintOrder(window()->contentItem(), all);
        for (QQuickItem *i : all)
            if (i->objectName().startsWith("tvMediaEntry-") && i->property("text").toString().contains(shown))
                return i->objectName();
        return {};
    }
    // Into the home server, its folder listing shown.
    void toTheServer() {
        QVERIFY(toMenu("menu.media"));
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvServerScreen"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return find(m_nasRow) != nullptr; }));
        QVERIFY2(walkTo(m_nasRow, Qt::Key_Down, 8) || walkTo(m_nasRow, Qt::Key_Up, 8), qPrintable(m_tv.focused()));
        press(Qt::Key_Return);
        const bool listed = test::waitFor([&] { return !entryRow("Empty").isEmpty(); }, test::kHangMs);
        if (!listed)
            shot("server-not-listed");
        QVERIFY(listed);
    }

    // The home server's empty folder: its page keeps a focus.
    void anEmptyServerFolder() {
        m_trail.clear();
        toTheServer();
        if (QTest::currentTestFailed())
            return;
        const QString empty = entryRow("Empty");
        QVERIFY2(walkTo(empty, Qt::Key_Up, 8), qPrintable(m_tv.focused()));
        press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find(empty) == nullptr; }));
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        shot("empty-folder");
        home();
    }

    // Move a film: its options by the Menu key, "Move", then into a folder with no folders in
    // it. The dialog keeps a focus while its list goes; Back goes up and closes it unanswered,
    // and the film stays where it was.
    void moveIntoAFolderWithNoFolders() {
        m_trail.clear();
        toTheServer();
        if (QTest::currentTestFailed())
            return;
        const QString film = entryRow("Film 0.mkv");
        QVERIFY(!film.isEmpty());
        QVERIFY2(walkTo(entryRow("Empty"), Qt::Key_Up, 12) && walkTo(film, Qt::Key_Right, 3), qPrintable(m_tv.focused()));
        press(Qt::Key_Menu);
        QVERIFY2(onPage("tvOptionsDialog"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return find("tvOption.move") != nullptr; }));
        QVERIFY2(walkTo("tvOption.move", Qt::Key_Down, 10), qPrintable(m_tv.focused()));
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvMoveTarget"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return m_tv.focused().startsWith("tvMoveFolder-"); }, test::kHangMs), qPrintable(m_tv.focused()));
        shot("move-to-folders");
        press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvMoveTargetEmpty") != nullptr; }, test::kHangMs));
        QVERIFY2(test::waitFor([&] { return !m_tv.focused().isEmpty(); }), qPrintable(place()));
        check();
        shot("move-to-no-folders");
        press(Qt::Key_Escape);
        QVERIFY2(test::waitFor([&] { return m_tv.focused().startsWith("tvMoveFolder-"); }, test::kHangMs), qPrintable(m_tv.focused()));
        press(Qt::Key_Escape);
        QVERIFY2(onPage("tvServerScreen"), qPrintable(place()));
        QVERIFY(QFile::exists(m_dav->root() + "/Film 0.mkv"));
        home();
    }

    // The PIN gate as the program raises it at its start, over the home with a tile focused: the
    // right PIN by the remote's digits lowers it, and the tile that had the focus has it again.
    void theRightPinAtTheGate() {
        m_trail.clear();
        QVERIFY(toMenu("menu.downloads"));
        test::await(m_lock->setPin("2468"));
        m_lock->setPinAtLaunch(true);
        test::await(m_lock->load());
        QVERIFY(m_lock->gateUp());
        QVERIFY(test::waitFor([&] { return find("tvAdultGate") != nullptr && m_tv.focused().startsWith("tvPinKey"); }));
        shot("pin-gate");
        test::settle(500);
        for (int k : {Qt::Key_2, Qt::Key_4, Qt::Key_6, Qt::Key_8}) {
            m_trail << keyName(k) + "@" + m_tv.focused();
            QTest::keyClick(window(), Qt::Key(k));
        }
        // The digits move the ring to the pad's OK; OK there.
        QVERIFY2(test::waitFor([&] { return !m_lock->gateUp() || m_tv.focused() == "tvPinKey.ok"; }), qPrintable(m_tv.focused()));
        if (m_lock->gateUp())
            press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return !m_lock->gateUp() && !find("tvAdultGate"); }));
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == "menu.downloads"; }), qPrintable(m_tv.focused()));
        check();
        shot("pin-gate-passed");
        m_lock->setPinAtLaunch(false);
        test::await(m_lock->removePin());
    }

    // Settings, down card by card to "My Devices", its page and back.
    void theDevicesPage() {
        m_trail.clear();
        QVERIFY(toMenu("menu.settings"));
        press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr; }));
        for (int i = 0; i < 80 && m_tv.focused() != "tvDevices"; ++i)
            press(Qt::Key_Down);
        QCOMPARE(m_tv.focused(), QString("tvDevices"));
        press(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvDevicesScreen") != nullptr; }));
        for (int k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left})
            press(k);
        shot("devices");
        home();
    }

    // Settings' downloads card: Up from "Show downloads" reaches the disk choices above it; a
    // question asked from the page (clear the recent list) has its buttons at the row's end, and
    // Back on it gives the button that asked its focus again.
    void theSettingsDownloadsAndAQuestion() {
        m_trail.clear();
        QVERIFY(toMenu("menu.settings"));
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvSettingsScreen"), qPrintable(place()));
        QVERIFY(test::waitFor([&] { return !m_tv.focused().isEmpty() && !m_tv.focused().startsWith("menu."); }));
        QVERIFY2(walkTo("tvDownloadsOpen", Qt::Key_Down, 80), qPrintable(m_tv.focused()));
        QVERIFY(find("tvDownloadTarget-tv") != nullptr);
        press(Qt::Key_Up);
        QVERIFY2(m_tv.focused().startsWith("tvDownloadTarget-"), qPrintable(m_tv.focused()));
        shot("up-from-show-downloads");
        QVERIFY2(walkTo("tvClearRecent", Qt::Key_Down, 80) || walkTo("tvClearRecent", Qt::Key_Up, 80), qPrintable(m_tv.focused()));
        press(Qt::Key_Return);
        QVERIFY2(onPage("tvConfirmDialog"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == "tvConfirmNo"; }), qPrintable(m_tv.focused()));
        check();
        shot("question-buttons");
        press(Qt::Key_Escape);
        QVERIFY2(onPage("tvSettingsScreen"), qPrintable(place()));
        QVERIFY2(test::waitFor([&] { return m_tv.focused() == "tvClearRecent"; }), qPrintable(m_tv.focused()));
        home();
    }

    // Thousands of keys from a fixed seed: arrows mostly, OK and Back now and then; in legs, so
    // that each stays within a test function's time.
    void aRandomWalk_data() {
        QTest::addColumn<int>("keys");
        const int total = qEnvironmentVariableIntValue("VEXO_WALK_KEYS") > 0 ? qEnvironmentVariableIntValue("VEXO_WALK_KEYS") : 2000;
        for (int done = 0, leg = 1; done < total; done += 250, ++leg)
            QTest::newRow(qPrintable(QString("leg %1").arg(leg))) << std::min(250, total - done);
    }
    void aRandomWalk() {
        QFETCH(int, keys);
        const int choices[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return, Qt::Key_Escape};
        const int weights[] = {22, 22, 18, 18, 12, 8};
        m_trail.clear();
        for (int n = 0; n < keys; ++n) {
            int pick = int(m_rng.bounded(100));
            int k = 0;
            while (pick >= weights[k])
                pick -= weights[k++];
            if (m_rng.bounded(40) == 0)
                hold(choices[k], 4);
            else
                press(choices[k]);
        }
    }

    void cleanupTestCase() {
        if (!m_faults.empty())
            qInfo().noquote() << "faults found on the walk:\n" << faultReport();
        m_shots.reset();
        test::TvWindowDriver::removeSavedProfiles();
        QVERIFY2(m_faults.empty(), "the walk found faults (listed above)");
    }
};

QTEST_MAIN(TestTvKeyWalk)
#include "tst_tv_key_walk_gui.moc"
