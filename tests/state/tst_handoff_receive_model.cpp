// What the receiving screens show of their receiver, against the stateful mailbox of the maker's
// stand-in over HTTPS on 127.0.0.1, on the manual clock: the countdown and its redraws, the
// renewals and the expired view, a failure without network, the question and its answers, Back
// refused while saving, and the page left while the question shows.
#include "core/clock.h"
#include "features/handoff/handoff_codes.h"
#include "features/handoff/handoff_receiver.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "state/handoff_receive_model.h"
#include "state/nav/navigator.h"
#include "support/test_support.h"

#include <QQuickItem>
#include <QtTest>

using namespace vexo;

namespace {

const QString kId = QStringLiteral("ABCDEFGHJKLM");
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

}  // namespace

class TestHandoffReceiveModel : public QObject {
    Q_OBJECT
    std::unique_ptr<ManualClockScope> m_clock;
    std::unique_ptr<test::MakerFixture> maker;
    std::unique_ptr<test::TlsFront> tls;
    QUrl base;
    int applies = 0;
    // While set, an apply waits until it is cleared.
    bool holdApply = false;

    test::MakerMailbox &mailbox() { return maker->mailbox; }

    HandoffReceiver::Collaborators collaborators() {
        HandoffReceiver::Collaborators c;
        c.base = base;
        c.webBase = QStringLiteral("https://vexo.example");
        c.device.id = [] { return std::optional<QString>(kId); };
        c.device.secret = [] { return std::optional<QString>(kSecret); };
        c.device.platform = [] { return QStringLiteral("android-tv"); };
        c.device.forcedCheckIn = []() -> QCoro::Task<bool> { co_return true; };
        c.apply = [this](HandoffPayload, bool) -> QCoro::Task<HandoffApplied> {
            ++applies;
            while (holdApply)
                co_await Clock::delay(100);
            co_return HandoffApplied{};
        };
        return c;
    }

    std::unique_ptr<HandoffReceiveModel> model() { return std::make_unique<HandoffReceiveModel>(); }
    // One tick of the page and of the receiver's poll clock; the poll it started is answered.
    void advance(HandoffReceiveModel &m, qint64 ms) {
        m_clock->clock.advance(ms);
        QVERIFY(test::waitFor([&] { return !m.receiver()->polling(); }, 20000));
        test::settle(10);
    }
    bool reaches(HandoffReceiveModel &m, const char *stage) {
        return test::waitFor([&] { return m.stageName() == QLatin1String(stage) && !m.receiver()->polling(); }, 20000);
    }
    // A sender: finds the session by its code, seals for the key the mailbox gave and sends.
    bool send(HandoffReceiveModel &m, int accounts, QString *delivery = nullptr) {
        HandoffClient sender(base);
        auto info = test::await(sender.info(DeviceCode::normalize(m.code()), std::nullopt));
        if (!info || !info->pub || !info->sid)
            return false;
        HandoffPayload p;
        p.sid = *info->sid;
        p.exp = Clock::nowMs() / 1000 + 600;
        p.platform = QStringLiteral("ios");
        p.device = QStringLiteral("phone");
        for (int i = 0; i < accounts; ++i)
            p.accounts << HandoffAccount{ProfileKind::xtream, QStringLiteral("Acc %1").arg(i + 1), QStringLiteral("http://tv.example:8080"),
                                         QStringLiteral("u%1").arg(i), QStringLiteral("pw"), std::nullopt, std::nullopt};
        return test::await(sender.send(sealHandoff(p.encode(), b64uDecode(*info->pub), delivery), *info->sid));
    }
    bool arrives(HandoffReceiveModel &m, int accounts, QString *delivery = nullptr) {
        if (!send(m, accounts, delivery))
            return false;
        m_clock->clock.advance(HandoffReceiver::kPollMs);
        return reaches(m, "received");
    }
    QList<test::MakerMailbox::Request> acks() { return mailbox().requestsOf(QStringLiteral("ack")); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(test::TestCa::trustInProcess());
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        HandoffReceiveModel::receiverFactory() = [this] { return std::make_unique<HandoffReceiver>(collaborators()); };
    }
    void init() {
        m_clock = std::make_unique<ManualClockScope>();
        maker = std::make_unique<test::MakerFixture>();
        tls = std::make_unique<test::TlsFront>(quint16(QUrl(maker->baseUrl()).port()));
        QVERIFY(tls->listen());
        base = QUrl(tls->baseUrl());
        mailbox().registerDevice(kId, kSecret);
        applies = 0;
        holdApply = false;
    }
    void cleanup() {
        tls.reset();
        maker.reset();
        m_clock.reset();
    }

    // "Valid for 10:00" right after opening, then a second less at every tick; only the waiting
    // stage is redrawn by the tick.
    void theCountdownMovesOnceASecond() {
        auto m = model();
        m->start();
        QCOMPARE(m->stageName(), QStringLiteral("opening"));
        QCOMPARE(m->busyText(), QStringLiteral("Preparing the code…"));
        QVERIFY(reaches(*m, "waiting"));
        QCOMPARE(m->validFor(), QStringLiteral("Valid for 10:00"));
        const auto *session = mailbox().lastSession();
        QCOMPARE(m->code(), DeviceCode::format(session->code));
        QCOMPARE(m->spokenCode(), QStringList(session->code.split(QString(), Qt::SkipEmptyParts)).join(QLatin1Char(' ')));
        QCOMPARE(m->link(), QStringLiteral("https://vexo.example/tv#1.") + session->sid + '.' + session->pub);
        // The key code, and what the sender does with it.
        QCOMPARE(m->keyCode(), handoffKeyCode(b64uDecode(session->pub)));
        QCOMPARE(m->securityTitle(), QStringLiteral("Security code"));
        QCOMPARE(m->keyCodeHint(),
                 QStringLiteral("The sending device shows this code before it sends anything. Send only if both codes are the same."));
        QCOMPARE(m->deliveryCode(), QString());
        for (const char *expected : {"9:59", "9:58", "9:57"}) {
            const int before = m->redraws();
            advance(*m, 1000);
            QCOMPARE(m->validFor(), QStringLiteral("Valid for ") + QLatin1String(expected));
            QVERIFY(m->redraws() > before);
        }
        UiLanguage::instance()->setLocale(QLocale(QLocale::Turkish));
        QCOMPARE(m->validFor(), QStringLiteral("Kalan süre: 9:57"));
        QCOMPARE(m->securityTitle(), QStringLiteral("Güvenlik kodu"));
        QCOMPARE(m->keyCodeHint(), QStringLiteral("Gönderen cihaz bir şey göndermeden önce bu kodu gösterir. Yalnızca iki kod aynıysa gönderin."));
        QCOMPARE(m->deliveryCodeHint(), QStringLiteral("Yalnızca gönderen cihaz bu kodu gösteriyorsa kabul edin"));
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        // The question is not redrawn by the tick.
        QVERIFY(arrives(*m, 1));
        const int asked = m->redraws();
        m_clock->clock.advance(3000);
        test::settle(20);
        QCOMPARE(m->redraws(), asked);
    }

    // 0:01 with 0.4 s left, 0:00 at the end; two renewals by themselves, then the expired view;
    // "New code" starts again with both renewals.
    void expiriesRenewTwiceThenShowExpired() {
        mailbox().sessionSeconds = 5;  // polls at 2, 4 and 6 s: the end falls between two
        auto m = model();
        QStringList entered;
        connect(m.get(), &HandoffReceiveModel::stageEntered, this, [&](const QString &s) { entered << s; });
        m->start();
        for (int round = 0; round < 2; ++round) {
            QStringList codes;
            for (int session = 0; session < 3; ++session) {
                QVERIFY(reaches(*m, "waiting"));
                codes << m->code();
                QCOMPARE(m->validFor(), QStringLiteral("Valid for 0:05"));
                advance(*m, 4600);
                QCOMPARE(m->validFor(), QStringLiteral("Valid for 0:01"));
                advance(*m, 400);
                QCOMPARE(m->validFor(), QStringLiteral("Valid for 0:00"));
                QCOMPARE(m->stageName(), QStringLiteral("waiting"));
                advance(*m, 1000);  // the poll at 6 s notices
                test::waitFor([&] { return m->stageName() != QLatin1String("opening"); });
            }
            QVERIFY(reaches(*m, "expired"));
            QCOMPARE(codes.size(), 3);
            QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), 3);  // a new code each time
            QCOMPARE(entered.count(QStringLiteral("expired")), round + 1);
            m->restart();
        }
        QVERIFY(reaches(*m, "waiting"));
        QCOMPARE(mailbox().sessionCount(), 7);
        // Between the sessions the page saw "opening", never "expired" before the third.
        QCOMPARE(entered.mid(0, 6), QStringList({"opening", "waiting", "opening", "waiting", "opening", "waiting"}));
    }

    // No maker address in the build, or no answer: the network text, and "Try again" goes
    // through "Preparing the code…" again.
    void withoutNetworkTheNetworkTextShows_data() {
        QTest::addColumn<bool>("noAddress");
        QTest::newRow("no maker address") << true;
        QTest::newRow("nothing answers") << false;
    }
    void withoutNetworkTheNetworkTextShows() {
        QFETCH(bool, noAddress);
        base = noAddress ? QUrl() : QUrl(QStringLiteral("https://127.0.0.1:9"));
        auto m = model();
        QStringList entered;
        connect(m.get(), &HandoffReceiveModel::stageEntered, this, [&](const QString &s) { entered << s; });
        m->start();
        QVERIFY(reaches(*m, "failed"));
        QCOMPARE(m->failureName(), QStringLiteral("network"));
        QCOMPARE(m->failureText(), QStringLiteral("Couldn't reach Vexo Player's server. Check the internet connection and try again."));
        QCOMPARE(entered, QStringList({"opening", "failed"}));
        m->restart();
        QCOMPARE(m->stageName(), noAddress ? QStringLiteral("failed") : QStringLiteral("opening"));
        QVERIFY(reaches(*m, "failed"));
        QCOMPARE(entered.size(), 4);
        QVERIFY(mailbox().requests.isEmpty());
    }

    void theQuestionAndItsAnswers() {
        auto m = model();
        m->start();
        QVERIFY(reaches(*m, "waiting"));
        QString sent;
        QVERIFY(arrives(*m, 2, &sent));
        QCOMPARE(m->incoming(), QStringLiteral("iPhone is sending 2 accounts."));
        QCOMPARE(m->accountNames(), QStringLiteral("Acc 1 • Acc 2"));
        // The sender's code beside the question, and what to do with it.
        QCOMPARE(m->deliveryCode(), sent);
        QCOMPARE(m->deliveryCodeHint(), QStringLiteral("Accept only if the sending device shows this code"));
        // Refuse: acknowledged as refused, then a new code.
        const QString first = m->code();
        m->reject();
        QVERIFY(test::waitFor([&] { return acks().size() == 1; }, 20000));
        QCOMPARE(acks().first().json()["ok"], Json(false));
        QVERIFY(reaches(*m, "waiting"));
        QVERIFY(m->code() != first);
        QVERIFY(m->incoming().isEmpty());
        QCOMPARE(m->deliveryCode(), QString());
        // Accept: "Saving…" and no leaving until it is saved.
        QVERIFY(arrives(*m, 0));
        QCOMPARE(m->incoming(), QStringLiteral("iPhone is sending settings."));
        QVERIFY(m->accountNames().isEmpty());
        holdApply = true;
        QVERIFY(m->mayLeave());
        m->accept();
        QVERIFY(test::waitFor([&] { return applies == 1; }));
        QCOMPARE(m->stageName(), QStringLiteral("applying"));
        QCOMPARE(m->busyText(), QStringLiteral("Saving…"));
        QVERIFY(!m->mayLeave());
        holdApply = false;
        m_clock->clock.advance(100);
        QVERIFY(reaches(*m, "done"));
        QCOMPARE(m->busyText(), QStringLiteral("Saving…"));
        QVERIFY(m->mayLeave());
        QVERIFY(test::waitFor([&] { return acks().size() == 2; }, 20000));
        QCOMPARE(acks().last().json()["ok"], Json(true));
    }

    // The page's route refuses Back while saving; a page closed while the question shows refuses
    // what arrived, and nothing changes after that.
    void backWhileSavingAndLeavingTheQuestion() {
        Navigator nav;
        auto *first = new QQuickItem;
        nav.push(first);
        auto *page = new QQuickItem;
        QPointer<NavRoute> route = nav.push(page);
        auto *m = new HandoffReceiveModel(page);
        m->setView(page);
        m->start();
        QVERIFY(reaches(*m, "waiting"));
        QVERIFY(arrives(*m, 1));
        holdApply = true;
        m->accept();
        QVERIFY(test::waitFor([&] { return m->stageName() == QLatin1String("applying"); }));
        QVERIFY(!nav.maybePop());
        QCOMPARE(nav.depth(), 2);
        holdApply = false;
        m_clock->clock.advance(100);
        QVERIFY(test::waitFor([&] { return m->stageName() == QLatin1String("done"); }));
        QVERIFY(nav.maybePop());

        auto *page2 = new QQuickItem;
        nav.push(page2);
        QPointer<HandoffReceiveModel> m2 = new HandoffReceiveModel(page2);
        m2->setView(page2);
        m2->start();
        QVERIFY(reaches(*m2, "waiting"));
        QVERIFY(arrives(*m2, 3));
        const qsizetype before = acks().size();
        QVERIFY(nav.maybePop());
        QVERIFY(test::waitFor([&] { return !m2; }));  // the page and its model are gone
        QVERIFY(test::waitFor([&] { return acks().size() == before + 1; }, 20000));
        QCOMPARE(acks().last().json()["ok"], Json(false));
        QCOMPARE(acks().last().json()["n_accounts"], Json(0));
        QCOMPARE(mailbox().lastSession()->st, QStringLiteral("failed"));
        QCOMPARE(applies, 1);
    }
};

QTEST_MAIN(TestHandoffReceiveModel)
#include "tst_handoff_receive_model.moc"
