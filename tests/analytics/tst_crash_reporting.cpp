#include "analytics/crash_reporting.h"
#include "core/clock.h"
#include "core/telemetry.h"
#include "data/stores/settings_store.h"
#include "platform/crash_capture.h"
#include "support/test_support.h"
#include "analytics/stats_stand_in.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdlib>

using namespace vexo;

namespace {

const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Texts that must never reach a report.
const QStringList kSecrets{QStringLiteral("s3cret"), QStringLiteral("hunter2"), QStringLiteral("alice"),
                           QStringLiteral("bob"),    QStringLiteral("tok3nvalue"), QStringLiteral("portal.test")};

CrashTarget targetAt(const QUrl &base) {
    return *CrashTarget::fromDsn(QStringLiteral("http://") + kKey + QLatin1Char('@') + base.host() +
                                 QLatin1Char(':') + QString::number(base.port()) + QStringLiteral("/4"));
}

QString noSecretIn(const QByteArray &text) {
    for (const QString &s : kSecrets)
        if (text.contains(s.toUtf8()))
            return s;
    return {};
}

// What the app leaves in the scope before it falls over.
void recordSecretLadenContext(CrashReporting &client) {
    Telemetry::tag(QStringLiteral("profile_host_class"), QStringLiteral("https-lan"));
    Telemetry::tag(QStringLiteral("profile_host"), QStringLiteral("portal.test"));
    Telemetry::breadcrumb(QStringLiteral("opened http://bob:hunter2@media.test/path"), QStringLiteral("nav"));
    CrashBreadcrumb http;
    http.category = QStringLiteral("http");
    http.data = QVariantMap{{QStringLiteral("url"), QStringLiteral("http://alice:s3cret@api.test/v1?token=tok3nvalue")},
                            {QStringLiteral("http.query"), QStringLiteral("token=tok3nvalue")},
                            {QStringLiteral("status_code"), 200}};
    client.record(http);
}

// The child process: starts reporting, leaves a context and dies on the signal it is told.
int crashChild(const QString &folder, const QString &how) {
    CrashReporting client;
    client.installHooks();
    CrashReporting::Config config;
    config.target = targetAt(QUrl(QStringLiteral("http://127.0.0.1:9")));
    config.folder = folder;
    config.consent = [] { return std::optional<bool>(true); };
    client.start(config, nullptr);
    recordSecretLadenContext(client);
    if (how == QLatin1String("abort"))
        std::abort();
    std::raise(SIGSEGV);
    return 0;
}

}  // namespace

class TestCrashReporting : public QObject {
    Q_OBJECT

    struct Started {
        test::StatsStandIn stand;
        CrashReporting client;
        bool consent = true;
        int shown = 0;
        bool start(const QString &folder = {}, bool withTarget = true) {
            client.installHooks();
            CrashReporting::Config config;
            config.target = withTarget ? std::optional<CrashTarget>(targetAt(stand.base())) : std::nullopt;
            config.folder = folder;
            config.consent = [this] { return std::optional<bool>(consent); };
            config.captureCrashes = false;
            config.isStreamHost = [](const QString &host) { return host == QLatin1String("line.iptv.test"); };
            return client.start(config, [this] { ++shown; });
        }
        bool idle() {
            return test::waitFor([this] { return client.inFlight() == 0; });
        }
    };

private Q_SLOTS:
    void init() { Telemetry::reset(); }
    void cleanup() { Telemetry::reset(); }

    void rateLimiterAllowsThreeAMinuteAndTwentyARun() {
        ManualClockScope clock;
        CrashRateLimiter limiter;
        QList<bool> first;
        for (int i = 0; i < 4; ++i)
            first << limiter.allow();
        QCOMPARE(first, (QList<bool>{true, true, true, false}));
        QCOMPARE(limiter.sent(), 3);  // the refused one is not counted
        clock.clock.advance(60 * 1000);
        QVERIFY(!limiter.allow());  // 60 s old still counts
        clock.clock.advance(1000);
        QVERIFY(limiter.allow());
        int allowed = 4;
        for (int minute = 0; minute < 10; ++minute) {
            clock.clock.advance(61 * 1000);
            for (int i = 0; i < 3; ++i)
                allowed += limiter.allow() ? 1 : 0;
        }
        QCOMPARE(allowed, 20);
        QCOMPARE(limiter.sent(), 20);
    }

    void breadcrumbFilter_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("kept");
        QTest::newRow("live stream") << "http://x.test/live/u/p/1.ts" << "" << false;
        QTest::newRow("movie") << "http://x.test/movie/u/p/2.mkv" << "" << false;
        QTest::newRow("series") << "http://x.test/series/u/p/3.mp4" << "" << false;
        QTest::newRow("password in query") << "http://x.test/player_api.php" << "username=a&password=b" << false;
        QTest::newRow("account host") << "http://line.iptv.test/xmltv.php" << "" << false;
        QTest::newRow("Live is not live") << "http://x.test/Live/a" << "" << true;
        QTest::newRow("other host") << "http://alice:s3cret@api.test/v1?token=tok3nvalue" << "token=tok3nvalue" << true;
    }
    void breadcrumbFilter() {
        QFETCH(QString, url);
        QFETCH(QString, query);
        QFETCH(bool, kept);
        CrashBreadcrumb c;
        c.message = QStringLiteral("GET http://bob:hunter2@media.test/a");
        c.data = QVariantMap{{QStringLiteral("url"), url}, {QStringLiteral("http.query"), query},
                             {QStringLiteral("http.fragment"), QStringLiteral("frag")},
                             {QStringLiteral("method"), QStringLiteral("GET")}};
        const auto out = scrubCrashBreadcrumb(c, [](const QString &h) { return h == QLatin1String("line.iptv.test"); });
        QCOMPARE(out.has_value(), kept);
        if (!out)
            return;
        QVERIFY(!out->data->contains(QStringLiteral("http.query")));
        QVERIFY(!out->data->contains(QStringLiteral("http.fragment")));
        QCOMPARE(out->data->value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
        const QByteArray all = (out->message + out->data->value(QStringLiteral("url")).toString()).toUtf8();
        QVERIFY2(noSecretIn(all).isEmpty(), all.constData());
        QVERIFY(out->data->value(QStringLiteral("url")).toString().contains(QStringLiteral("api.test")) ||
                out->data->value(QStringLiteral("url")).toString().contains(QStringLiteral("x.test")));

        QVERIFY(!scrubCrashBreadcrumb(std::nullopt, {}).has_value());
        CrashBreadcrumb plain;  // no data: only the message is cleaned
        plain.message = QStringLiteral("nav");
        QCOMPARE(scrubCrashBreadcrumb(plain, {})->message, QStringLiteral("nav"));
    }

    void eventFilterCleansEveryEvent() {
        Started s;
        QVERIFY(s.start());
        CrashEvent e;
        e.exceptions << CrashException{QStringLiteral("Error"),
                                       QStringLiteral("failed: http://alice:s3cret@files.test/get.php?password=x"),
                                       QStringLiteral("#0 main")};
        e.message = QStringLiteral("while loading http://bob:hunter2@media.test/");
        e.user = QMap<QString, QString>{{QStringLiteral("id"), QStringLiteral("alice")}};
        e.tags = {{QStringLiteral("profile_host"), QStringLiteral("portal.test")},
                  {QStringLiteral("profile_host_class"), QStringLiteral("http-domain")}};
        CrashRequest r;
        r.url = QStringLiteral("https://api.test/v1/items?token=tok3nvalue");
        r.method = QStringLiteral("POST");
        r.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer s3cret")}};
        r.cookies = QStringLiteral("sid=hunter2");
        r.body = "password=s3cret";
        e.request = r;

        const std::optional<CrashEvent> out = s.client.filter(e);
        QVERIFY(out);
        QVERIFY(!out->user);
        QCOMPARE(out->tags, (QMap<QString, QString>{{QStringLiteral("profile_host_class"), QStringLiteral("http-domain")}}));
        QVERIFY(out->request->headers.isEmpty() && out->request->cookies.isEmpty() && out->request->body.isEmpty());
        QVERIFY(out->request->url.startsWith(QStringLiteral("https://api.test/v1/items")));
        const QByteArray body = s.client.eventBody(*out);
        QVERIFY2(noSecretIn(body).isEmpty(), body.constData());

        s.consent = false;  // the setting went off
        QVERIFY(!s.client.filter(e));
    }

    void reportsGoToTheServiceCleanedAndCapped() {
        ManualClockScope clock;
        Started s;
        QVERIFY(s.start());
        QCOMPARE(s.shown, 1);
        QVERIFY(Telemetry::active());
        recordSecretLadenContext(s.client);
        for (int i = 0; i < 4; ++i)
            Telemetry::capture(QStringLiteral("load failed http://alice:s3cret@files.test/get.php?username=bob"),
                               QStringLiteral("#0 loader"));
        Telemetry::message(QStringLiteral("odd reply from http://bob:hunter2@media.test/"), QStringLiteral("odd"),
                           {{QStringLiteral("where"), QStringLiteral("http://alice@files.test/x?token=tok3nvalue")}});
        QVERIFY(s.idle());
        QVERIFY(test::waitFor([&] { return s.stand.requests.size() == 3; }));
        test::settle(50);
        QCOMPARE(s.stand.requests.size(), 3);  // three a minute: the fourth and the message wait no more
        for (const test::StatsRequest &r : s.stand.requests) {
            QCOMPARE(r.path, QStringLiteral("/api/4/report"));
            QCOMPARE(r.method, QByteArray("POST"));
            QVERIFY2(noSecretIn(r.body).isEmpty(), r.body.constData());
            QVERIFY(r.body.contains("load failed"));
            QVERIFY(r.body.contains("profile_host_class"));
            QVERIFY(!r.body.contains("\"profile_host\""));
            bool keyed = false;
            for (const auto &h : r.headers)
                keyed = keyed || (h.first.toLower() == "x-report-key" && h.second == kKey.toLatin1());
            QVERIFY(keyed);
        }
        const QJsonObject first = s.stand.requests.first().json();
        QCOMPARE(first.value("breadcrumbs").toArray().size(), 2);

        // A minute later the message form goes too, cleaned and fingerprinted.
        clock.clock.advance(61 * 1000);
        Telemetry::message(QStringLiteral("odd reply from http://bob:hunter2@media.test/"), QStringLiteral("odd"),
                           {{QStringLiteral("where"), QStringLiteral("http://alice@files.test/x?token=tok3nvalue")}});
        QVERIFY(test::waitFor([&] { return s.stand.requests.size() == 4; }));
        const test::StatsRequest &m = s.stand.requests.last();
        QVERIFY2(noSecretIn(m.body).isEmpty(), m.body.constData());
        QCOMPARE(m.json().value("fingerprint").toArray().first().toString(), QStringLiteral("odd"));
    }

    void turningTheSettingOffStopsReportsAtOnce() {
        test::DataDir dir;
        Started s;
        SettingsStore settings(dir.file(QStringLiteral("settings.json")));
        s.client.installHooks();
        CrashReporting::Config config;
        config.target = targetAt(s.stand.base());
        config.consent = [&settings] { return std::optional<bool>(settings.crashReporting()); };
        config.settings = &settings;
        config.captureCrashes = false;
        QVERIFY(s.client.start(config, nullptr));
        settings.setCrashReporting(false);
        QVERIFY(test::waitFor([] { return !Telemetry::active(); }));
        QVERIFY(!s.client.running());
        Telemetry::capture(QStringLiteral("after"));
        settings.setCrashReporting(true);  // only the next start follows it
        Telemetry::capture(QStringLiteral("after again"));
        test::settle(100);
        QVERIFY(!Telemetry::active());
        QCOMPARE(s.stand.server.requestCount(), 0);
    }

    void withoutConsentOrAddressNothingStarts_data() {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("withTarget");
        QTest::newRow("no consent") << false << true;
        QTest::newRow("no address") << true << false;
    }
    void withoutConsentOrAddressNothingStarts() {
        QFETCH(bool, consent);
        QFETCH(bool, withTarget);
        QTemporaryDir folder;
        QFile waiting(folder.filePath(QStringLiteral("crash-1-1.report")));
        QVERIFY(waiting.open(QIODevice::WriteOnly));
        waiting.write("vexo-crash 1\nsignal 11\ncontext 2\n{}\nstack\n#0 x\n");
        waiting.close();
        Started s;
        s.consent = consent;
        QVERIFY(!s.start(folder.path(), withTarget));
        QCOMPARE(s.shown, 1);
        QVERIFY(!Telemetry::active());
        Telemetry::capture(QStringLiteral("dropped"));
        Telemetry::breadcrumb(QStringLiteral("dropped"));
        test::settle(100);
        QVERIFY(s.client.breadcrumbs().isEmpty());
        QCOMPARE(s.stand.server.requestCount(), 0);
        QVERIFY(!waiting.exists());  // an unsendable report is not kept
        QVERIFY(!CrashTarget::fromDsn(crashReportDsn()));  // the build's default: no address
    }

    void dsnForms_data() {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("https") << "https://" + kKey + "@reports.test/4" << "https://reports.test/api/4/report";
        QTest::newRow("port") << "http://" + kKey + "@127.0.0.1:8123/4" << "http://127.0.0.1:8123/api/4/report";
        QTest::newRow("short key") << "https://abc@reports.test/4" << "";
        QTest::newRow("upper-case key") << "https://" + kKey.toUpper() + "@reports.test/4" << "";
        QTest::newRow("no project") << "https://" + kKey + "@reports.test/" << "";
        QTest::newRow("other scheme") << "ftp://" + kKey + "@reports.test/4" << "";
        QTest::newRow("empty") << "" << "";
    }
    void dsnForms() {
        QFETCH(QString, dsn);
        QFETCH(QString, endpoint);
        const auto t = CrashTarget::fromDsn(dsn);
        QCOMPARE(t ? t->endpoint.toString() : QString(), endpoint);
        if (t)
            QCOMPARE(t->key, kKey);
    }

    void aCrashLeavesARedactedReportSentNextStartOnlyWithConsent_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("consent");
        QTest::newRow("segv, consent") << "segv" << "SIGSEGV" << true;
        QTest::newRow("abort, consent") << "abort" << "SIGABRT" << true;
        QTest::newRow("segv, no consent") << "segv" << "SIGSEGV" << false;
    }
    void aCrashLeavesARedactedReportSentNextStartOnlyWithConsent() {
        QFETCH(QString, how);
        QFETCH(QString, signal);
        QFETCH(bool, consent);
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEXO_CRASH_CHILD_DIR"), folder.path());
        env.insert(QStringLiteral("VEXO_CRASH_CHILD_HOW"), how);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QList<CrashCapture::Report> reports = CrashCapture::pending(folder.path());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(CrashCapture::signalName(reports[0].signal), signal);
        QVERIFY(!reports[0].frames.isEmpty());
        QFile file(reports[0].path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray onDisk = file.readAll();
        file.close();
        QVERIFY2(noSecretIn(onDisk).isEmpty(), onDisk.constData());
        QVERIFY(onDisk.contains("media.test"));  // the breadcrumbs are there, cleaned
        QVERIFY(onDisk.contains("api.test"));

        // The next start.
        Started s;
        s.consent = consent;
        QCOMPARE(s.start(folder.path()), consent);
        if (consent) {
            QVERIFY(test::waitFor([&] { return s.stand.requests.size() == 1; }));
            QVERIFY(s.idle());
            const test::StatsRequest &r = s.stand.requests.first();
            QVERIFY2(noSecretIn(r.body).isEmpty(), r.body.constData());
            const QJsonObject event = r.json();
            QCOMPARE(event.value("level").toString(), QStringLiteral("fatal"));
            QCOMPARE(event.value("exception").toArray().first().toObject().value("type").toString(), signal);
            QCOMPARE(event.value("breadcrumbs").toArray().size(), 2);
            QCOMPARE(event.value("tags").toObject().value("profile_host_class").toString(), QStringLiteral("https-lan"));
        } else {
            test::settle(100);
            QCOMPARE(s.stand.server.requestCount(), 0);
        }
        QVERIFY(test::waitFor([&] { return CrashCapture::pending(folder.path()).isEmpty(); }));
    }

    void aReportTheServiceCannotTakeWaits() {
        QTemporaryDir folder;
        QFile waiting(folder.filePath(QStringLiteral("crash-1-1.report")));
        QVERIFY(waiting.open(QIODevice::WriteOnly));
        waiting.write("vexo-crash 1\nsignal 6\ncontext 2\n{}\nstack\n#0 x\n");
        waiting.close();
        Started s;
        s.stand.status = 503;
        QVERIFY(s.start(folder.path()));
        QVERIFY(test::waitFor([&] { return s.stand.requests.size() == 1; }));
        QVERIFY(s.idle());
        QVERIFY(waiting.exists());
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString childDir = qEnvironmentVariable("VEXO_CRASH_CHILD_DIR");
    if (!childDir.isEmpty())
        return crashChild(childDir, qEnvironmentVariable("VEXO_CRASH_CHILD_HOW"));
    TestCrashReporting tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_crash_reporting.moc"
