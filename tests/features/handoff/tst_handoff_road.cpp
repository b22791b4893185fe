// A handoff taken into the real app state: the sender's Xtream account of the provider fixture
// on 127.0.0.1 is saved, opened, and its catalog loads.
#include "data/catalog/catalog.h"
#include "data/stores/profile_store.h"
#include "features/handoff/handoff_apply.h"
#include "fixtures/provider_fixture.h"
#include "state/app_state.h"
#include "state/handoff_context.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"

#include <QLocale>
#include <QtTest>

using namespace vexo;
using test::ProviderFixture;

// Drives applyHandoff() against an initialised AppState, then waits until the state has opened a
// profile and loaded its catalog. Two accounts are handed over, so the checks can tell which one
// was opened.
class TestHandoffRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

    void aHandedOffXtreamAccountOpensAndLoads() {
        test::DataDir data;
        test::SecureStoreSession secure(QStringLiteral("handoff-road"));
        ProviderFixture provider;
        AppState state;
        QVERIFY(test::await(state.init()));
        // Nothing is open yet, so the active profile checked further down can come from the
        // handoff alone.
        QVERIFY(!state.active());

        HandoffPayload p;
        p.sid = QStringLiteral("AbCdEfGhIjKlMn_-");
        p.exp = QDateTime::currentSecsSinceEpoch() + 600;
        p.accounts = {HandoffAccount{ProfileKind::m3u, QStringLiteral("Other"), QStringLiteral("http://127.0.0.1:9/none.m3u"), QString(),
                                     QString(), std::nullopt, std::nullopt},
                      HandoffAccount{ProfileKind::xtream, QStringLiteral("From the phone"), provider.baseUrl(), provider.username(),
                                     provider.password(), std::nullopt, std::nullopt}};
        // Zero-based index into accounts: 1 is the Xtream entry, and its name is the one the
        // active profile must carry.
        p.active = 1;
        bool ok = false;
        // ok is set after the co_await, so an exception from applyHandoff() leaves it false. The
        // lambda is a named local because the coroutine reads its captures through it while
        // running.
        auto apply = [&]() -> QCoro::Task<> {
            co_await applyHandoff(p, handoffApplyContextOf(&state), true);
            ok = true;
        };
        QVERIFY(test::await(apply()));
        QVERIFY(ok);
        QCOMPARE(state.profiles().profiles().size(), 2);
        QVERIFY(state.active());
        QCOMPARE(state.active()->name(), QStringLiteral("From the phone"));
        QCOMPARE(state.active()->username(), provider.username());
        // Loading goes on after the handoff has been applied. The null test comes first, as the
        // other conditions dereference the catalog.
        QVERIFY(test::waitFor([&] { return state.catalog() && !state.catalog()->isEmpty() && state.phase() == LoadPhase::idle; }, 30000));
        QCOMPARE(state.catalog()->channels().size(), size_t(3));
        QCOMPARE(state.catalogStatus(), CatalogStatus::ready);
        QVERIFY(provider.count(ProviderFixture::kLogin) >= 1);
        // Works on its own copy of the list, so that removing profiles can't disturb the loop.
        const QList<Profile> saved = state.profiles().profiles();
        for (const Profile &profile : saved)
            test::await(state.profiles().remove(profile.id()));
    }
};

QTEST_GUILESS_MAIN(TestHandoffRoad)
#include "tst_handoff_road.moc"
