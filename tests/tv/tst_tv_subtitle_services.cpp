// The TV subtitle services page against the loopback service stand-ins, with the accounts in a
// keyring session of the test: what a save stores and which checks it runs, a refused key, a
// second press while saving, reopening, the automatic switch with and without settings, and
// the page drawn offscreen with its key fields hidden.
#include "data/stores/settings_store.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "tv/settings/tv_subtitle_services.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using namespace vexo;
using test::SubtitleStandIn;

namespace {

// The keyring entries behind the page's four fields. savingEmptyFields seeds and checks them
// through this list and clearStore empties them, so an entry left out here would carry its value
// from one test into the next.
const char *const kEntries[] = {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"};

// Searches depth first through childItems(), the visual tree, with the root itself tested first.
// The first match wins, and a null root or no match gives null.
QQuickItem *findItem(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}

// Every text the item and its children draw: what a Text shows, what a text input shows.
QStringList textsIn(QQuickItem *root) {
    // An item that is not visible ends the walk for its whole subtree, so the result holds only
    // what can be seen.
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    // The classes are matched by name because Qt keeps their headers private. For an input it is
    // displayText that counts: with a masking echo mode it holds the mask characters, while its
    // text property would still give the clear value and the test for hidden keys could not pass.
    if (root->inherits("QQuickText"))
        out << root->property("text").toString();
    else if (root->inherits("QQuickTextInput"))
        out << root->property("displayText").toString();
    for (QQuickItem *child : root->childItems())
        out << textsIn(child);
    return out;
}

}  // namespace

// Each test drives a page model against two loopback services and a keyring session that are set
// up once for the whole run. A SubtitleServices made by services() reads and writes that one
// keyring, so a second one sees what the first has saved. init() puts the routes, the request
// logs, the entries and the automatic switch back before each test and each data row.
class TestTvSubtitleServices : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SecureStoreSession> m_secure;
    SubtitleStandIn m_os, m_ss;

    // An empty buildKey stands for a build without its own OpenSubtitles key. The page gets a bare
    // pointer to the result, so the callers declare the services before the page and the page is
    // destroyed first.
    std::unique_ptr<SubtitleServices> services(QString buildKey = {}) {
        return std::make_unique<SubtitleServices>(SubtitleServices::Setup{
            SecureStore(&m_secure->messenger()), buildKey, OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"},
            m_ss.base()});
    }
    // An empty optional means that no value was read, whether the entry is missing or the read
    // failed.
    std::optional<QString> stored(const char *key) {
        const auto read = test::await(SecureStore(&m_secure->messenger()).read(QString::fromLatin1(key)));
        return read ? read->value : std::nullopt;
    }
    // The results of the removals are not looked at, since an entry may not be there at all.
    void clearStore() {
        for (const char *key : kEntries)
            test::await(SecureStore(&m_secure->messenger()).remove(QString::fromLatin1(key)));
    }
    SettingsStore &settings() { return AppState::instance()->settings(); }

private Q_SLOTS:
    void initTestCase() {
        // The status lines are compared word for word in English, so the locale must not come from
        // the machine.
        UiLanguage::instance()->setLocale(QLocale("en_US"));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("tvsubsvc"));
        QVERIFY(test::await(AppState::instance()->init()));
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        QVERIFY(m_ss.start());
    }
    // The logs are emptied because the tests count requests. The routes set here let every check
    // pass; a test that needs a refusal sets its own answer afterwards.
    void init() {
        for (SubtitleStandIn *s : {&m_os, &m_ss}) {
            s->routes.clear();
            s->seen.clear();
        }
        m_os.json("/api/v1/infos/formats", 200, R"({"data":{}})");
        m_os.json("/api/v1/login", 200, R"({"token":"t"})");
        m_ss.json("/api/v1/movies/search", 200, R"({"data":[]})");
        clearStore();
        // theAutomaticSwitch expects to start from on.
        settings().setAutoOnlineSubtitles(true);
    }
    // init() clears before a test, not after it, so the entries of the last test are still there
    // at this point.
    void cleanupTestCase() { clearStore(); }

    // Empty fields remove what was stored; only a service with a key is checked.
    void savingEmptyFields_data() {
        // Both rows save the same empty fields and differ only in the build key. SubSource has no
        // key in either row and therefore no status line.
        QTest::addColumn<QString>("buildKey");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no build key: OpenSubtitles says so") << QString()
                                                             << QStringList{"OpenSubtitles: no API key entered."};
        QTest::newRow("a build key: OpenSubtitles is checked") << "buildkey" << QStringList{"OpenSubtitles: works"};
    }
    void savingEmptyFields() {
        QFETCH(QString, buildKey);
        QFETCH(QStringList, lines);
        // Written straight to the keyring, past the page, so that the save has something to
        // remove.
        for (const char *key : kEntries)
            QVERIFY(test::await(SecureStore(&m_secure->messenger()).write(QString::fromLatin1(key), "old")));
        auto s = services(buildKey);
        TvSubtitleServicesScreenModel page;
        page.setServices(s.get());
        // The entries are read asynchronously; before loaded() the fields need not hold them yet.
        QVERIFY(test::waitFor([&] { return page.loaded(); }));
        QCOMPARE(page.user(), QString("old"));
        page.setUser({});
        page.setPass({});
        page.setOsKey({});
        page.setSsKey({});
        QVERIFY(test::await(page.saveAndTest()));
        for (const char *key : kEntries)
            QVERIFY2(!stored(key), key);
        QCOMPARE(page.statusLines(), lines);
        // Without any key nothing is asked of the service.
        QCOMPARE(m_os.to("/api/v1/infos/formats").size(), buildKey.isEmpty() ? 0 : 1);
        // The key field was emptied, so the header shows that the build key was sent and not the
        // stored "old".
        if (!buildKey.isEmpty())
            QCOMPARE(m_os.to("/api/v1/infos/formats").value(0).header("Api-Key"), buildKey.toUtf8());
        QVERIFY(m_ss.seen.isEmpty());
    }

    // Trimmed values are stored; a refused SubSource key has its own line under the
    // OpenSubtitles one; a second press while saving does nothing; reopening fills the fields.
    void savingAndReopening() {
        // Replaces the good answer from init() for this test.
        m_ss.json("/api/v1/movies/search", 403, "{}");
        auto s = services();
        TvSubtitleServicesScreenModel page;
        page.setServices(s.get());
        QVERIFY(test::waitFor([&] { return page.loaded(); }));
        page.setUser(" neo ");
        page.setPass(" my pass ");
        page.setOsKey("  ownkey ");
        page.setSsKey(" sskey\t");
        // saving() must be true as soon as the call returns, before the event loop runs again, or
        // a quick second press would start another save.
        auto first = page.saveAndTest();
        QVERIFY(page.saving());
        QVERIFY(page.statusLines().isEmpty());
        QVERIFY(test::await(page.saveAndTest()));  // ignored while the first runs
        QVERIFY(test::await(std::move(first)));
        QVERIFY(!page.saving());
        QCOMPARE(page.statusLines(), (QStringList{"OpenSubtitles: works", "SubSource: the key or the account was refused."}));
        // Which of the two paths the check asks is left open, so only their sum is held to at
        // least one.
        QCOMPARE(m_os.to("/api/v1/infos/formats").size() + m_os.to("/api/v1/login").size() >= 1, true);
        // Exactly one search request: the second press has started no check of its own.
        QCOMPARE(m_ss.to("/api/v1/movies/search").size(), 1);
        QCOMPARE(stored("subsvc.osUser"), std::optional<QString>("neo"));
        QCOMPARE(stored("subsvc.osKey"), std::optional<QString>("ownkey"));
        QCOMPARE(stored("subsvc.subsourceKey"), std::optional<QString>("sskey"));

        // A second service object and a new model share nothing with the first pair but the
        // keyring, so the values below must come from there.
        auto again = services();
        TvSubtitleServicesScreenModel reopened;
        reopened.setServices(again.get());
        QVERIFY(test::waitFor([&] { return reopened.loaded(); }));
        QCOMPARE(reopened.user(), QString("neo"));
        // The password keeps its outer spaces, which may belong to it, while the name and both
        // keys come back trimmed.
        QCOMPARE(reopened.pass(), QString(" my pass "));
        QCOMPARE(reopened.osKey(), QString("ownkey"));
        QCOMPARE(reopened.ssKey(), QString("sskey"));
        QVERIFY(reopened.statusLines().isEmpty());
    }

    // No services are set here: the switch goes through the settings store alone.
    void theAutomaticSwitch() {
        TvSubtitleServicesScreenModel page;
        QSignalSpy changed(&page, &TvSubtitleServicesScreenModel::changed);
        QVERIFY(page.autoOnline());
        page.toggleAuto();
        QVERIFY(!settings().autoOnlineSubtitles());
        QVERIFY(!page.autoOnline());
        page.toggleAuto();
        QVERIFY(settings().autoOnlineSubtitles());
        // At least one signal for each of the two toggles; extra ones are allowed.
        QVERIFY(changed.size() >= 2);
        // Without a settings store: off, and OK changes nothing.
        TvSubtitleServicesScreenModel bare;
        // The model gets its store from this replaceable function, so a null result stands for an
        // app without settings.
        bare.settings = []() -> SettingsStore * { return nullptr; };
        QVERIFY(!bare.autoOnline());
        bare.toggleAuto();
        QVERIFY(!bare.autoOnline());
        // The real store is still on, so the toggle of the bare model did not reach it.
        QVERIFY(settings().autoOnlineSubtitles());
    }

    // The page drawn: the stored values are in the fields, and neither key nor the password
    // shows as text anywhere on it.
    void theKeysAreHiddenOnThePage() {
        for (const auto &[key, value] : {std::pair{"subsvc.osUser", "neo"}, std::pair{"subsvc.osPass", "pw-secret"},
                                         std::pair{"subsvc.osKey", "os-key-secret"}, std::pair{"subsvc.subsourceKey", "ss-key-secret"}})
            QVERIFY(test::await(SecureStore(&m_secure->messenger()).write(QString::fromLatin1(key), QString::fromLatin1(value))));
        auto s = services();
        // The page creates its own model in QML, so the services must be in place as the shared
        // instance before the page is created.
        SubtitleServices::setInstance(s.get());
        QQmlEngine engine;
        engine.addImportPath("qrc:/qt/qml");
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Vexo/tv/settings/TvSubtitleServicesScreen.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickItem holder;
        holder.setSize({1280, 720});
        // Creation is split in two so that the page has its parent and its 1280 × 720 size before
        // its completion handlers run.
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        auto *item = qobject_cast<QQuickItem *>(object.get());
        QVERIFY(item);
        item->setParentItem(&holder);
        item->setSize(holder.size());
        component.completeCreate();
        auto *model = item->property("model").value<TvSubtitleServicesScreenModel *>();
        QVERIFY(model);
        QVERIFY(test::waitFor([&] { return model->loaded(); }));
        QCOMPARE(model->osKey(), QString("os-key-secret"));
        test::settle(50);
        const QStringList texts = textsIn(item);
        // The name must be found first: it proves that the walk reaches the text in the fields,
        // without which the missing secrets below would prove nothing.
        QVERIFY(texts.contains("neo"));
        for (const QString &secret : {"pw-secret", "os-key-secret", "ss-key-secret"})
            for (const QString &t : texts)
                QVERIFY2(!t.contains(secret), qPrintable(secret));
        for (const char *field : {"tvSubSvcPass", "tvSubSvcOsKey", "tvSubSvcSsKey"}) {
            QQuickItem *f = findItem(item, QString::fromLatin1(field));
            QVERIFY2(f && f->property("obscure").toBool(), field);
        }
        QVERIFY(!findItem(item, "tvSubSvcUser")->property("obscure").toBool());
        // The page goes while the services still exist, and only then is the shared instance
        // cleared.
        object.reset();
        SubtitleServices::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTvSubtitleServices)
#include "tst_tv_subtitle_services.moc"
