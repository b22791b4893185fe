#include "analytics/analytics.h"
#include "analytics/stats_sender.h"
#include "core/clock.h"
#include "data/stores/profile.h"
#include "data/stores/settings_store.h"
#include "data/stores/user_store.h"
#include "platform/lifecycle.h"
#include "support/test_support.h"
#include "analytics/stats_stand_in.h"

#include <QFile>
#include <QNetworkInterface>
#include <QtTest>

using namespace vexo;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
// 2026-01-08 12:00 local time, whatever the zone.
qint64 localNoon(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch(); }

struct Harness {
    test::DataDir dir;
    ManualClockScope clock;
    test::StatsStandIn stand;
    SettingsStore settings{dir.file(QStringLiteral("settings.json"))};
    AppLifecycle lifecycle;
    Analytics analytics;
    int senders = 0;

    explicit Harness(qint64 startMs = localNoon(2026, 1, 1)) : clock(startMs) {
        analytics.setLifecycle(&lifecycle);
        analytics.setSenderFactory([this](const AnalyticsContext &c) {
            ++senders;
            return new StatsSender(c.channel, c.platform, stand.base());
        });
    }
    ~Harness() { UserStore::onFavoriteAdded = nullptr; }

    bool init(AnalyticsContext context = AnalyticsContext::detect(true, {}, {}, QStringLiteral("tr_TR"))) {
        return test::await(analytics.init([this] { return settings.usageAnalytics(); }, &settings, context,
                                          dir.path()));
    }
    QString statsPath() const { return dir.file(QStringLiteral("usage_stats.json")); }
    // The events queued in the running sender, as the stand-in would show them.
    QStringList queued() const {
        QStringList out;
        if (!analytics.sender())
            return out;
        for (const StatsEvent &e : analytics.sender()->queue()) {
            QString text = e.name;
            if (!e.props.isEmpty()) {
                QStringList props;
                for (auto it = e.props.cbegin(); it != e.props.cend(); ++it)
                    props << it.key() + QLatin1Char('=') + it.value();
                text += QLatin1Char('{') + props.join(QLatin1Char(',')) + QLatin1Char('}');
            }
            out << text;
        }
        return out;
    }
    // Sends what is queued and forgets the requests.
    void clearQueue() {
        if (!analytics.sender())
            return;
        const int keep = stand.status;
        stand.status = 204;
        test::await(analytics.sender()->flush());
        drained();
        stand.requests.clear();
        stand.status = keep;
    }
    void hide() { lifecycle.setWindowVisibility(QWindow::Hidden); }
    void show() { lifecycle.setWindowVisibility(QWindow::Windowed); }
    bool drained() {
        return test::waitFor([this] {
            return !analytics.sender() || (!analytics.sender()->sending() && analytics.sender()->queue().isEmpty());
        });
    }
};

const QStringList kStart{QStringLiteral("first_open{lang=tr}"), QStringLiteral("active_day"),
                         QStringLiteral("session_started")};

}  // namespace

class TestAnalytics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutConsentNothingIsRecordedOrSent() {
        Harness h;
        QVERIFY(h.init());
        h.analytics.favoriteAdded(MediaKind::live);
        h.analytics.playlistAdded(PlaylistSource::xtream, 10);
        h.analytics.playlistAdded(PlaylistSource::xtream, std::nullopt, QStringLiteral("p1"));
        h.analytics.catalogLoaded(QStringLiteral("p1"), 500);
        PlaybackTracker tracker(MediaKind::vod, &h.analytics);
        for (int s = 0; s <= 40; ++s)
            tracker.position(s * 1000);
        h.hide();
        h.clock.clock.advance(10 * StatsSender::kFlushEveryMs);
        test::settle(100);
        QVERIFY(!h.analytics.running());
        QCOMPARE(h.senders, 0);
        QVERIFY(!QFile::exists(h.statsPath()));
        QCOMPARE(h.stand.server.requestCount(), 0);
        QCOMPARE(h.stand.server.connectionCount(), 0);

        // Consent given later: only what happens from then on counts.
        h.show();
        h.settings.setUsageAnalytics(true);
        QVERIFY(test::waitFor([&] { return h.analytics.running() && !h.analytics.starting(); }));
        QCOMPARE(h.queued(), kStart);
    }

    void aScriptedSessionArrivesAsItsTotals() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        QVERIFY(h.analytics.running());

        // A new account with a secret-laden address, its first catalog, a favourite, a film.
        const Profile profile(QStringLiteral("k7Qp2"), QStringLiteral("Living Room"),
                              QStringLiteral("http://iptv.example.test:8080"), QStringLiteral("alice.smith"),
                              QStringLiteral("s3cret-pw"), ProfileKind::xtream);
        h.analytics.playlistAdded(playlistSourceOf(profile), std::nullopt, profile.id());
        h.analytics.catalogLoaded(profile.id(), 120);
        UserStore store(h.dir.file(QStringLiteral("user_k7Qp2.json")));
        store.toggleFavorite(QStringLiteral("live:TR: Kanal Ev"));
        store.toggleFavorite(QStringLiteral("movie:77"));
        PlaybackTracker film(MediaKind::vod, &h.analytics);
        for (int s = 0; s <= 31; ++s)
            film.position(s * 1000);
        PlaybackTracker channel(MediaKind::live, &h.analytics);
        channel.position(0);
        channel.position(2000);

        h.hide();  // going to the background sends what is queued
        QVERIFY(test::waitFor([&] { return h.stand.requests.size() == 1; }));
        QVERIFY(h.drained());
        const test::StatsRequest &r = h.stand.requests.first();
        QCOMPARE(r.json().value("app").toString(), QStringLiteral("player"));
        QCOMPARE(r.json().value("platform").toString(), QStringLiteral("macos"));
        QCOMPARE(r.json().value("channel").toString(), QStringLiteral("store"));
        QCOMPARE(r.eventTexts(), (kStart + QStringList{
                                              QStringLiteral("playlist_added{size=100_1k,source_type=xtream}"),
                                              QStringLiteral("favorite_added{media_kind=live}"),
                                              QStringLiteral("favorite_added{media_kind=vod}"),
                                              QStringLiteral("playback_started{device_class=desktop,media_kind=vod}"),
                                              QStringLiteral("playback_30_seconds{media_kind=vod}"),
                                              QStringLiteral("playback_started{device_class=desktop,media_kind=live}"),
                                          }));

        // Nothing that names the user, the account, the device or an item is on the wire.
        QStringList secrets{profile.id(),       profile.name(), profile.username(), profile.password(),
                            profile.url(),      QStringLiteral("iptv.example"), QStringLiteral("Kanal"),
                            QStringLiteral("77"), QStringLiteral("127.0.0.1")};
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            secrets << a.toString();
        for (const QString &s : secrets)
            QVERIFY2(!r.body.contains(s.toUtf8()), qPrintable(s));
    }

    void withdrawingConsentDropsWhatWasKept() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        h.analytics.favoriteAdded(MediaKind::vod);
        h.analytics.playlistAdded(PlaylistSource::m3uUrl, std::nullopt, QStringLiteral("p9"));
        QCOMPARE(h.queued().size(), 4);
        QPointer<StatsSender> first = h.analytics.sender();

        h.settings.setUsageAnalytics(false);
        QVERIFY(!h.analytics.running());
        h.hide();
        h.show();
        h.clock.clock.advance(5 * StatsSender::kFlushEveryMs);
        test::settle(100);
        QCOMPARE(h.stand.server.requestCount(), 0);  // the queued events went with the consent
        QVERIFY(!first || !first->started());

        // Consent again: a new sender, no second "first_open", the waiting playlist forgotten.
        h.settings.setUsageAnalytics(true);
        QVERIFY(test::waitFor([&] { return h.analytics.running() && !h.analytics.starting(); }));
        QCOMPARE(h.senders, 2);
        h.analytics.catalogLoaded(QStringLiteral("p9"), 50);
        QCOMPARE(h.queued(), QStringList{QStringLiteral("session_started")});
        h.hide();
        QVERIFY(test::waitFor([&] { return h.stand.requests.size() == 1; }));
        QCOMPARE(h.stand.requests[0].eventTexts(), QStringList{QStringLiteral("session_started")});
    }

    void activeAndRetentionDays_data() {
        QTest::addColumn<QString>("installDay");
        QTest::addColumn<QStringList>("events");
        const QString active = QStringLiteral("active_day");
        QTest::newRow("a week") << "2026-01-01" << QStringList{active, QStringLiteral("retention_day{day=7}")};
        QTest::newRow("a day") << "2026-01-07" << QStringList{active, QStringLiteral("retention_day{day=1}")};
        QTest::newRow("thirty days") << "2025-12-09" << QStringList{active, QStringLiteral("retention_day{day=30}")};
        QTest::newRow("two days") << "2026-01-06" << QStringList{active};
        QTest::newRow("not a date") << "2026-1x-01" << QStringList{active};
    }
    void activeAndRetentionDays() {
        QFETCH(QString, installDay);
        QFETCH(QStringList, events);
        Harness h(localNoon(2026, 1, 8));
        {
            QFile f(h.statsPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"firstOpenSent\":true,\"installDay\":\"" + installDay.toUtf8() +
                    "\",\"lastActiveDay\":\"2026-01-02\"}");
        }
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        QCOMPARE(h.queued(), events + QStringList{QStringLiteral("session_started")});

        // The same day again counts nothing; the next day's first event counts it.
        h.clearQueue();
        h.analytics.favoriteAdded(MediaKind::live);
        QCOMPARE(h.queued(), QStringList{QStringLiteral("favorite_added{media_kind=live}")});
        h.clearQueue();
        h.clock.clock.advance(kDayMs);
        h.analytics.favoriteAdded(MediaKind::live);
        QCOMPARE(h.queued().value(0), QStringLiteral("active_day"));
        QCOMPARE(h.queued().last(), QStringLiteral("favorite_added{media_kind=live}"));
    }

    void theStatsFileRemembersTheFirstStart() {
        Harness h(localNoon(2026, 3, 4));
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        QCOMPARE(h.queued(), kStart);
        h.clearQueue();
        h.clock.clock.advance(1000);
        QVERIFY(test::waitFor([&] { return QFile::exists(h.statsPath()); }));
        QFile f(h.statsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(saved.value("firstOpenSent").toBool(), true);
        QCOMPARE(saved.value("installDay").toString(), QStringLiteral("2026-03-04"));
        QCOMPARE(saved.value("lastActiveDay").toString(), QStringLiteral("2026-03-04"));

        // A new process with the same file: no second "first_open", and day 1 the next day.
        h.settings.setUsageAnalytics(false);
        h.analytics.reset();
        h.clock.clock.advance(kDayMs);
        h.analytics.setLifecycle(&h.lifecycle);
        h.analytics.setSenderFactory(
            [&h](const AnalyticsContext &c) { return new StatsSender(c.channel, c.platform, h.stand.base()); });
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        QCOMPARE(h.queued(), (QStringList{QStringLiteral("active_day"), QStringLiteral("retention_day{day=1}"),
                                          QStringLiteral("session_started")}));
    }

    void sessionsFollowLongBackgroundStays() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init(AnalyticsContext::detect(false, QStringLiteral("android-tv"), {}, QStringLiteral("de_DE"))));
        QCOMPARE(h.queued(), (QStringList{QStringLiteral("first_open{lang=other}"), QStringLiteral("active_day"),
                                          QStringLiteral("session_started"),
                                          QStringLiteral("tv_session_started{tv_platform=android_tv}")}));
        h.stand.status = 503;  // keep everything queued
        h.hide();
        QVERIFY(test::waitFor([&] { return !h.analytics.sender()->sending(); }));
        QVERIFY(!h.analytics.sender()->foreground());
        h.clearQueue();
        h.clock.clock.advance(29 * 60 * 1000);
        h.show();
        QVERIFY(h.analytics.sender()->foreground());
        QCOMPARE(h.queued(), QStringList{});
        h.hide();
        QVERIFY(test::waitFor([&] { return !h.analytics.sender()->sending(); }));
        h.clock.clock.advance(30 * 60 * 1000);
        h.show();
        QCOMPARE(h.queued(), (QStringList{QStringLiteral("session_started"),
                                          QStringLiteral("tv_session_started{tv_platform=android_tv}")}));
    }

    void playlistsWaitForTheirCount_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("size");
        QTest::newRow("99") << qint64(99) << "lt100";
        QTest::newRow("100") << qint64(100) << "100_1k";
        QTest::newRow("1000") << qint64(1000) << "100_1k";
        QTest::newRow("1001") << qint64(1001) << "gt1k";
    }
    void playlistsWaitForTheirCount() {
        QFETCH(qint64, count);
        QFETCH(QString, size);
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        h.clearQueue();
        h.analytics.playlistAdded(PlaylistSource::m3uFile, std::nullopt, QStringLiteral("a"));
        h.analytics.catalogLoaded(QStringLiteral("a"));  // a failed refresh: still waiting
        h.analytics.catalogLoaded(QStringLiteral("other"), 5);
        QCOMPARE(h.queued(), QStringList{});
        h.analytics.catalogLoaded(QStringLiteral("a"), count);
        h.analytics.catalogLoaded(QStringLiteral("a"), count);  // later refreshes count nothing
        QCOMPARE(h.queued(), QStringList{"playlist_added{size=" + size + ",source_type=m3u_file}"});
    }

    void aBackgroundStayBeforeTheCountSendsNoSize() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        h.stand.status = 503;
        h.clearQueue();
        h.analytics.playlistAdded(PlaylistSource::m3uUrl, std::nullopt, QStringLiteral("a"));
        h.analytics.playlistAdded(PlaylistSource::xtream);  // neither count nor profile: at once
        h.hide();
        QVERIFY(test::waitFor([&] { return !h.analytics.sender()->sending(); }));
        QCOMPARE(h.queued(), (QStringList{QStringLiteral("playlist_added{source_type=xtream}"),
                                          QStringLiteral("playlist_added{source_type=m3u_url}")}));
        h.analytics.catalogLoaded(QStringLiteral("a"), 300);
        QCOMPARE(h.queued().size(), 2);
    }

    void valuesOutsideTheListAreLeftOut() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        h.clearQueue();
        h.analytics.favoriteAdded(QStringLiteral("http://x.test/live/u/p/1.ts"));
        QCOMPARE(h.queued(), QStringList{QStringLiteral("favorite_added")});
    }

    void playbackTrackerCountsSteadyPlayOnly() {
        Harness h;
        h.settings.setUsageAnalytics(true);
        QVERIFY(h.init());
        h.clearQueue();
        PlaybackTracker t(MediaKind::local, &h.analytics);
        t.position(0);
        QVERIFY(!t.started());
        t.position(1000);
        QVERIFY(t.started());
        for (int s = 2; s <= 10; ++s)
            t.position(s * 1000);
        t.position(600000);  // a jump adds nothing
        t.position(599000);  // nor does a step back
        t.sourceChanged();
        t.position(100);     // a new source only sets the position
        for (int s = 1; s <= 19; ++s)
            t.position(100 + s * 1000);
        QVERIFY(!t.done());  // 10 s + 19 s
        t.position(100 + 20 * 1000);
        QVERIFY(t.done());
        t.position(100 + 21 * 1000);
        QCOMPARE(h.queued(), (QStringList{QStringLiteral("playback_started{device_class=desktop,media_kind=local}"),
                                          QStringLiteral("playback_30_seconds{media_kind=local}")}));
    }

    void contextDetection_data() {
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QString>("tvBuild");
        QTest::addColumn<QString>("channelName");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("desktop") << true << "" << "" << "en_GB"
                                 << QStringList{"macos", "desktop", "store", "en", ""};
        QTest::newRow("tizen debug") << false << "tizen" << "debug" << "TR"
                                     << QStringList{"tizen", "tv", "test", "tr", "tizen"};
        QTest::newRow("android tv") << false << "android-tv" << "beta" << "fr_FR"
                                    << QStringList{"android_tv", "tv", "store", "other", "android_tv"};
    }
    void contextDetection() {
        QFETCH(bool, desktop);
        QFETCH(QString, tvBuild);
        QFETCH(QString, channelName);
        QFETCH(QString, locale);
        QFETCH(QStringList, fields);
        const AnalyticsContext c = AnalyticsContext::detect(desktop, tvBuild, channelName, locale);
        QCOMPARE((QStringList{c.platform, c.deviceClass, c.channel, c.language, c.tvPlatform.value_or(QString())}),
                 fields);
    }

    void playlistSources() {
        auto m3u = [](const QString &url) {
            return Profile(QStringLiteral("p"), QStringLiteral("n"), url, {}, {}, ProfileKind::m3u);
        };
        QCOMPARE(playlistSourceOf(m3u(QStringLiteral("FILE:///home/u/list.m3u"))), PlaylistSource::m3uFile);
        QCOMPARE(playlistSourceOf(m3u(QStringLiteral("https://h.test/get.php"))), PlaylistSource::m3uUrl);
        QCOMPARE(playlistSourceOf(Profile(QStringLiteral("p"), QStringLiteral("n"), QStringLiteral("http://h.test"),
                                          QStringLiteral("u"), QStringLiteral("p"), ProfileKind::xtream)),
                 PlaylistSource::xtream);
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
