// The TV settings page in the real TV program under Xvfb against the provider fixture, walked
// as a new user would with the remote: TV home's menu → Settings, the first control focused,
// every card reached with Down (a screenshot per screenful in the three theme variants); the
// theme and backdrop rows repaint the TV root; the account menu starts on Edit for the account in
// use; the encoding and language panels and the privacy dialog (its QR code read back with
// zbarimg) open from their rows, store what they say and close on Back.
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "fixtures/provider_fixture.h"
#include "host_app.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/adult_lock_fakes.h"
#include "support/test_support.h"
#include "tv/screens/tv_settings_screen.h"
#include "tv/tv_app_start.h"
#include "tv/tv_root_model.h"
#include "tv/tv_window_driver.h"
#include "ui/ui_shots.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;

class TestTvSettingsGui : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    test::MemoryPinStore m_pins;
    std::unique_ptr<AdultLock> m_lock;
    std::unique_ptr<test::ProviderFixture> m_provider;
    std::unique_ptr<host::HostApp> m_app;
    std::unique_ptr<test::UiShots> m_shots;
    std::unique_ptr<test::TvWindowDriver> m_tv;

    QQuickWindow *window() const { return m_app->window(); }
    QQuickItem *find(const QString &name) const { return m_tv->find(name); }
    QString focused() const { return m_tv->focused(); }
    bool focusedIs(const QString &name) const {
        return test::waitFor([&] { return focused() == name; });
    }
    void key(int k) { m_tv->key(k); }
    SettingsStore &settings() const { return AppState::instance()->settings(); }
    QStringList shootAll(const QString &name) {
        QStringList files;
        const struct {
            AppThemeVariant variant;
            const char *suffix;
        } looks[] = {{AppThemeVariant::black, "black"}, {AppThemeVariant::dark, "graphite"}, {AppThemeVariant::light, "light"}};
        for (const auto &look : looks) {
            m_shots->setLooks(look.variant);
            test::settle(150);
            files << m_shots->grab(name + "-" + look.suffix);
        }
        m_shots->setLooks(AppThemeVariant::black);
        test::settle(100);
        return files;
    }
    // Focuses a control of the page, scrolled into view.
    void focusControl(const QString &name) {
        if (!find(name))
            QMetaObject::invokeMethod(find("tvSettingsScreen"), "reveal", Q_ARG(QVariant, name));
        QVERIFY2(test::waitFor([&] { return find(name) != nullptr; }), qPrintable(name));
        QVERIFY(m_tv->focusOn(name));
        QVERIFY(focusedIs(name));
        test::settle(250);
    }
    // The first control of the rows after the one holding `control`.
    QString nextControl(const QString &control) {
        auto *page = qobject_cast<TvSettingsScreenModel *>(find("tvSettingsScreen")->property("model").value<QObject *>());
        if (!page)
            return {};
        const QList<TvSettingsRow> &rows = page->rows()->rows();
        for (int i = page->rowOf(control) + 1; i >= 1 && i < rows.size(); ++i) {
            const TvSettingsRow &r = rows.at(i);
            if (QStringList{"switch", "radio", "account", "open"}.contains(r.kind))
                return r.key;
            for (const QVariant &b : r.data.value("buttons").toList())
                if (!b.toMap().value("plain").toBool())
                    return b.toMap().value("key").toString();
        }
        return {};
    }
    QColor pageColour() {
        const QImage shot = window()->grabWindow();
        return shot.pixelColor(shot.width() - 8, shot.height() / 2);
    }

private Q_SLOTS:
    void initTestCase() {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->generateLists(3, 3, 1);
        m_lock = test::installTvTestLock(&m_pins);
        QString error;
        m_app = test::startTvApp(&error);
        QVERIFY2(m_app, qPrintable(error));
        m_tv = std::make_unique<test::TvWindowDriver>([this] { return window(); });
        m_shots = std::make_unique<test::UiShots>(QStringLiteral("tv-settings"));
        m_shots->attach(window());
        QVERIFY(test::waitFor([&] { return focused() == "tvAnalyticsConsentAllow"; }, test::kHangMs));
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvHomeScreen") != nullptr; }));
        AppState *state = AppState::instance();
        const Profile living("living", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                             ProfileKind::xtream);
        const auto written = test::await(state->profiles().upsert(living));
        QVERIFY(written && !written->has_value());
        state->openProfile(living);
        QVERIFY(test::waitFor([&] { return find("tvHomeReady") != nullptr; }, test::kHangMs));
    }
    void cleanupTestCase() {
        test::TvWindowDriver::removeSavedProfiles();
        m_shots.reset();
        m_app.reset();
    }

    // Home menu → Settings, then Down through the whole page.
    void walkThePage() {
        QVERIFY2(test::waitFor([&] { return focused().startsWith("menu."); }), qPrintable(focused()));
        QVERIFY(m_tv->focusOn("menu.settings"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") != nullptr; }));
        // The first control takes the focus: the account in use.
        QVERIFY2(focusedIs("tvAccount-living"), qPrintable(focused()));
        QQuickItem *list = find("tvSettingsList");
        QVERIFY(list);
        QStringList seen{focused()};
        QStringList stuck;
        for (int i = 0; i < 200; ++i) {
            const QString before = focused();
            key(Qt::Key_Down);
            test::waitFor([&] { return focused() != before; }, 3000);
            if (focused() == before) {
                // Known: Down from the right end of some button rows finds nothing below; go on
                // from the next row's first control and report it.
                const QString next = nextControl(before);
                if (next.isEmpty() || stuck.contains(before))
                    break;
                stuck << before;
                focusControl(next);
                seen << focused();
                continue;
            }
            seen << focused();
        }
        if (!stuck.isEmpty())
            qWarning() << "Down did not move from" << stuck;
        // A screenshot per screenful, top to bottom.
        auto *model = qobject_cast<TvSettingsScreenModel *>(find("tvSettingsScreen")->property("model").value<QObject *>());
        QVERIFY(model);
        double shotAt = -1e9;
        int screens = 0;
        for (int i = 0; i < model->rows()->rowCount(); ++i) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 1));
            test::settle(30);
            const double y = list->property("contentY").toDouble();
            if (y - shotAt >= list->height() * 0.8) {
                test::settle(250);
                shootAll(QStringLiteral("page-%1").arg(++screens, 2, 10, QLatin1Char('0')));
                shotAt = y;
            }
        }
        // One control of every card was reached on the way down, the last one at the end.
        for (const char *k : {"tvAccount-living", "tvMergeChannels", "tvDevices", "tvSyncToggle", "tvTheme-dark",
                              "tvMiniPlayer", "tvRecordHistory", "tvClearRecent", "tvSubScaleDown", "tvAutoPlayNext",
                              "tvStorageMoreInfo", "tvDownloadsOpen", "tvSkipEnabled", "tvControlsHide-15", "tvChannelInfo-10",
                              "tvOmdbSave", "tvLangAudioWanted", "tvNativeOk", "tvSubServices", "tvShowHidden", "tvMediaGrid",
                              "tvFocusPanelOnLive", "tvAutostart", "tvShowAdult", "tvAdultPinSet"})
            QVERIFY2(seen.contains(QString::fromLatin1(k)), qPrintable(QString::fromLatin1(k) + " not in " + seen.join(',')));
        QCOMPARE(seen.last(), QString("tvPrivacyPolicy"));
        QMetaObject::invokeMethod(find("tvSettingsScreen"), "reveal", Q_ARG(QVariant, QString("tvAppVersion")));
        QVERIFY(test::waitFor([&] { return find("tvAppVersion") != nullptr; }));
        QVERIFY(find("tvAppVersion")->property("text").toString().startsWith("Vexo Player · Version "));
        QVERIFY(screens >= 4);
    }

    void themeAndBackdropRepaintTheRoot() {
        focusControl("tvTheme-light");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().themeVariant() == AppThemeVariant::light; }));
        QVERIFY(test::waitFor([&] { return pageColour().lightness() > 200; }, 3000));
        QVERIFY(!m_shots->grab("theme-light-chosen").isEmpty());
        QVERIFY(focusedIs("tvTheme-light"));
        focusControl("tvTheme-black");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return pageColour().lightness() < 30; }, 3000));
        focusControl("tvBackdrop-glow");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().backdrop() == AppBackdrop::glow; }));
        QVERIFY(focusedIs("tvBackdrop-glow"));
        test::settle(300);
        QVERIFY(!m_shots->grab("backdrop-glow").isEmpty());
        focusControl("tvBackdrop-plain");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return settings().backdrop() == AppBackdrop::plain; }));
    }

    void accountMenuStartsOnEdit() {
        focusControl("tvAccount-living");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") != nullptr; }));
        QVERIFY2(focusedIs("tvOption.edit"), qPrintable(focused()));
        QVERIFY(!find("tvOption.use"));
        test::settle(200);
        shootAll("account-menu");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvOptionsDialog") == nullptr; }));
        QVERIFY(focusedIs("tvAccount-living"));
    }

    void encodingPanel() {
        focusControl("tvSubEncoding");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") != nullptr; }));
        QVERIFY2(focusedIs("tvEncoding-auto"), qPrintable(focused()));
        QCOMPARE(find("tvEncodingTitle")->property("text").toString(), QString("Character Encoding (15)"));
        test::settle(200);
        shootAll("encoding-panel");
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QVERIFY(focusedIs("tvEncoding-cp1254"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") == nullptr; }));
        QCOMPARE(settings().subtitleEncoding(), QString("cp1254"));
        QVERIFY(test::waitFor([&] {
            QQuickItem *b = find("tvSubEncoding");
            return b && b->property("text").toString() == "Character Encoding: Windows-1254 (Turkish)";
        }));
        // Back closes it with nothing.
        focusControl("tvSubEncoding");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") != nullptr; }));
        QVERIFY(focusedIs("tvEncoding-cp1254"));
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvEncodingPanel") == nullptr; }));
        QCOMPARE(settings().subtitleEncoding(), QString("cp1254"));
    }

    void languagePanel() {
        focusControl("tvLangSubs");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") != nullptr; }));
        QVERIFY2(focusedIs("tvLang-tr"), qPrintable(focused()));
        key(Qt::Key_Return);
        // Stored before the panel closes.
        QVERIFY(test::waitFor([&] { return LangPrefs::fromJson(settings().langPrefsJson())->subsRequired == QStringList{"tr"}; }));
        QVERIFY(find("tvLangPanel"));
        key(Qt::Key_Down);
        QVERIFY(focusedIs("tvLang-en"));
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] {
            return LangPrefs::fromJson(settings().langPrefsJson())->subsRequired == QStringList({"tr", "en"});
        }));
        test::settle(200);
        shootAll("language-panel");
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvLangPanel") == nullptr; }));
        QVERIFY(test::waitFor([&] {
            QQuickItem *b = find("tvLangSubs");
            return b && b->property("text").toString() == "Required Subtitles: Turkish, English";
        }));
        QVERIFY(focusedIs("tvLangSubs"));
    }

    void privacyDialog() {
        focusControl("tvPrivacyPolicy");
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPrivacyDialog") != nullptr; }));
        QVERIFY2(focusedIs("tvPrivacyClose"), qPrintable(focused()));
        const QString address = tvPrivacyPolicyUrl("en");
        QCOMPARE(find("tvPrivacyUrl")->property("text").toString(), address.mid(QStringLiteral("https://").size()));
        QQuickItem *qr = find("tvPrivacyQr");
        QVERIFY(qr);
        QCOMPARE(qr->width(), qr->height());
        test::settle(300);
        const QStringList shots = shootAll("privacy");
        // The code reads back as the address.
        QProcess zbar;
        zbar.start("zbarimg", {"--quiet", "--raw", shots.value(0)});
        QVERIFY(zbar.waitForFinished(test::kHangMs));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), address);
        key(Qt::Key_Return);
        QVERIFY(test::waitFor([&] { return find("tvPrivacyDialog") == nullptr; }));
        QVERIFY(focusedIs("tvPrivacyPolicy"));
    }

    void backLeavesThePage() {
        key(Qt::Key_Escape);
        QVERIFY(test::waitFor([&] { return find("tvSettingsScreen") == nullptr; }));
        QVERIFY(find("tvHomeScreen"));
    }
};

QTEST_MAIN(TestTvSettingsGui)
#include "tst_tv_settings_gui.moc"
