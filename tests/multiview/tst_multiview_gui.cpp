// The multiview in the real app window with four real libmpv tiles playing loopback streams of
// the provider fixture: the content picker fills a tile, a divider drag writes its ratios on
// release, dragging a tile onto another swaps them and the sound follows, and the keys act.
// Screenshots land in $VEXO_SHOTS_DIR/multiview.
#include "../fixtures/provider_fixture.h"
#include "../player/media_fixture.h"
#include "data/stores/settings_store.h"
#include "features/download_service.h"
#include "platform/window_fullscreen.h"
#include "player/mpv_engine.h"
#include "ui/multiview/multiview_screen_model.h"
#include "ui/player/player_screen_model.h"
#include "ui/real_app.h"
#include "ui/shell/page_routes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include "support/test_waits.h"

using namespace vexo;

namespace {

// Index i ties four tables together: the colour here, the name in kNames, the hex text in
// initTestCase and stream id 101 + i. Index 2 is Green, id 103. A change to one table has to be
// made in the others, or the colour checks look for the wrong channel.
const QColor kColours[] = {QColor(0xd0, 0x20, 0x20), QColor(0x20, 0x50, 0xd0), QColor(0x20, 0xb0, 0x40), QColor(0xe0, 0xc0, 0x20)};
const char *kNames[] = {"Red", "Blue", "Green", "Yellow"};

// Each component may be off by up to 39, which leaves room for the shift video decoding brings.
// The four colours stay distinct: Red and Yellow, the closest in red and blue, are 160 apart in
// green. Black, or the invalid colour of a failed grab, matches none of them.
bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

}  // namespace

// The slots run in the order they are declared and share one app. The first test opens the
// multiview and fills it, the next two change its ratios and tile order, and theKeys closes it.
// The last two start from the player. Moving or skipping a slot therefore changes what the later
// ones find.
class TestMultiviewGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    test::DataDir m_data;
    // Declared before m_app, so the app is destroyed first, while the server it streams from still
    // exists.
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::RealApp m_app;
    std::optional<Profile> m_profile;

    QQuickWindow *window() const { return m_app.window(); }
    // Looked up anew on each call and null when no multiview screen is found. The tests use that
    // null as the sign that the screen has closed, so helpers such as tileCentre may be called
    // only while it is open.
    MultiviewScreenModel *model() const {
        QQuickItem *screen = m_app.find("multiviewScreen");
        return screen ? screen->property("model").value<MultiviewScreenModel *>() : nullptr;
    }
    // Searches the catalog of the account that is open now, so after an account switch it gives
    // the new account's channel. Null when no name matches.
    ChannelPtr channelNamed(const QString &name) const {
        for (const ChannelPtr &c : m_app.state()->catalog()->channels())
            if (c->name == name)
                return c;
        return nullptr;
    }
    // The centre of a tile's place, in window coordinates.
    QPoint tileCentre(int i) const {
        const QVariantMap r = model()->tileRects().at(i).toMap();
        return QPoint(int(r["x"].toDouble() + r["width"].toDouble() / 2), int(r["y"].toDouble() + r["height"].toDouble() / 2));
    }
    // The grab is in device pixels while the point is in window coordinates. At a ratio of 2 the
    // point (200, 150) is read at pixel (400, 300). A null grab gives an invalid colour instead of
    // an out-of-range read.
    QColor colourAt(QPoint p) const {
        const QImage shot = window()->grabWindow();
        const double dpr = shot.devicePixelRatio();
        return shot.isNull() ? QColor() : shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
    }
    // Every shown tile shows its colour (by the channel it holds).
    bool tilesShow(const QList<int> &colourOfTile, int ms = 40000) {
        // colourOfTile[i] is the kColours index expected in tile i, so {0, 3, 2, 1} means Yellow
        // in the second tile and Blue in the fourth. The sample lies 40 px above the centre. Each
        // tile gets a fresh grab, and a round ends at the first mismatch.
        const bool shown = test::waitFor([&] {
            for (int i = 0; i < colourOfTile.size(); ++i)
                if (!near(colourAt(tileCentre(i) + QPoint(0, -40)), kColours[colourOfTile[i]]))
                    return false;
            return true;
        }, ms);
        // The log and the picture come from new grabs made after the timeout, so they may show a
        // later moment than the last failed comparison.
        if (!shown) {
            QStringList seen;
            for (int i = 0; i < colourOfTile.size(); ++i)
                seen << colourAt(tileCentre(i) + QPoint(0, -40)).name();
            qWarning().noquote() << "tiles show" << seen.join(' ');
            window()->grabWindow().save(m_app.shots().dir() + "/tiles-failed.png");
        }
        return shown;
    }
    // Asks the engine itself and not the model, so a volume that was set in the model but did not
    // reach the engine is noticed. A missing engine or an unanswered request gives -1, which
    // cannot be mistaken for a silent 0.
    double volumeOf(int tile) {
        EnginePlayer *e = model()->tile(tile)->engine();
        if (!e)
            return -1;
        const auto v = test::await(e->getEngineProperty("volume"));
        return v && v->has_value() ? (*v)->toDouble() : -1;
    }
    // Four numbers in tile order in one text, so a single comparison checks both who is heard and
    // that the others are silent. Whole values print without decimals: "100 0 0 0".
    QString volumes() {
        QStringList out;
        for (int i = 0; i < 4; ++i)
            out << QString::number(volumeOf(i));
        return out.join(' ');
    }
    // Every tile's engine draws on the GPU once its switch has run (the tiles are on screen).
    bool tilesOnGpu(int count) {
        // An engine that is no MpvEngine fails the cast and counts as not on the GPU. One still in
        // the middle of a switch does not count either, even if it already reports GPU drawing.
        const auto onGpu = [&](int i) {
            auto *e = qobject_cast<MpvEngine *>(model()->tile(i)->engine());
            return e && e->drawsOnGpu() && !e->gpuSwitching();
        };
        const bool all = test::waitFor([&] {
            for (int i = 0; i < count; ++i)
                if (!onGpu(i))
                    return false;
            return true;
        }, vexo::test::kHangMs);
        if (!all)
            for (int i = 0; i < count; ++i)
                qWarning() << "tile" << i << (onGpu(i) ? "on the GPU" : "not on the GPU");
        return all;
    }
    void key(int k) { QTest::keyClick(window(), Qt::Key(k)); }
    // Two different points, so at least one of them is a real change of position wherever the
    // pointer was before.
    void moveMouse() {
        QTest::mouseMove(window(), QPoint(300, 300));
        QTest::mouseMove(window(), QPoint(310, 305));
    }
    // The file name is also the key under which the provider serves the bytes, so it has to be the
    // stream id plus extension, as in 101.ts. The whole file is read into the fixture. False means
    // the media could not be made or read back.
    bool makeStream(const QString &file, const QString &colour) {
        const QString path = m_media.filePath(file);
        if (!test::makeMedia(path, 60, colour))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_provider->setStreamBodyFor(file, f.readAll());
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        // The category id "1" is the one each stream below names as its category_id.
        m_provider->setActionJson("get_live_categories",
                                  Json::array({{{"category_id", "1"}, {"category_name", "Colours"}, {"parent_id", 0}}}));
        Json streams = Json::array();
        const char *hex[] = {"0xd02020", "0x2050d0", "0x20b040", "0xe0c020"};
        for (int i = 0; i < 4; ++i) {
            streams.push_back({{"num", i + 1}, {"name", kNames[i]}, {"stream_type", "live"}, {"stream_id", 101 + i},
                               {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                               {"category_id", "1"}, {"tv_archive", 0}});
            QVERIFY(makeStream(QString::number(101 + i) + ".ts", hex[i]));
        }
        // The stream bodies and the list are in place before the app opens the account, because
        // the catalog is loaded from these answers.
        m_provider->setActionJson("get_live_streams", streams);
        m_provider->setActionJson("get_vod_categories", Json::array());
        m_provider->setActionJson("get_vod_streams", Json::array());
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());

        QString error;
        QVERIFY2(m_app.start(QStringLiteral("multiview"), &error), qPrintable(error));
        // The id differs from the "mv1" of the last test, which makes opening that one a change of
        // account.
        m_profile = Profile("mv", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(*m_profile));
        QCOMPARE(m_app.state()->catalog()->channels().size(), size_t(4));
        SettingsStore &s = m_app.state()->settings();
        // Stored before the screen opens, since the first test expects it to come up with four
        // tiles. Index 0 of the four-tile layouts is the grid, which is why the divider test reads
        // its ratios under the kind "grid".
        s.setMultiviewCount(4);
        s.setMultiviewLayout(4, 0);
        s.setMultiviewSetupDone(true);
    }

    void cleanupTestCase() {
        // nav() is null when the app did not start, and then there is nothing to pop. The engines
        // end some time after their screens, so the profiles are removed only once no engine is
        // left.
        while (m_app.nav() && m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        m_app.removeProfiles();
    }

    void fourTilesPlayAtOnce() {
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(PageRoute{"multiview", {}, {}, std::nullopt, false});
        QVERIFY(page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(m_app.settledOn("multiviewScreen"));
        QVERIFY(model());
        QCOMPARE(model()->count(), 4);
        QVERIFY(model()->chrome());  // opened empty: the chrome stays
        m_app.shots().grab("multiview-empty");
        // Tile 1 through the content picker.
        QVERIFY(m_app.click("tile0"));
        QVERIFY(m_app.settledOn("mvContentPicker"));
        // Nothing watched yet: the picker asks for a search.
        QVERIFY(m_app.click("mvPickerSearch"));
        // The typed "re" also occurs in Green, so the wait is for Red's own row, found by its
        // channel key.
        QTest::keyClick(window(), 'r');
        QTest::keyClick(window(), 'e');
        QVERIFY(test::waitFor([&] { return m_app.find("mvPick_" + channelNamed("Red")->key) != nullptr; }));
        m_app.shots().grab("multiview-picker");
        QVERIFY(m_app.click("mvPick_" + channelNamed("Red")->key));
        QVERIFY(m_app.settledOn("multiviewScreen"));
        QVERIFY(test::waitFor([&] { return model()->tile(0)->hasContent(); }, vexo::test::kHangMs));
        // The other three tiles are set straight on the model, as the picker has been exercised
        // with the first one.
        for (int i = 1; i < 4; ++i)
            model()->assign(i, channelNamed(kNames[i]));
        QVERIFY(test::waitFor([&] {
            for (int i = 0; i < 4; ++i)
                if (!model()->tile(i)->hasContent())
                    return false;
            return true;
        }, vexo::test::kHangMs));
        // The colours are checked before and after the wait for the GPU. The first check shows
        // that the streams play, the second that each picture survived the change of renderer.
        QVERIFY(tilesShow({0, 1, 2, 3}));
        QVERIFY(tilesOnGpu(4));
        QVERIFY(tilesShow({0, 1, 2, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("100 0 0 0"), vexo::test::kHangMs);
        moveMouse();
        QTest::qWait(300);
        m_app.shots().grab("multiview-grid");
    }

    void aDividerDragWritesItsRatiosOnRelease() {
        SettingsStore &s = m_app.state()->settings();
        // An empty optional means never written, which differs from a stored 0.5. The check during
        // the drag relies on this starting point.
        QCOMPARE(s.multiviewRatio(4, "grid", 0), std::optional<double>());
        moveMouse();
        QVERIFY(test::waitFor([&] { return m_app.find("mvDivider0") != nullptr; }));
        QQuickItem *handle = m_app.find("mvDivider0");
        // The press has to land on the handle, so its centre is mapped from the item's own
        // coordinates to the window's.
        const QPoint start = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        // The last step ends at 160 px, the same point where the button is released, so the
        // release itself adds no movement.
        for (int dx = 20; dx <= 160; dx += 20)
            QTest::mouseMove(window(), start + QPoint(dx, 0), 10);
        QVERIFY(model()->resizing());
        // The line starts at 0.5. In a window 1280 px wide, 160 px add 0.125, which gives 0.625.
        QVERIFY(model()->ratios().a > 0.55);
        // Nothing is written while the line moves.
        QCOMPARE(s.multiviewRatio(4, "grid", 0), std::optional<double>());
        m_app.shots().grab("multiview-resizing");
        QTest::mouseRelease(window(), Qt::LeftButton, {}, start + QPoint(160, 0));
        QVERIFY(!model()->resizing());
        const double a = model()->ratios().a;
        QVERIFY(std::abs(a - (0.5 + 160.0 / window()->width())) < 0.02);
        // Ratios are stored in thousandths, so 0.6254 comes back as 0.625 and the expected value
        // is rounded the same way.
        QCOMPARE(s.multiviewRatio(4, "grid", 0), std::optional<double>(std::round(a * 1000) / 1000));
        // The release writes a ratio for each line the layout has, the one not moved included,
        // here with its default 0.5. The grid has no third line, so its third ratio stays unset.
        QCOMPARE(s.multiviewRatio(4, "grid", 1), std::optional<double>(0.5));
        QCOMPARE(s.multiviewRatio(4, "grid", 2), std::optional<double>());
        // The tiles follow: tile 1 is now wider than tile 2.
        QVERIFY(model()->tileRects()[0].toMap()["width"].toDouble() > model()->tileRects()[1].toMap()["width"].toDouble() + 100);
        // What one column gained the other lost, so 160 px of drag make the widths differ by about
        // 320, well over the 100 asked for. The sample points come from the new rectangles.
        QVERIFY(tilesShow({0, 1, 2, 3}));
    }

    void aSwapMovesTheSoundWithItsTile() {
        // Dragging the silent Blue tile (2) onto tile 4 gives it the sound at once; after the drop
        // Blue plays at 4, heard, and Yellow at 2, silent.
        EnginePlayer *blue = model()->tile(1)->engine();
        // Both points are taken before the drag starts and stay valid as targets, since the layout
        // does not change while a tile is carried.
        const QPoint from = tileCentre(1), to = tileCentre(3);
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window(), from + QPoint(10, 10), 10);
        QVERIFY(model()->dragFromValue() < 0);  // 14 px: still a click
        QTest::mouseMove(window(), from + QPoint(30, 30), 10);
        // 30 by 30 px is about 42 px from the press, which is enough to start the drag. The
        // dragged tile is selected at that moment and not first at the drop, so the sound changes
        // early.
        QCOMPARE(model()->dragFromValue(), 1);
        QCOMPARE(model()->selected(), 1);
        // Multiplying before dividing keeps rounding errors from adding up, and step 6 lands
        // exactly on the target.
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(window(), from + (to - from) * step / 6, 10);
        QVERIFY(test::waitFor([&] { return m_app.find("mvDropHover3") != nullptr; }));
        m_app.shots().grab("multiview-dragging");
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
        QVERIFY(test::waitFor([&] { return model()->dragFromValue() < 0; }));
        QCOMPARE(model()->selected(), 3);
        // The same engine object has to turn up in the fourth tile. Equal content in a new engine
        // would mean that the stream had been opened again.
        QCOMPARE(model()->tile(3)->engine(), blue);
        QCOMPARE(model()->tile(1)->title(), QString("Yellow"));
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("0 0 0 100"), vexo::test::kHangMs);
        QVERIFY(tilesShow({0, 3, 2, 1}));
        // The swapped engines went over to their new tiles' renderers.
        QVERIFY(tilesOnGpu(4));
        QVERIFY(tilesShow({0, 3, 2, 1}));
        m_app.shots().grab("multiview-swapped");
        // A click with a small movement selects and never swaps.
        const QPoint c = tileCentre(0);
        // 8 by 8 px is about 11 px, below the distance that starts a drag.
        QTest::mousePress(window(), Qt::LeftButton, {}, c);
        QTest::mouseMove(window(), c + QPoint(8, 8), 10);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, c + QPoint(8, 8));
        // The drop had left tile 3 selected, so reaching 0 shows that the press counted as a
        // click, and the title Red shows that nothing was swapped.
        QVERIFY(test::waitFor([&] { return model()->selected() == 0; }));
        QCOMPARE(model()->tile(0)->title(), QString("Red"));
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("100 0 0 0"), vexo::test::kHangMs);
    }

    void theKeys() {
        // This pointer is good only while the screen is open. The closing steps at the end of the
        // test call model() again instead of using it.
        MultiviewScreenModel *m = model();
        // Digits select (with the sound) and, while a tile is maximized, move the maximized view.
        key(Qt::Key_3);
        // The number keys count from 1 and the model from 0, so key 3 selects index 2.
        QCOMPARE(m->selected(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("0 0 100 0"), vexo::test::kHangMs);
        key(Qt::Key_Return);
        QCOMPARE(m->maximizedValue(), 2);
        // The point (200, 150) lies in the first tile's place when the grid is shown. Green there
        // and at a far point means that one tile fills the view.
        QVERIFY(test::waitFor([&] { return near(colourAt(QPoint(200, 150)), kColours[2]) &&
                                           near(colourAt(QPoint(1000, 600)), kColours[2]); }));
        m_app.shots().grab("multiview-maximized");
        key(Qt::Key_1);
        QCOMPARE(m->maximizedValue(), 0);
        QCOMPARE(m->selected(), 0);
        key(Qt::Key_Escape);
        // -1 stands for no maximized tile. Escape undoes one level at a time: first the maximized
        // view or full screen, then the screen itself.
        QCOMPARE(m->maximizedValue(), -1);
        QVERIFY(model());  // Escape left the maximized view, not the screen
        // M mutes every tile; a number unmutes.
        key(Qt::Key_M);
        QVERIFY(m->muted());
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("0 0 0 0"), vexo::test::kHangMs);
        key(Qt::Key_2);
        QVERIFY(!m->muted());
        QTRY_COMPARE_WITH_TIMEOUT(volumes(), QString("0 100 0 0"), vexo::test::kHangMs);
        // A cycles the selected tile's aspect.
        key(Qt::Key_A);
        QCOMPARE(m->tile(1)->aspect(), 1);
        key(Qt::Key_A);
        key(Qt::Key_A);
        // One press went from 0 to 1, and two more lead back to 0.
        QCOMPARE(m->tile(1)->aspect(), 0);
        // F enters full screen; Escape only leaves it; the next Escape closes the multiview.
        key(Qt::Key_F);
        // The window system changes the state in its own time, so both directions are waited for.
        // The second Escape may be sent only after full screen has ended.
        QVERIFY(test::waitFor([] { return isWindowFullscreen(); }, vexo::test::kHangMs));
        QVERIFY(m->ownsFullscreen());
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([] { return !isWindowFullscreen(); }, vexo::test::kHangMs));
        // The first multiview left with the account switch of the last test.
        if (model()) {
            key(Qt::Key_Escape);
            QVERIFY(test::waitFor([&] { return model() == nullptr; }, vexo::test::kHangMs));
        }
        // The next test opens a player of its own, so the engines of this screen have to be gone
        // first.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
        test::await(DownloadService::instance()->removeAll());
    }

    // The player's multiview button: the multiview takes the player's place and goes on with
    // the channel it played in the first tile.
    void thePlayersButtonHandsTheChannelOver() {
        const ChannelPtr green = channelNamed("Green");
        PageRoute r{QString::fromLatin1(route::player), green, {}, std::nullopt, false};
        r.list = {channelNamed("Red"), green};
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        // The player adds one page to this depth. If the multiview replaces it the depth stays at
        // one more; if it were pushed on top it would be two more.
        const int depth = m_app.nav()->depth();
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(m_app.settledOn("playerScreen"));
        auto *player = m_app.find("playerScreen")->property("model").value<PlayerScreenModel *>();
        QVERIFY(player);
        // The hand-over passes on the channel being played, so the player must have started before
        // its button is used.
        QVERIFY(test::waitFor([&] { return player->started(); }, vexo::test::kHangMs));
        player->control("multiview");
        QVERIFY(m_app.settledOn("multiviewScreen"));
        // The old page may outlive the moment the new one settles, so the depth is compared only
        // after the player is gone.
        QVERIFY(test::waitFor([&] { return m_app.find("playerScreen") == nullptr; }, vexo::test::kHangMs));
        QCOMPARE(m_app.nav()->depth(), depth + 1);  // in the player's place, not on top of it
        QVERIFY(model());
        QVERIFY(test::waitFor([&] { return model()->tile(0)->hasContent(); }, vexo::test::kHangMs));
        QCOMPARE(model()->tile(0)->record().content->key, green->key);
        QVERIFY(test::waitFor([&] { return near(colourAt(tileCentre(0)), kColours[2]); }, vexo::test::kHangMs));
        // A 4:3 picture between black bars: the label row sits at the picture's bottom, not the tile's.
        QTRY_COMPARE_WITH_TIMEOUT(model()->tile(0)->pictureSize(), QSizeF(320, 240), vexo::test::kHangMs);
        const QVariantMap tile = model()->tileRects().at(0).toMap();
        const double w = tile["width"].toDouble(), h = tile["height"].toDouble();
        // The smaller of the two scales fits the whole picture. In a tile of 640 by 360 that is
        // min(2, 1.5) = 1.5, so the picture is 480 wide with bars of 80. The label area then
        // starts at 82 and is 476 wide, 2 px inside the picture on each side.
        const double shown = std::min(w / 320, h / 240) * 320;
        const QRectF label = model()->overlayArea(w, h, 0);
        QVERIFY2(qAbs(label.left() - ((w - shown) / 2 + 2)) < 1, qPrintable(QString::number(label.left())));
        QVERIFY2(qAbs(label.width() - (shown - 4)) < 1, qPrintable(QString::number(label.width())));
        moveMouse();
        QTest::qWait(300);
        m_app.shots().grab("multiview-from-player");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return model() == nullptr; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }

    // On a single-connection account the player holds the running download; its multiview button
    // hands the hold to the multiview, which lets it go when it closes: the download runs again.
    void theDownloadHoldGoesWithTheHandOverAndIsLetGo() {
        // The connection limit has to be in the provider's answer before the account is opened.
        Json info = m_provider->userInfo();
        info["max_connections"] = "1";
        m_provider->setUserInfo(info);
        m_provider->setActionJson("get_vod_categories",
                                  Json::array({{{"category_id", "2"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        m_provider->setActionJson("get_vod_streams",
                                  Json::array({{{"num", 1}, {"name", "Long Film"}, {"stream_type", "movie"}, {"stream_id", 2001},
                                                {"stream_icon", ""}, {"rating", ""}, {"added", "1767225600"},
                                                {"category_id", "2"}, {"container_extension", "mp4"}}}));
        // Stream id and container extension together name the served file. The bytes need not be a
        // playable film, as they are only downloaded.
        m_provider->setStreamBodyFor("2001.mp4", QByteArray(4 * 1024 * 1024, 'x'));
        // The download stays running: the body stops after its first bytes.
        m_provider->setFault("/movie/", test::Fault::stallBody(256 * 1024));
        const Profile single("mv1", "Single", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                             ProfileKind::xtream);
        QVERIFY(m_app.openAccount(single));
        const ItemPtr movie = m_app.state()->catalog()->item("movie:2001");
        QVERIFY(movie);
        DownloadService *d = DownloadService::instance();
        OfflineItem i;
        i.profileId = single.id();
        i.key = i.itemKey = movie->key;
        i.title = movie->name;
        i.containerExtension = "mp4";
        // The service gives the item its id, so the queued copy is fetched back by profile and
        // key, and its status is then read anew by id in each wait.
        QVERIFY(d->enqueue(i));
        const std::optional<OfflineItem> queued = d->itemFor(single.id(), movie->key);
        QVERIFY(queued);
        const QString id = queued->id;
        // The download must be running before the player starts, or there would be nothing to
        // hold.
        QVERIFY(test::waitFor([&] { return d->byId(id)->status == OfflineStatus::running; }, vexo::test::kHangMs));

        const ChannelPtr red = channelNamed("Red");
        QVERIFY(red);
        PageRoute r{QString::fromLatin1(route::player), red, {}, std::nullopt, false};
        r.list = {red};
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(m_app.settledOn("playerScreen"));
        auto *player = m_app.find("playerScreen")->property("model").value<PlayerScreenModel *>();
        QVERIFY(player);
        QVERIFY(test::waitFor([&] { return player->started(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return d->holdingForPlayback(); }, vexo::test::kHangMs));
        player->control("multiview");
        QVERIFY(m_app.settledOn("multiviewScreen"));
        QVERIFY(test::waitFor([&] { return m_app.find("playerScreen") == nullptr; }, vexo::test::kHangMs));
        QVERIFY(model());
        // Checked after the player page is gone, so the hold seen here is the multiview's own. The
        // model's claim and the service's real state are compared separately.
        QVERIFY(model()->holdsDownloads());
        QVERIFY(d->holdingForPlayback());
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return model() == nullptr; }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return !d->holdingForPlayback(); }, vexo::test::kHangMs));
        // The stall still applies to the resumed request, so the download cannot finish and slip
        // past the running state.
        QVERIFY(test::waitFor([&] { return d->byId(id)->status == OfflineStatus::running; }, vexo::test::kHangMs));
        m_provider->clearFaults();
    }
};

// The test opens a real window and sends it key and mouse events, so it needs the GUI application
// object this macro creates.
QTEST_MAIN(TestMultiviewGui)
#include "tst_multiview_gui.moc"
