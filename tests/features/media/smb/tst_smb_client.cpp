// The SMB2 client's connection and sign-in: known answers of the hashes and NTLMv2, a real
// Samba (named, guest and anonymous sign-ins, signing), and a scripted server for the framing,
// interim answers, time limits and lost connections.
#include "core/clock.h"
#include "features/media/smb/smb_client.h"
#include "support/server_harness.h"
#include "support/smb_scripted_server.h"
#include "support/test_support.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

using namespace vexo;
using test::ScriptedServer;
using test::challengeMessage;
using test::fieldOf;
using test::hex;

namespace {

// The outcome of a client call: the SmbException code, "" on success.
QString codeOf(QCoro::Task<> &&task, int timeoutMs = 20000) {
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<QString> {
        try {
            co_await std::move(t);
            co_return QString();
        } catch (const SmbException &e) {
            co_return e.code();
        } catch (const std::exception &e) {
            co_return QString("other: ") + e.what();
        }
    };
    return test::await(wrapped(std::move(task)), timeoutMs).value_or(QStringLiteral("unfinished"));
}

QByteArray echoBody() { return QByteArray::fromHex("04000000"); }

SmbClient::Options optionsFor(const test::SambaServer &s, const QString &share, const QString &user, const QString &password) {
    return {.host = s.host(), .port = s.port(), .share = share, .username = user, .password = password, .domain = {}};
}

}  // namespace

class TestSmbClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- known answers

    void hashesAndCipher() {
        QCOMPARE(SmbClient::md4("").toHex(), QByteArray("31d6cfe0d16ae931b73c59d7e0c089c0"));
        QCOMPARE(SmbClient::md4("abc").toHex(), QByteArray("a448017aaf21d8525fc10ae87aa6729d"));
        QCOMPARE(SmbClient::md4("message digest").toHex(), QByteArray("d9130a8164549fe818874806e1c7014b"));
        const QByteArray long80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
        QCOMPARE(SmbClient::md4(long80).toHex(), QByteArray("e33b4ddc9c38f2199c3e7b164fcc0536"));
        QCOMPARE(SmbClient::md4(long80), QCryptographicHash::hash(long80, QCryptographicHash::Md4));
        QCOMPARE(SmbClient::rc4("Key", "Plaintext").toHex(), QByteArray("bbf316e8d940af0ad3"));
        QCOMPARE(SmbClient::rc4("Secret", "Attack at dawn").toHex(), QByteArray("45a01f645fc35b383552544b9bf5"));
        QCOMPARE(SmbClient::ntowfv2("User", "Domain", "Password").toHex(), QByteArray("0c868a403bfd7a93a3001ef22ef02e3f"));
        // The user name is upper-cased, the domain is not.
        QCOMPARE(SmbClient::ntowfv2("user", "Domain", "Password"), SmbClient::ntowfv2("USER", "Domain", "Password"));
        QVERIFY(SmbClient::ntowfv2("User", "DOMAIN", "Password") != SmbClient::ntowfv2("User", "Domain", "Password"));
        QCOMPARE(SmbException("status 0xc000006d").text(), QString("SmbException(status 0xc000006d)"));
        QCOMPARE(SmbException::statusCode(0xC000006D), QString("status 0xc000006d"));
        QCOMPARE(SmbException::statusCode(0x103), QString("status 0x103"));
    }

    // The NTLMv2 example of the published protocol: user "User", domain "Domain", password
    // "Password", server challenge 0123456789abcdef, client challenge aa.., time 0.
    void ntlmV2KnownAnswer() {
        const QByteArray targetInfo = hex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");
        const QByteArray challenge = challengeMessage(hex("0123456789abcdef"), targetInfo);
        const SmbClient::Type3 t3 = SmbClient::buildType3(challenge, "User", "Domain", "Password", hex("aaaaaaaaaaaaaaaa"),
                                                          hex("55555555555555555555555555555555"), 0);
        const QByteArray &m = t3.message;
        QCOMPARE(m.left(12), QByteArray("NTLMSSP\0\x03\0\0\0", 12));
        QCOMPARE(smb::u32(m, 60), quint32(0xE0088205));
        QCOMPARE(fieldOf(m, 0).toHex(), QByteArray("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa"));
        const QByteArray nt = fieldOf(m, 1);
        QCOMPARE(nt.left(16).toHex(), QByteArray("68cd0ab851e51c96aabc927bebef6a1c"));
        QCOMPARE(nt.mid(16).toHex(), QByteArray("0101000000000000") + QByteArray("0000000000000000") +
                                         QByteArray("aaaaaaaaaaaaaaaa") + QByteArray("00000000") + targetInfo.toHex() +
                                         QByteArray("00000000"));
        QCOMPARE(fieldOf(m, 2), SmbClient::utf16("Domain"));
        QCOMPARE(fieldOf(m, 3), SmbClient::utf16("User"));
        QCOMPARE(fieldOf(m, 4), SmbClient::utf16("VEXOTV"));
        QCOMPARE(fieldOf(m, 5).toHex(), QByteArray("c5dad2544fc9799094ce1ce90bc9d03e"));
        QCOMPARE(t3.exportedSessionKey->toHex(), QByteArray("55555555555555555555555555555555"));
        // Payloads start at 64 and follow each other.
        QCOMPARE(smb::u32(m, 16), quint32(64));
        QCOMPARE(m.size(), 64 + 24 + nt.size() + 12 + 8 + 12 + 16);
    }

    void timestampsAndAnonymousMessages() {
        // A time stamp in the target information is used as it is.
        const QByteArray withTime = hex("07000800") + hex("0102030405060708") + hex("00000000");
        SmbClient::Type3 t3 = SmbClient::buildType3(challengeMessage(hex("0123456789abcdef"), withTime), "u", "", "p",
                                                    hex("aaaaaaaaaaaaaaaa"), QByteArray(16, 'k'), 99);
        QCOMPARE(fieldOf(t3.message, 1).mid(24, 8), hex("0102030405060708"));
        // Without target information: an empty target part and the given clock.
        t3 = SmbClient::buildType3(challengeMessage(hex("0123456789abcdef"), {}), "u", "", "p", hex("aaaaaaaaaaaaaaaa"),
                                   QByteArray(16, 'k'), 0x0102030405060708ULL);
        const QByteArray nt = fieldOf(t3.message, 1);
        QCOMPARE(nt.size(), 16 + 28 + 4);
        QCOMPARE(smb::u64(nt, 24), quint64(0x0102030405060708ULL));
        {
            ManualClockScope clock(1767225600000);
            QCOMPARE(SmbClient::nowFiletime(), quint64(1767225600000) * 10000 + 116444736000000000ULL);
        }
        // Anonymous: one zero byte of LM response, nothing else, the anonymous flag, no key.
        t3 = SmbClient::buildType3(challengeMessage(hex("0123456789abcdef"), {}), "", "D", "", {}, {}, 0);
        QCOMPARE(smb::u32(t3.message, 60), quint32(0xA0088A05));
        QCOMPARE(fieldOf(t3.message, 0), QByteArray(1, '\0'));
        for (int i = 1; i < 6; ++i)
            QVERIFY(fieldOf(t3.message, i).isEmpty());
        QVERIFY(!t3.exportedSessionKey);
    }

    void negotiateAndSpnegoWireForm() {
        const QByteArray n = SmbClient::ntlmNegotiate();
        QCOMPARE(n.toHex(), QByteArray("4e544c4d53535000") + "01000000" + "058208e0" + QByteArray(32, '0'));
        const QByteArray init = SmbClient::spnegoInit(n);
        QCOMPARE(init.toHex(), QByteArray("6040") + "06062b0601050502" + "a036" + "3034" + "a00e" + "300c" +
                                   "060a2b06010401823702020a" + "a222" + "0420" + n.toHex());
        QCOMPARE(SmbClient::spnegoResp("abc").toHex(), QByteArray("a1093007a2050403616263"));
        // Long contents take the long DER length form.
        QCOMPARE(SmbClient::der(0x04, QByteArray(200, 'x')).left(3).toHex(), QByteArray("0481c8"));
        QCOMPARE(SmbClient::der(0x04, QByteArray(300, 'x')).left(4).toHex(), QByteArray("0482012c"));
        // The challenge is found inside whatever wraps it; nothing when it is missing or does not fit.
        const QByteArray wrapped = hex("a181ce3081cba0030a0101") + challengeMessage(hex("0011223344556677"), {});
        SmbWriter body;
        body.u16(9).u16(0).u16(72).u16(quint16(wrapped.size())).bytes(wrapped);
        QCOMPARE(SmbClient::extractChallenge(body.data()), challengeMessage(hex("0011223344556677"), {}));
        SmbWriter tooLong;
        tooLong.u16(9).u16(0).u16(72).u16(quint16(wrapped.size() + 1)).bytes(wrapped);
        QVERIFY(SmbClient::extractChallenge(tooLong.data()).isEmpty());
        SmbWriter none;
        none.u16(9).u16(0).u16(72).u16(4).bytes("abcd");
        QVERIFY(SmbClient::extractChallenge(none.data()).isEmpty());
    }

    // ---- a real Samba

    void signsInToSamba() {
        test::SambaServer smb({.shares = {{.name = "media"}, {.name = "public", .guestOk = true}}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));

        SmbClient named(optionsFor(smb, "media", "vexo", "vexo-pass"));
        QCOMPARE(codeOf(named.connect()), QString());
        QVERIFY(named.hasSigningKey());
        QVERIFY(!named.signingRequired());
        QVERIFY(named.sessionId() != 0 && named.treeId() != 0);
        // Signed requests are accepted (a bad signature would end the session).
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await named.sendRecv(13, echoBody()); }()), QString());
        QCOMPARE(codeOf(named.close()), QString());
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await named.sendRecv(13, echoBody()); }()), QString("closed"));

        SmbClient wrong(optionsFor(smb, "media", "vexo", "nope"));
        QCOMPARE(codeOf(wrong.connect()), QString("status 0xc000006d"));
        SmbClient missing(optionsFor(smb, "nothing", "vexo", "vexo-pass"));
        QCOMPARE(codeOf(missing.connect()), QString("status 0xc00000cc"));

        SmbClient anonymous(optionsFor(smb, "public", "", ""));
        QCOMPARE(codeOf(anonymous.connect()), QString());
        QVERIFY(!anonymous.hasSigningKey());
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await anonymous.sendRecv(13, echoBody()); }()), QString());
        // An unknown user becomes a guest: no key.
        SmbClient guest(optionsFor(smb, "public", "stranger", "x"));
        QCOMPARE(codeOf(guest.connect()), QString());
        QVERIFY(!guest.hasSigningKey());
    }

    void sambaThatRequiresSigning() {
        test::SambaServer smb({.shares = {{.name = "media"}, {.name = "public", .guestOk = true}},
                               .globalLines = {"server signing = mandatory"}});
        QVERIFY2(smb.start(), qPrintable(smb.error()));
        SmbClient named(optionsFor(smb, "media", "vexo", "vexo-pass"));
        QCOMPARE(codeOf(named.connect()), QString());
        QVERIFY(named.signingRequired());
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await named.sendRecv(13, echoBody()); }()), QString());
        SmbClient guest(optionsFor(smb, "public", "stranger", "x"));
        QCOMPARE(codeOf(guest.connect()), QString("signing-required"));
        SmbClient anonymous(optionsFor(smb, "public", "", ""));
        QCOMPARE(codeOf(anonymous.connect()), QString("signing-required"));
    }

    // ---- a scripted server

    void aSignInAcceptedAtOnceHasNoKeyAndSendsUnsigned() {
        ScriptedServer server;
        server.answer = ScriptedServer::plainSignIn;
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s", .username = "u", .password = "p"});
        QCOMPARE(codeOf(c.connect()), QString());
        QVERIFY(!c.hasSigningKey());
        QCOMPARE(c.sessionId(), quint64(0x1122));
        QCOMPARE(c.treeId(), quint32(7));
        // One SESSION_SETUP only, then the tree path "\\127.0.0.1\s".
        QCOMPARE(server.received.size(), 3);
        QCOMPARE(server.received[2].mid(64 + 8), SmbClient::utf16("\\\\127.0.0.1\\s"));
        // Message ids count from 0; nothing is signed.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(smb::u64(server.received[i], 24), quint64(i));
            QCOMPARE(smb::u32(server.received[i], 16) & 0x08, 0u);
        }
        QCOMPARE(smb::u64(server.received[2], 40), quint64(0x1122));
        QCOMPARE(codeOf(c.close()), QString());
    }

    void framesSplitOrSharedAndInterimAnswers() {
        for (bool split : {false, true}) {
            ScriptedServer server;
            server.splitWrites = split;
            QList<QByteArray> held;
            server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
                if (smb::u16(request, 12) != 13)
                    return ScriptedServer::plainSignIn(request);
                // Hold the first echo; answer both in one go when the second arrives, the
                // second with an interim "pending" answer before its final one.
                if (held.isEmpty()) {
                    held << request;
                    return {};
                }
                return {ScriptedServer::reply(held[0], 0, hex("0400")), ScriptedServer::reply(request, 0x103, hex("0900")),
                        ScriptedServer::reply(request, 0xC0000022, hex("0900"))};
            };
            SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
            QCOMPARE(codeOf(c.connect()), QString());
            QString first = "unfinished", second = "unfinished";
            auto run = [&c](QString *out) -> QCoro::Task<> {
                try {
                    co_await c.sendRecv(13, echoBody());
                    *out = QString();
                } catch (const SmbException &e) {
                    *out = e.code();
                }
            };
            auto a = run(&first);
            auto b = run(&second);
            QVERIFY(test::waitFor([&] { return first != "unfinished" && second != "unfinished"; }, vexo::test::kHangMs));
            QCOMPARE(first, QString());
            QCOMPARE(second, QString("status 0xc0000022"));
        }
    }

    // A server that answers with one interim "pending" after another keeps no request waiting
    // for ever: each interim answer allows another wait, never past the bound from the request.
    void endlessInterimAnswersEndInATimeout() {
        ManualClockScope clock;
        ScriptedServer server;
        QByteArray held;
        server.answer = [&](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) != 13)
                return ScriptedServer::plainSignIn(request);
            held = request;
            return {ScriptedServer::reply(request, SmbClient::kStatusPending, hex("0900"))};
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QString code = "unfinished";
        auto run = [&c, &code]() -> QCoro::Task<> {
            try {
                co_await c.sendRecv(13, echoBody());
                code = QString();
            } catch (const SmbException &e) {
                code = e.code();
            }
        };
        auto t = run();
        QVERIFY(test::waitFor([&] { return !held.isEmpty(); }));
        test::settle(50);
        // Another interim answer each time, just before the wait after the last one runs out.
        const qint64 step = SmbClient::kPendingTimeoutMs - 1000;
        qint64 waited = 0;
        while (code == "unfinished" && waited < 10 * SmbClient::kPendingTimeoutMs) {
            clock.clock.advance(step);
            waited += step;
            test::settle(20);
            if (code != "unfinished" || !server.peer())
                break;
            server.peer()->write(ScriptedServer::framed(ScriptedServer::reply(held, SmbClient::kStatusPending, hex("0900"))));
            server.peer()->flush();
            test::settle(50);
        }
        QCOMPARE(code, QString("timeout"));
        QVERIFY2(waited < SmbClient::kPendingBoundMs + step, qPrintable(QString::number(waited)));
    }

    // A closed port is reported when the system says so, not when the connect limit runs out
    // (the app's clock stands still here, so only the refusal can end the wait).
    void aRefusedConnectionFailsAtOnce() {
        ManualClockScope clock;
        SmbClient c({.host = "127.0.0.1", .port = int(test::freeTcpPort()), .share = "s"});
        QCOMPARE(codeOf(c.connect(), 5000), QString("socket"));
    }

    void anUnansweredRequestTimesOutWhileOthersComplete() {
        ManualClockScope clock;
        ScriptedServer server;
        server.answer = [](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) != 13)
                return ScriptedServer::plainSignIn(request);
            if (smb::u64(request, 24) == 3)
                return {};  // never answered
            return {ScriptedServer::reply(request, 0, hex("0400"))};
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QString lost = "unfinished", answered = "unfinished";
        auto run = [&c](QString *out) -> QCoro::Task<> {
            try {
                co_await c.sendRecv(13, echoBody());
                *out = QString();
            } catch (const SmbException &e) {
                *out = e.code();
            }
        };
        auto a = run(&lost);
        auto b = run(&answered);
        QVERIFY(test::waitFor([&] { return answered != "unfinished"; }, vexo::test::kHangMs));
        QCOMPARE(answered, QString());
        clock.clock.advance(SmbClient::kRequestTimeoutMs - 1);
        test::settle(20);
        QCOMPARE(lost, QString("unfinished"));
        clock.clock.advance(1);
        QVERIFY(test::waitFor([&] { return lost != "unfinished"; }, vexo::test::kHangMs));
        QCOMPARE(lost, QString("timeout"));
    }

    void aLostConnectionFailsWaitingRequests() {
        ScriptedServer server;
        server.answer = [&server](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) != 13)
                return ScriptedServer::plainSignIn(request);
            server.peer()->disconnectFromHost();
            return {};
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody()); }()), QString("closed"));
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody()); }()), QString("closed"));
    }

    void namedSignInSignsLaterRequests() {
        // A server that does not require signing: after a named sign-in every request is signed.
        ScriptedServer server;
        bool bigAnswers = false;
        server.answer = [&server, &bigAnswers](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) == SmbClient::sessionSetup && smb::u64(request, 40) == 0) {
                const QByteArray token = SmbClient::spnegoResp(challengeMessage(hex("0123456789abcdef"), {}));
                SmbWriter body;
                body.u16(9).u16(0).u16(72).u16(quint16(token.size())).bytes(token);
                return {ScriptedServer::reply(request, SmbClient::kStatusMoreProcessing, body.data())};
            }
            if (smb::u16(request, 12) == SmbClient::sessionSetup)
                server.key = ScriptedServer::sessionKeyOf(request, "u", "p");
            if (smb::u16(request, 12) == 13)
                return {ScriptedServer::reply(request, 0, bigAnswers ? QByteArray(1 << 20, 'd') : hex("0400"))};
            if (smb::u16(request, 12) == 14)
                return {ScriptedServer::reply(request, 0xC000000F, hex("0900"))};
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s", .username = "u", .password = "p"});
        QCOMPARE(codeOf(c.connect()), QString());
        QVERIFY(c.hasSigningKey());
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody()); }()), QString());
        QCOMPARE(server.received.size(), 5);
        // The second SESSION_SETUP goes unsigned (signing is not required); the rest are signed.
        QCOMPARE(smb::u32(server.received[2], 16) & 0x08, 0u);
        QCOMPARE(smb::u32(server.received[3], 16) & 0x08, 8u);
        QCOMPARE(smb::u32(server.received[4], 16) & 0x08, 8u);
        QVERIFY(server.received[4].mid(48, 16) != QByteArray(16, '\0'));
        // An unsigned request on request still goes out unsigned.
        QCOMPARE(codeOf([&]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody(), {0}, false); }()), QString());
        QCOMPARE(smb::u32(server.received[5], 16) & 0x08, 0u);
        QCOMPARE(server.received[5].mid(48, 16), QByteArray(16, '\0'));

        // Answers to signed requests must carry the session's signature.
        auto echo = [&c]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody()); };
        server.forge = 1;
        QCOMPARE(codeOf(echo()), QString("bad-signature"));
        server.unsigned_ = 1;
        QCOMPARE(codeOf(echo()), QString("bad-signature"));
        QCOMPARE(codeOf(echo()), QString());
        // An unsigned failure is taken for its status (a server cannot always sign those).
        server.unsigned_ = 1;
        QCOMPARE(codeOf([&c]() -> QCoro::Task<> { co_await c.sendRecv(14, echoBody()); }()), QString("status 0xc000000f"));
        // Megabyte answers (as READ data comes) are checked on worker threads, with the same
        // outcomes; several in flight at once each get their own verdict.
        bigAnswers = true;
        server.forge = 1;
        QCOMPARE(codeOf(echo()), QString("bad-signature"));
        server.unsigned_ = 1;
        QCOMPARE(codeOf(echo()), QString("bad-signature"));
        QCOMPARE(codeOf(echo()), QString());
        server.forge = 1;
        QStringList verdicts(4, QString("unfinished"));
        for (int i = 0; i < 4; ++i)
            [](SmbClient &client, QString &verdict) -> QCoro::Task<> {
                try {
                    const Smb2Message m = co_await client.sendRecv(13, echoBody());
                    verdict = m.body().size() == (1 << 20) ? QString() : QString("short");
                } catch (const SmbException &e) {
                    verdict = e.code();
                }
            }(c, verdicts[i]);
        QVERIFY(test::waitFor([&] { return !verdicts.contains("unfinished"); }, vexo::test::kHangMs));
        QCOMPARE(verdicts, (QStringList{"bad-signature", "", "", ""}));
    }

    void shortOrBrokenAnswersFailTheirRequest() {
        ScriptedServer server;
        server.answer = [](const QByteArray &request) -> QList<QByteArray> {
            switch (smb::u16(request, 12)) {
            case 13:  // a header cut after the message id
                return {ScriptedServer::reply(request, 0, {}).left(40)};
            case 14:  // a body shorter than the caller reads: its reader fails cleanly
                return {ScriptedServer::reply(request, 0, hex("09"))};
            }
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QCOMPARE(codeOf([&c]() -> QCoro::Task<> { co_await c.sendRecv(13, echoBody()); }()), QString("bad-answer"));
        QCOMPARE(codeOf([&c]() -> QCoro::Task<> {
                     const Smb2Message m = co_await c.sendRecv(14, echoBody());
                     smb::u32(m.body(), 0);
                 }()),
                 QString("bad-answer"));
        // Random bytes from the server never crash the client: they fail or time out requests.
        ScriptedServer noisy;
        int round = 0;
        noisy.answer = [&round](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) != 13)
                return ScriptedServer::plainSignIn(request);
            QByteArray r = ScriptedServer::reply(request, 0, hex("0400"));
            QRandomGenerator rng(quint32(++round));
            for (int i = 0; i < 6; ++i)
                r[rng.bounded(int(r.size()))] = char(rng.bounded(256));
            return {r.left(rng.bounded(int(r.size()) + 1))};
        };
        ManualClockScope clock;
        SmbClient n({.host = "127.0.0.1", .port = noisy.port(), .share = "s"});
        QCOMPARE(codeOf(n.connect()), QString());
        for (int i = 0; i < 40; ++i) {
            bool done = false;
            auto send = [&n, &done]() -> QCoro::Task<> {
                try {
                    co_await n.sendRecv(13, echoBody());
                } catch (const SmbException &) {
                }
                done = true;
            };
            auto t = send();
            test::waitFor([&] { return done; }, 100);
            clock.clock.advance(SmbClient::kPendingTimeoutMs);
            QVERIFY(test::waitFor([&] { return done; }, vexo::test::kHangMs));
        }
    }

    void negotiateLimitsAndCredits() {
        ScriptedServer server;
        server.answer = [](const QByteArray &request) -> QList<QByteArray> {
            if (smb::u16(request, 12) == SmbClient::negotiate) {
                SmbWriter b;
                b.u16(65).u16(1).u16(0x0210).u16(0).bytes(QByteArray(16, 'g')).u32(0x4).u32(1 << 20).u32(4 << 20).u32(1 << 20);
                return {ScriptedServer::reply(request, 0, b.data())};
            }
            if (smb::u16(request, 12) == SmbClient::read)
                return {ScriptedServer::reply(request, 0, hex("1100"))};
            return ScriptedServer::plainSignIn(request);
        };
        SmbClient c({.host = "127.0.0.1", .port = server.port(), .share = "s"});
        QCOMPARE(codeOf(c.connect()), QString());
        QCOMPARE(c.dialect(), quint16(0x0210));
        QVERIFY(c.largeTransfers());
        QCOMPARE(c.maxReadSize(), quint32(4 << 20));
        QCOMPARE(c.maxTransactSize(), quint32(1 << 20));
        QCOMPARE(codeOf([&c]() -> QCoro::Task<> { co_await c.sendRecv(SmbClient::read, echoBody(), {0}, true, 1 << 20); }()),
                 QString());
        QCOMPARE(codeOf([&c]() -> QCoro::Task<> { co_await c.sendRecv(SmbClient::read, echoBody(), {0}, true, 100); }()),
                 QString());
        const QByteArray big = server.received[3], small = server.received[4];
        QCOMPARE(smb::u16(big, 6), quint16(16));      // a 1 MiB read is charged 16 credits
        QVERIFY(smb::u16(big, 14) >= 16);             // and asks for at least as many back
        QCOMPARE(smb::u64(small, 24), smb::u64(big, 24) + 16);  // it used 16 message ids
        QCOMPARE(smb::u16(small, 6), quint16(1));
    }
};

QTEST_GUILESS_MAIN(TestSmbClient)
#include "tst_smb_client.moc"
