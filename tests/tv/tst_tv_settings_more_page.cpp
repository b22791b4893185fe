// Rows of the TV settings page followed to what reads them, over a real app state: the Turkish
// productions switch decides a "Required Subtitles" verdict through the app's language
// preferences, "Ask for PIN at Start" with a PIN leaves the launch switch in the settings file the
// next start reads, and the version line carries the build's version.
#include "core/app_version.h"
#include "core/pbkdf2.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "l10n/ui_language.h"
#include "platform/platform_tag.h"
#include "state/app_joins.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv_home_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace vexo;

class TestTvSettingsMorePage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::HomeFixture> m_home;
    std::unique_ptr<TvSettingsScreenModel> m_page;
    QStringList m_pinAsks;
    bool m_pinPasses = true;

    AppState *state() { return m_home->state(); }
    SettingsStore &settings() { return state()->settings(); }
    void openPage(AdultLock *lock) {
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(state());
        m_page->setLock(lock);
        m_page->setIdentity(nullptr);
        TvSettingsServices s;
        s.askPin = [this](QQuickItem *, QString message, bool) -> QCoro::Task<bool> {
            m_pinAsks << message;
            co_return m_pinPasses;
        };
        m_page->setServices(std::move(s));
        m_page->start();
    }
    const TvSettingsRow *row(const QString &key) { return m_page->rows()->row(key); }
    bool on(const QString &key) {
        const TvSettingsRow *r = row(key);
        return r && r->data.value("on").toBool();
    }
    void press(const QString &key) {
        QVERIFY2(m_page->hasAction(key), qPrintable(key));
        QVERIFY(test::await(m_page->runAction(key)));
    }
    QJsonObject settingsFile() {
        QFile f(QDir(state()->root()).filePath("settings.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private Q_SLOTS:
    void init() {
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        setPlatformTag("android-tv");
        m_pinAsks.clear();
        m_pinPasses = true;
        m_home = std::make_unique<test::HomeFixture>();
        QVERIFY(m_home->app.start({}));
    }
    void cleanup() {
        m_page.reset();
        m_home.reset();
        setPlatformTag("desktop");
    }

    // A domestic title (its category says "Yerli") with Turkish audio and English subtitles:
    // it passes a "Required Subtitles: tr" wish only while Turkish productions count as
    // matching; by its name alone it is then no longer a match but unknown.
    void nativeProductionsAndRequiredSubtitles() {
        settings().setLangPrefsJson(LangPrefs{}.copyWith(std::nullopt, std::nullopt, QStringList{"tr"}).toJson());
        openPage(nullptr);
        const std::optional<LangInfo> byName = langHintFrom("kurtlar vadisi", "yerli filmler");
        QVERIFY(byName && byName->native);
        const LangInfo played = langFromTracks({"tur"}, {"eng"}, byName);
        QVERIFY(played.native && played.fromTracks);
        QVERIFY(on("tvNativeOk"));
        QCOMPARE(evaluateLang(played, state()->langPrefs()), LangMatch::match);
        QCOMPARE(evaluateLang(byName, state()->langPrefs()), LangMatch::match);

        press("tvNativeOk");
        QVERIFY(!on("tvNativeOk"));
        QVERIFY(!state()->langPrefs().nativeOk);
        QCOMPARE(state()->langPrefs().subsRequired, QStringList{"tr"});
        QCOMPARE(evaluateLang(played, state()->langPrefs()), LangMatch::mismatch);
        QCOMPARE(evaluateLang(byName, state()->langPrefs()), LangMatch::unknown);
        press("tvNativeOk");
        QCOMPARE(evaluateLang(played, state()->langPrefs()), LangMatch::match);
    }

    // With a PIN, the row asks it and, passed, stores the launch switch in the settings file; a
    // refused ask stores nothing. The lock is joined to the app state as the program joins it.
    void pinAtStartReachesTheSettingsFile() {
        test::MemoryPinStore pins;
        AdultLock::hasher = [](QString pin, QString salt, int rounds) -> QCoro::Task<QString> {
            co_return pbkdf2Hex(pin, salt, rounds);
        };
        AdultLock lock(&pins, nullptr);
        AdultLock::setInstance(&lock);
        joinAdultLock(state());
        QVERIFY(test::await(lock.load()));
        QVERIFY(test::await(lock.setPin("2468")));
        openPage(&lock);
        QVERIFY(!on("tvAdultPinAtLaunch"));

        m_pinPasses = false;
        press("tvAdultPinAtLaunch");
        QCOMPARE(m_pinAsks.size(), 1);
        QVERIFY(!lock.pinAtLaunch());
        QVERIFY(!settingsFile().value("adultPinAtLaunch").toBool());

        m_pinPasses = true;
        press("tvAdultPinAtLaunch");
        QCOMPARE(m_pinAsks.size(), 2);
        QVERIFY(lock.pinAtLaunch());
        QVERIFY(test::waitFor([&] { return on("tvAdultPinAtLaunch"); }));
        // What the next start opens behind the gate with: the PIN record and both switches.
        QVERIFY(test::waitFor([&] {
            const QJsonObject file = settingsFile();
            return file.value("adultPinAtLaunch").toBool() && file.value("adultPinSet").toBool();
        }, test::kHangMs));
        m_page.reset();
        AdultLock::setInstance(nullptr);
    }

    void versionLineCarriesTheBuildsVersion() {
        openPage(nullptr);
        const TvSettingsRow *line = row("tvAppVersion");
        QVERIFY(line);
        // The build's version "1.0.1+28" reads with its build number in parentheses.
        QCOMPARE(QString::fromLatin1(kAppVersion), QString("1.0.1+28"));
        QCOMPARE(line->data.value("text").toString(), QString::fromUtf8("Vexo Player · Version 1.0.1 (28)"));
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        openPage(nullptr);
        QCOMPARE(row("tvAppVersion")->data.value("text").toString(), QString::fromUtf8("Vexo Player · Sürüm 1.0.1 (28)"));
    }
};

QTEST_MAIN(TestTvSettingsMorePage)
#include "tst_tv_settings_more_page.moc"
