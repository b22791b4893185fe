// What the TV settings page's switches change, each seen at the part that reads it: a real app
// state over the real Xtream source at the provider fixture (the catalog rebuilt without merging,
// no list request on opening with the background refresh off), the process's sync service at the
// maker fixture, the TV root's theme and backdrop, and TV home's posters and first focus.
#include "data/catalog/catalog.h"
#include "data/stores/app_theme_variant.h"
#include "data/stores/profile_store.h"
#include "data/stores/settings_store.h"
#include "features/sync_service.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/provider_fixture.h"
#include "l10n/ui_language.h"
#include "platform/lifecycle.h"
#include "state/app_state.h"
#include "state/theme/app_look.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/home/tv_home_model.h"
#include "tv/settings/tv_settings_screen.h"
#include "tv/shell/tv_root_model.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

namespace {

Json stream(int id, const char *name) {
    return Json{{"num", id},          {"name", name},         {"stream_type", "live"}, {"stream_id", id},
                {"stream_icon", ""}, {"epg_channel_id", ""}, {"added", "1767225600"}, {"category_id", "1"},
                {"tv_archive", 0}};
}

QStringList channelNames(const CatalogPtr &c) {
    QStringList out;
    for (const auto &ch : c->channels())
        out << ch->name + "/" + QString::number(ch->variants.size());
    return out;
}

}  // namespace

class TestTvSettingsEffect : public QObject {
    Q_OBJECT
    // The process's sync service follows one lifecycle for good: the first init's.
    AppLifecycle m_lifecycle{QWindow::Windowed, Qt::ApplicationActive};
    std::unique_ptr<test::DataDir> m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    std::unique_ptr<ProviderFixture> m_provider;
    std::unique_ptr<test::MakerFixture> m_maker;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<TvSettingsScreenModel> m_page;

    SettingsStore &settings() { return m_state->settings(); }
    Profile profile() const {
        return Profile("living", "Living room", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                       ProfileKind::xtream);
    }
    bool idle() {
        return test::waitFor([&] {
            return m_state->phase() == LoadPhase::idle && !m_state->catalog()->isEmpty() && !SyncService::instance()->busy();
        });
    }
    // The saved account opened, its lists downloaded (and cached) and the first sync pass over.
    void openAccount() {
        m_state = std::make_unique<AppState>();
        QVERIFY(test::await(m_state->init()));
        SyncService::instance()->apiBase = QUrl(m_maker->baseUrl());
        SyncService::instance()->init(&settings(), false, &m_lifecycle);
        const auto written = test::await(m_state->profiles().upsert(profile()));
        QVERIFY(written && !written->has_value());
        m_state->openProfile(profile());
        QVERIFY(idle());
    }
    void openPage() {
        m_page = std::make_unique<TvSettingsScreenModel>();
        m_page->setState(m_state.get());
        m_page->start();
    }
    void press(const QString &key) {
        QVERIFY2(m_page->hasAction(key), qPrintable(key));
        QVERIFY(test::await(m_page->runAction(key)));
    }
    QVariantMap button(const QString &row, const QString &key) {
        const TvSettingsRow *r = m_page->rows()->row(row);
        if (r)
            for (const QVariant &b : r->data.value("buttons").toList())
                if (b.toMap().value("key").toString() == key)
                    return b.toMap();
        return {};
    }
    bool selected(const QString &row) {
        const TvSettingsRow *r = m_page->rows()->row(row);
        return r && r->data.value("selected").toBool();
    }

private Q_SLOTS:
    void initTestCase() { UiLanguage::instance()->setLocale(QLocale(QLocale::English)); }

    void init() {
        m_data.reset();  // the folder's variable comes back before the next takes it
        m_data = std::make_unique<test::DataDir>();
        m_secure.reset();
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tv-settings-effect"));
        m_maker = std::make_unique<test::MakerFixture>();
        m_provider = std::make_unique<ProviderFixture>();
        m_provider->generateLists(0, 2, 1);
        m_provider->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "Sports"}, {"parent_id", 0}}}));
        m_provider->setActionJson("get_live_streams", Json::array({stream(11, "TR: Arena SD"), stream(12, "TR: Arena HD"),
                                                                   stream(13, "TR: Arena FHD"), stream(14, "TR: Court")}));
        openAccount();
        openPage();
    }

    void cleanup() {
        m_page.reset();
        if (m_state) {
            const QList<Profile> saved = m_state->profiles().profiles();
            for (const Profile &p : saved)
                test::await(m_state->profiles().remove(p.id()));
        }
        m_state.reset();
        test::settle(20);
        SyncService::instance()->apiBase = QUrl();
        m_provider.reset();
        m_maker.reset();
        m_secure.reset();
    }

    // Merging off rebuilds the catalog from the cached lists: SD, HD and FHD are channels of
    // their own, without asking the provider again; on again, one channel with three streams.
    void mergeOffShowsEveryStream() {
        QCOMPARE(channelNames(m_state->catalog()), (QStringList{"TR: Arena/3", "TR: Court/1"}));
        const int lists = m_provider->count("get_live_streams");
        press("tvMergeChannels");
        QVERIFY(!settings().mergeChannels());
        QVERIFY(test::waitFor([&] { return m_state->catalog()->channels().size() == 4; }));
        QStringList names = channelNames(m_state->catalog());
        names.sort();
        QCOMPARE(names, (QStringList{"TR: Arena FHD/1", "TR: Arena HD/1", "TR: Arena SD/1", "TR: Court/1"}));
        QVERIFY(!m_page->rows()->row("tvMergeChannels")->data.value("on").toBool());
        press("tvMergeChannels");
        QVERIFY(test::waitFor([&] { return m_state->catalog()->channels().size() == 2; }));
        QCOMPARE(m_provider->count("get_live_streams"), lists);
        QCOMPARE(m_state->phase(), LoadPhase::idle);
    }

    // Opening the account again with the cached list: with the background refresh on the lists
    // are asked for; off, only the account's login goes out.
    void backgroundRefreshOnOpen_data() {
        QTest::addColumn<bool>("off");
        QTest::newRow("on") << false;
        QTest::newRow("off") << true;
    }
    void backgroundRefreshOnOpen() {
        QFETCH(bool, off);
        press("tvAutoRefresh");  // off
        if (!off)
            press("tvAutoRefresh");  // and on again
        QCOMPARE(settings().autoRefreshOnOpen(), !off);
        m_provider->clearRequests();
        QSignalSpy account(m_state.get(), &AppState::accountChanged);
        m_state->openProfile(profile());
        if (!off) {
            QVERIFY(test::waitFor([&] { return m_provider->count("get_live_streams") == 1; }));
            QVERIFY(idle());
            return;
        }
        QVERIFY(test::waitFor([&] { return m_provider->count(ProviderFixture::kLogin) == 1 && !account.isEmpty() && m_state->account(); }));
        QVERIFY(idle());
        QCoreApplication::processEvents();
        QCOMPARE(m_state->catalog()->channels().size(), size_t(2));  // the cached list
        for (const auto &seen : m_provider->requests())
            QVERIFY2(seen.action == ProviderFixture::kLogin, qPrintable(seen.action + " " + seen.path));
    }

    // The sync toggle: off, the pass it asks for sends nothing; on again, the maker gets one.
    void syncToggleReachesTheMaker() {
        QVERIFY(test::waitFor([&] { return !m_maker->syncRequests.isEmpty(); }));  // the pass of the opening
        QVERIFY(idle());
        QCOMPARE(button("tvSyncButtons", "tvSyncToggle").value("label").toString(), QString("Sync: On"));
        m_maker->syncRequests.clear();
        press("tvSyncToggle");
        QVERIFY(!settings().syncHistory());
        QCOMPARE(button("tvSyncButtons", "tvSyncToggle").value("label").toString(), QString("Sync: Off"));
        QVERIFY(test::await(SyncService::instance()->syncNow()));  // joins the pass the toggle asked for
        QVERIFY(m_maker->syncRequests.isEmpty());
        press("tvSyncToggle");
        QVERIFY(settings().syncHistory());
        QVERIFY(test::waitFor([&] { return !m_maker->syncRequests.isEmpty(); }));
        QVERIFY(idle());
        QVERIFY(m_page->rows()->row("tvLastSynced"));
        QVERIFY(m_page->rows()->row("tvLastSynced")->data.value("text").toString().startsWith("Last synced: "));
    }

    // The theme and backdrop rows reach the TV root; a change made elsewhere moves the selected
    // row and button of the open page.
    void themeAndBackdropReachTheRoot() {
        TvRootModel root;
        root.attach(m_state.get());
        QSignalSpy repainted(&root, &TvRootModel::themeChanged);
        press("tvTheme-light");
        QCOMPARE(root.themeVariant(), int(AppThemeVariant::light));
        QCOMPARE(AppLook::instance()->variant(), AppThemeVariant::light);
        QCOMPARE(repainted.size(), 1);
        QVERIFY(selected("tvTheme-light") && !selected("tvTheme-black"));
        press("tvBackdrop-glow");
        QVERIFY(root.backdrop());
        QCOMPARE(AppLook::instance()->backdrop(), AppBackdrop::glow);
        QVERIFY(button("tvBackdrops", "tvBackdrop-glow").value("selected").toBool());

        const int builds = m_page->builds();
        settings().setThemeVariant(AppThemeVariant::dark);
        settings().setBackdrop(AppBackdrop::grain);
        QVERIFY(m_page->builds() > builds);
        QVERIFY(selected("tvTheme-dark"));
        QVERIFY(!selected("tvTheme-light"));
        QVERIFY(button("tvBackdrops", "tvBackdrop-grain").value("selected").toBool());
        QVERIFY(!button("tvBackdrops", "tvBackdrop-glow").value("selected").toBool());
        QCOMPARE(root.themeVariant(), int(AppThemeVariant::dark));

        // A closed page listens no more.
        m_page->stop();
        const int closed = m_page->builds();
        settings().setThemeVariant(AppThemeVariant::black);
        QCOMPARE(m_page->builds(), closed);
        root.attach(nullptr);
        AppLook::instance()->attach(nullptr);
    }

    // TV home under the page: the poster titles show once the page has closed, and an opening
    // home focuses Search or the first menu entry as the switch says.
    void posterTitlesAndSearchFocusReachHome() {
        TvHomeModel home;
        home.setServices(m_state.get(), nullptr);
        home.hasDownloads = [] { return false; };
        home.pushPage = [this](QString id, QString) -> QCoro::Task<> {
            if (id == QLatin1String("settings")) {
                press("tvPosterTitles");
                press("tvFocusSearch");
            }
            co_return;
        };
        home.start();
        QCOMPARE(home.status(), CatalogStatus::ready);
        QVERIFY(!home.showTitles());
        QCOMPARE(home.firstFocus(), QString("menu.search"));
        QSignalSpy changed(&home, &TvHomeModel::changed);
        home.act("settings");
        QVERIFY(test::waitFor([&] { return !changed.isEmpty(); }));
        QVERIFY(home.showTitles());

        TvHomeModel opened;
        opened.setServices(m_state.get(), nullptr);
        opened.hasDownloads = [] { return false; };
        opened.start();
        QVERIFY(opened.firstFocus() != QString("menu.search"));
        QVERIFY(opened.firstFocus().startsWith("menu."));
        opened.dispose();
        home.dispose();
    }
};

QTEST_MAIN(TestTvSettingsEffect)
#include "tst_tv_settings_effect.moc"
