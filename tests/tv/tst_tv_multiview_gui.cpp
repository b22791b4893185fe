// The TV multiview on the real TV program under Xvfb with real libmpv: opened from the home
// menu of an account on the provider fixture, four tiles filled from the side list with
// 160×90 clips of four colours, the sound following the focus, the counter at the account's
// limit, and the big-left layout from the settings.
#include "../player/media_fixture.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "player/mpv_engine.h"
#include "player/tv_video.h"
#include "state/app_state.h"
#include "state/focus/tv_focus_engine.h"
#include "state/nav/navigator.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/multiview/tv_multiview_screen.h"
#include "tv/player/tv_player_controller.h"
#include "tv/player/tv_player_open.h"
#include "tv/shell/tv_mini_player.h"
#include "tv/shell/tv_root_model.h"
#include "tv/tv_app_start.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvMultiviewGui : public QObject {
    Q_OBJECT
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::ProviderFixture> m_provider;
    QTemporaryDir m_media;

    QQuickWindow *window() const { return m_app->window(); }
    Navigator *nav() const { return TvRootModel::instance()->navigator(); }
    QQuickItem *find(const QString &name) const { return test::TvWindowDriver::findIn(window()->contentItem(), name); }
    QString focused() const {
        QQuickItem *t = TvFocusEngine::instance()->focusedTile(window());
        return t ? t->objectName() : QString();
    }
    void key(int k) {
        const QString text = k == Qt::Key_Return ? QStringLiteral("\r") : QString();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QGuiApplication::sendEvent(window(), &release);
    }
    // OK held: the press, the auto-repeat pair X11 sends, then the release.
    void holdOk() {
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), repeat);
            QGuiApplication::sendEvent(window(), &e);
        };
        send(QEvent::KeyPress, false);
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        QVERIFY(test::waitFor([&] { return find("tvMvOptions") != nullptr; }, 5000));
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        send(QEvent::KeyRelease, false);
    }
    TvMultiviewModel *model() const {
        QQuickItem *page = find("tvMultiviewScreen");
        return page ? qobject_cast<TvMultiviewModel *>(page->property("model").value<QObject *>()) : nullptr;
    }
    QColor at(double fx, double fy) const {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor(int(shot.width() * fx), int(shot.height() * fy));
    }
    // Chooses the channel from the side list for the focused tile.
    void fillFocused(const QString &channel) {
        key(Qt::Key_Return);
        QVERIFY2(test::waitFor([&] { return find("tvSideList") != nullptr && focused().startsWith("tvSide."); }, 8000),
                 qPrintable(focused()));
        QVERIFY(!find("tvSideTracks") && !find("tvSideGuide") && !find("tvSideMultiview"));
        QStringList seen{focused()};
        for (int i = 0; i < 8 && focused() != "tvSide." + channel; ++i) {
            key(Qt::Key_Down);
            seen << focused();
            test::waitFor([&] { return focused() == "tvSide." + channel; }, 300);
        }
        QVERIFY2(focused() == "tvSide." + channel, qPrintable(seen.join(' ')));
        key(Qt::Key_Return);
        // The pick lands once the list's route has gone.
        QVERIFY(test::waitFor([&] { return !model()->dialogOpen(); }));
    }

    // A held OK opens the tile's options panel at the right edge once; the held key presses
    // nothing in it; its layout chips change the page beneath while it stays open; "Full screen"
    // acts on the tile after it closed.
    void optionsPanel() {
        TvMultiviewModel *m = model();
        QVERIFY(m);
        key(Qt::Key_Left);
        const int tile = m->focused();
        holdOk();
        QVERIFY(test::waitFor([&] { return focused() == "tvMvOpt-max"; }));
        test::settle(300);
        // Still open and nothing chosen: the held OK was swallowed.
        QVERIFY(find("tvMvOptions"));
        QVERIFY(!m->maximized());
        QCOMPARE(find("tvMvOptionsTitle")->property("text").toString(), QString("Screen %1").arg(tile + 1));
        QCOMPARE(find("tvMvOptionsChannel")->property("text").toString(), m->tile(tile).channel->name);
        QQuickItem *panel = find("tvMvOptionsPanel");
        QCOMPARE(panel->width(), window()->contentItem()->width() * 492.0 / 1280.0);
        QCOMPARE(panel->mapToScene(QPointF(panel->width(), 0)).x(), window()->contentItem()->width());
        QVERIFY(find("tvMvOpt-pick") && find("tvMvOpt-clear") && !find("tvMvOpt-retry"));
        m_shots->grab("options-black");
        // The grid chip from the panel: stored, and the page beneath lays out as a grid at once.
        for (int i = 0; i < 12 && !focused().startsWith("tvMvLayout-"); ++i) {
            const QString before = focused();
            key(Qt::Key_Down);
            test::waitFor([&] { return focused() != before; }, 1000);
        }
        for (int i = 0; i < 3 && focused() != "tvMvLayout-grid"; ++i) {
            const QString before = focused();
            key(Qt::Key_Left);
            test::waitFor([&] { return focused() != before; }, 1000);
        }
        QCOMPARE(focused(), QString("tvMvLayout-grid"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return AppState::instance()->settings().multiviewLayout(4) == 0; }));
        QVERIFY(find("tvMvOptions"));
        QVERIFY(test::waitFor([&] { return m->rects()[1].left > 0.49 && m->rects()[1].top < 0.01; }));
        m_shots->grab("options-grid-chosen-black");
        // Back closes it with nothing; then "Full screen" from a new panel.
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvMvOptions") == nullptr && !m->dialogOpen(); }));
        QVERIFY(!m->maximized());
        holdOk();
        QVERIFY(test::waitFor([&] { return focused() == "tvMvOpt-max"; }));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return m->maximized() == std::optional<int>(tile); }));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return !m->maximized(); }));
        QVERIFY(find("tvMultiviewScreen"));
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(4, 2, 2);
        Json info = Json{{"username", m_provider->username().toStdString()},
                         {"password", m_provider->password().toStdString()},
                         {"auth", 1},
                         {"status", "Active"},
                         {"exp_date", "1798761600"},
                         {"is_trial", "0"},
                         {"active_cons", "0"},
                         {"max_connections", "4"},
                         {"allowed_output_formats", Json::array({"m3u8", "ts"})}};
        m_provider->setUserInfo(info);
        const char *colours[] = {"red", "lime", "blue", "yellow"};
        for (int i = 0; i < 4; ++i) {
            const QString file = QString::number(1001 + i) + ".ts";
            QVERIFY(test::makeMedia(m_media.filePath(file), 60, colours[i], "160x90"));
            QFile f(m_media.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_provider->setStreamBodyFor(file, f.readAll());
        }
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile p("mv1", "Multiview", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                        ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(p));
        QVERIFY(written && !written->has_value());
        state->openProfile(p);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
        state->settings().setMultiviewCount(4);
        state->settings().setMultiviewLayout(4, 0);
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-multiview"));
        m_shots->attach(window());
    }

    void fourTilesFromTheHomeMenu() {
        // Search has the first focus; Live is under it.
        QVERIFY(test::waitFor([&] { return focused() == "menu.search"; }));
        key(Qt::Key_Down);
        QCOMPARE(focused(), QString("menu.live"));
        key(Qt::Key_Down);
        QCOMPARE(focused(), QString("menu.multiview"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return model() != nullptr; }));
        TvMultiviewModel *m = model();
        QCOMPARE(m->count(), 4);
        QVERIFY(find("tvMvTile3"));
        m_shots->grab("empty-grid-black");

        // Tile by tile: OK, the channel from the list; right and down move by the tiles' places.
        fillFocused("live:channel 1");
        key(Qt::Key_Right);
        QCOMPARE(m->focused(), 1);
        fillFocused("live:channel 2");
        key(Qt::Key_Down);
        QCOMPARE(m->focused(), 3);
        fillFocused("live:channel 4");
        key(Qt::Key_Left);
        QCOMPARE(m->focused(), 2);
        fillFocused("live:channel 3");
        QVERIFY(test::waitFor([&] {
            for (int i = 0; i < 4; ++i)
                if (!m->tile(i).video || !m->tile(i).video->playing() || m->tile(i).video->position() < 500)
                    return false;
            return true;
        }, test::kHangMs));
        // The four tiles on screen draw on the GPU.
        QVERIFY(test::waitFor([&] {
            for (int i = 0; i < 4; ++i) {
                auto *v = qobject_cast<MediaKitVideo *>(m->tile(i).video.get());
                auto *e = v ? qobject_cast<MpvEngine *>(v->player()) : nullptr;
                if (!e || !e->drawsOnGpu() || e->gpuSwitching())
                    return false;
            }
            return true;
        }, test::kHangMs));
        QCOMPARE(m->connections(), QString("Connections: 4/4"));
        QVERIFY(m->full());
        // Each quarter shows its colour: red, green, blue, yellow.
        QVERIFY(test::waitFor([&] {
            const QColor a = at(0.25, 0.25), b = at(0.75, 0.25), c = at(0.25, 0.75), d = at(0.75, 0.75);
            return a.red() > 180 && a.green() < 80 && b.green() > 180 && b.red() < 80 && c.blue() > 180 &&
                   c.red() < 80 && d.red() > 180 && d.green() > 180 && d.blue() < 80;
        }));
        // Only the focused tile is heard.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m->tile(i).video->volume(), i == 2 ? 1.0 : 0.0);
        key(Qt::Key_Up);
        QCOMPARE(m->focused(), 0);
        QVERIFY(test::waitFor([&] { return m->tile(0).video->volume() == 1.0 && m->tile(2).video->volume() == 0.0; }));
        QVERIFY(find("tvMvHints") && find("tvMvConnections"));
        m_shots->grab("grid-black");

        // The big-left layout: tile 0 fills the left two thirds.
        AppState::instance()->settings().setMultiviewLayout(4, 1);
        m->relayout();
        QVERIFY(test::waitFor([&] {
            const QColor a = at(0.33, 0.5);
            return a.red() > 180 && a.green() < 80 && a.blue() < 80;
        }));
        key(Qt::Key_Right);
        QVERIFY(m->focused() != 0);
        m_shots->grab("big-left-black");

        optionsPanel();
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && find("tvMultiviewScreen") == nullptr; }));
    }

    // The TV player's options panel: "Open in multiview" puts the playing channel in the first
    // tile of a multiview that takes the player's place.
    void fromThePlayer() {
        AppState *state = AppState::instance();
        QVERIFY(state->catalog());
        auto channel = std::dynamic_pointer_cast<const Channel>(state->catalog()->item("live:channel 2"));
        QVERIFY(channel);
        const int channels = int(state->catalog()->sectionItems(Section::live).size());
        // From the home's menu to the second channel of Live, and OK plays it.
        QVERIFY(test::waitFor([&] { return focused().startsWith("menu."); }));
        for (int i = 0; i < 4 && focused() != "menu.live"; ++i) {
            key(Qt::Key_Up);
            test::waitFor([&] { return focused() == "menu.live"; }, 300);
        }
        QCOMPARE(focused(), QString("menu.live"));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused() == "cat.*"; }), qPrintable(focused()));
        key(Qt::Key_Right);
        QVERIFY2(test::waitFor([&] { return focused() != "cat.*"; }), qPrintable(focused()));
        // Below the row of channels watched lately, if any.
        QStringList walked{focused()};
        for (int i = 0; i < 6 && focused() != "tvChannel.live:channel 2"; ++i) {
            key(Qt::Key_Down);
            test::waitFor([&] { return focused() == "tvChannel.live:channel 2"; }, 300);
            walked << focused();
        }
        QVERIFY2(focused() == "tvChannel.live:channel 2", qPrintable(walked.join(' ')));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPlayerScreen") != nullptr; }));
        QQuickItem *page = find("tvPlayerScreen");
        QPointer<TvPlayerController> alive(qobject_cast<TvPlayerController *>(page->property("controller").value<QObject *>()));
        QVERIFY(alive);
        QVERIFY(test::waitFor([&] { return alive && alive->video() && alive->video()->playing(); }, test::kHangMs));
        QCOMPARE(nav()->depth(), 2);
        // Halfway down: the player's overlay darkens the top and bottom of the picture while it
        // shows, and it hides as the panel opens.
        // The picture fades in: its brightness counts once it stands.
        int bright = -1;
        for (int i = 0; i < 150; ++i) {
            const int g = at(0.25, 0.5).green();
            if (g > 180 && std::abs(g - bright) <= 2)
                break;
            bright = g;
            test::settle(200);
        }
        QVERIFY2(bright > 180, qPrintable(QString("green %1").arg(bright)));
        key(Qt::Key_Menu);
        QVERIFY(test::waitFor([&] { return find("tvPanel-multiview") != nullptr; }));
        // The right-edge panel dims the picture beside it by 40 %.
        int dimmed = -1;
        const bool dims = test::waitFor([&] {
            dimmed = at(0.25, 0.5).green();
            return std::abs(dimmed - bright * 0.6) < 18;
        });
        QVERIFY2(dims, qPrintable(QString("green %1 beside the panel, %2 before").arg(dimmed).arg(bright)));
        // Down the panel to "Open in multiview".
        QVERIFY(test::waitFor([&] { return !focused().isEmpty(); }));
        QStringList seen{focused()};
        for (int i = 0; i < 20 && focused() != "tvPanel-multiview"; ++i) {
            key(Qt::Key_Down);
            test::waitFor([&] { return focused() == "tvPanel-multiview"; }, 300);
            seen << focused();
        }
        QVERIFY2(focused() == "tvPanel-multiview", qPrintable(seen.join(' ')));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return model() != nullptr; }));
        TvMultiviewModel *m = model();
        // In the player's place: home and the multiview.
        QVERIFY(test::waitFor([&] { return nav()->depth() == 2 && !alive; }));
        QVERIFY(test::waitFor([&] { return m->tile(0).channel && m->tile(0).video && m->tile(0).video->playing(); },
                              test::kHangMs));
        QCOMPARE(m->tile(0).channel->key, channel->key);
        QCOMPARE(int(m->tile(0).channels.size()), channels);
        QVERIFY(test::waitFor([&] {
            const QColor a = at(0.25, 0.25);
            return a.green() > 180 && a.red() < 80;
        }));
        // The multiview holds the channel alone: the player's video does not go on in the small
        // window beside it (a second connection for one channel).
        test::settle(1500);
        QVERIFY(!TvMiniPlayer::instance()->holdsVideo());
        QVERIFY(find("tvMiniPlayer") == nullptr);
        m_shots->grab("from-player-black");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return nav()->depth() == 1 && find("tvMultiviewScreen") == nullptr; }));
    }

    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        AdultLock::setInstance(nullptr);
        m_app.reset();
    }
};

QTEST_MAIN(TestTvMultiviewGui)
#include "tst_tv_multiview_gui.moc"
