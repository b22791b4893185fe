// The mailbox client against the maker's stand-in on 127.0.0.1, over HTTPS.
#include "core/http_server.h"
#include "features/handoff/handoff_client.h"
#include "features/handoff/handoff_crypto.h"
#include "fixtures/maker_fixture.h"
#include "fixtures/tls_front.h"
#include "support/test_support.h"

#include <QFile>
#include <QSslServer>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace vexo;
using Script = test::MakerMailbox::Script;

namespace {

// The device every test starts with: init registers this pair, so a call that passes both is known
// to the mailbox. The body checks in aWholeHandoffAndItsBodies spell both values out as literals,
// so a change here must be repeated there.
const QString kId = QStringLiteral("ABCDEFGHJKLM");
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// What a call gave: a value or the error.
template <typename T>
struct Result {
    // Once finished is true, value or error is set, not both. Only HandoffException is turned into
    // an error; an exception of another type skips the line that sets finished, so finished stays
    // false with both optionals empty.
    std::optional<T> value;
    std::optional<HandoffError> error;
    bool finished = false;
};

// Lets a plain test function call a coroutine and get its outcome back as a value. The constraint
// keeps void tasks out, since an optional of void cannot exist; those go to the overload below.
template <typename T>
    requires(!std::is_void_v<T>)
Result<T> run(QCoro::Task<T> task) {
    Result<T> r;
    // The lambda is named and kept until the wait is over because a coroutine's captures live in
    // the lambda object, not in the coroutine frame. Calling it as a temporary would leave r and
    // task dangling after the first suspension.
    auto runner = [&]() -> QCoro::Task<> {
        try {
            r.value = co_await std::move(task);
        } catch (const HandoffException &e) {
            r.error = e.error();
        }
        r.finished = true;
    };
    // The task object is held in t so that the running coroutine still has an owner while the wait
    // goes on.
    auto t = runner();
    test::waitFor([&] { return r.finished; });
    return r;
}

// For calls that return nothing: success shows up as a value of true, so tests can check value or
// error in the same way as for the other calls. The inner task is passed as a parameter and moved
// into the wrapper's own frame, so the wrapper needs no captures.
Result<bool> run(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    return run(wrapped(std::move(task)));
}

// Stops at the first zero byte, which is enough for the texts here, and passes other bytes through
// unchanged, including ones that are not valid UTF-8.
QByteArray json(const char *text) { return QByteArray(text); }

}  // namespace

// The data tables below use these two types as columns, and QtTest carries column values through
// Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<HandoffError>)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestHandoffClient : public QObject {
    Q_OBJECT

    std::unique_ptr<test::MakerFixture> maker;
    // Built on the port of maker and used by client through its address, so it has to be created
    // between the two and released between them.
    std::unique_ptr<test::TlsFront> tls;
    std::unique_ptr<HandoffClient> client;

    // The reference is good for one test only, because init builds a new maker each time.
    test::MakerMailbox &mailbox() { return maker->mailbox; }

private Q_SLOTS:
    // Runs once, before the first client opens a TLS connection. If it fails, QtTest runs none of
    // the tests, which would otherwise report certificate errors as network errors.
    void initTestCase() { QVERIFY(test::TestCa::trustInProcess()); }

    // Runs before each test and each data row, so scripts, intercepts, sessions and a changed
    // deadline do not leak from one to the next. The order matters: tls needs the port of maker,
    // and tls must be listening before its address is handed to client.
    void init() {
        maker = std::make_unique<test::MakerFixture>();
        tls = std::make_unique<test::TlsFront>(quint16(QUrl(maker->baseUrl()).port()));
        QVERIFY(tls->listen());
        client = std::make_unique<HandoffClient>(QUrl(tls->baseUrl()));
        mailbox().registerDevice(kId, kSecret);
    }
    // Tears down in the reverse of the order in init, so the client is gone before the servers it
    // talks to.
    void cleanup() {
        client.reset();
        tls.reset();
        maker.reset();
    }

    // Maps each HTTP answer to the error the client must report; an empty optional means success.
    // A 200 counts only with a JSON object as its body. For 403 and 409 the detail text picks the
    // error, with forbidden and server as the fallbacks. A 404 means expired, while a 410 gets no
    // such meaning and ends as server.
    void statusTable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<HandoffError>>("error");
        const std::optional<HandoffError> ok;
        QTest::newRow("200 object") << 200 << json("{\"st\":\"received\"}") << ok;
        QTest::newRow("200 array") << 200 << json("[{\"st\":\"received\"}]") << std::optional(HandoffError::server);
        QTest::newRow("200 empty") << 200 << QByteArray() << std::optional(HandoffError::server);
        QTest::newRow("200 not json") << 200 << json("st=received") << std::optional(HandoffError::server);
        // The byte C3 opens a two-byte UTF-8 sequence, but the bracket after it (28) is not a
        // continuation byte. The JSON around it is well formed, so the encoding alone must cause
        // the error.
        QTest::newRow("200 bad utf-8") << 200 << json("{\"st\":\"\xc3(\"}") << std::optional(HandoffError::server);
        QTest::newRow("403 bad_secret") << 403 << json("{\"detail\":\"bad_secret\"}") << std::optional(HandoffError::badSecret);
        QTest::newRow("403 other") << 403 << json("{\"detail\":\"nope\"}") << std::optional(HandoffError::forbidden);
        QTest::newRow("403 no body") << 403 << QByteArray() << std::optional(HandoffError::forbidden);
        QTest::newRow("404") << 404 << QByteArray() << std::optional(HandoffError::expired);
        QTest::newRow("410") << 410 << QByteArray() << std::optional(HandoffError::server);
        QTest::newRow("409 checkin_first") << 409 << json("{\"detail\":\"checkin_first\"}") << std::optional(HandoffError::checkinFirst);
        QTest::newRow("409 secret_unbound") << 409 << json("{\"detail\":\"secret_unbound\"}") << std::optional(HandoffError::secretUnbound);
        QTest::newRow("409 already_sent") << 409 << json("{\"detail\":\"already_sent\"}") << std::optional(HandoffError::alreadySent);
        QTest::newRow("409 no body") << 409 << QByteArray() << std::optional(HandoffError::server);
        QTest::newRow("409 other detail") << 409 << json("{\"detail\":\"busy\"}") << std::optional(HandoffError::server);
        // This row and the next pin down where detail is read from: it must be a string, and it
        // must sit in a top-level object. Anything else is treated like a 409 without a known
        // detail.
        QTest::newRow("409 detail a number") << 409 << json("{\"detail\":5}") << std::optional(HandoffError::server);
        QTest::newRow("409 detail in an array") << 409 << json("[{\"detail\":\"checkin_first\"}]") << std::optional(HandoffError::server);
        QTest::newRow("413") << 413 << QByteArray() << std::optional(HandoffError::tooBig);
        QTest::newRow("429") << 429 << json("{\"detail\":\"slow down\"}") << std::optional(HandoffError::rateLimited);
        QTest::newRow("500") << 500 << QByteArray() << std::optional(HandoffError::server);
        QTest::newRow("400") << 400 << QByteArray() << std::optional(HandoffError::server);
        // This answer carries no Location; a redirect that does have a target is covered by
        // aRedirectIsNeverFollowed.
        QTest::newRow("302 not followed") << 302 << QByteArray() << std::optional(HandoffError::server);
    }
    void statusTable() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<HandoffError>, error);
        Script s;
        s.status = status;
        s.body = body;
        mailbox().script(QStringLiteral("status"), s);
        const auto r = run(client->status(QStringLiteral("sid")));
        // Checked before the error because an unfinished call also has an empty error and would
        // match the success row. With finished true and no error, value is set, so it can be
        // dereferenced below.
        QVERIFY(r.finished);
        QCOMPARE(r.error, error);
        if (!error)
            QVERIFY(r.value->received());
        // The same table holds for a call with a body.
        mailbox().script(QStringLiteral("ack"), s);
        // The ack returns nothing to its caller, yet a 200 with an array, an empty body or broken
        // JSON must still be an error for it.
        const auto a = run(client->ack(kId, kSecret, 1, true, QStringLiteral("sid")));
        QCOMPARE(a.error, error);
    }

    // The first request gets a 307 whose Location leads back to the same server, so a client that
    // followed it would really arrive. There it would be counted and given a valid received
    // answer, and the call would succeed instead of ending as server.
    void aRedirectIsNeverFollowed() {
        int followed = 0;
        mailbox().intercept = [&](HttpExchange *e, const test::MakerMailbox::Request &r) {
            if (r.op == QLatin1String("status")) {
                e->respond(307, {}, {}, {{"Location", (tls->baseUrl() + "/vexotv/handoff/moved").toUtf8()}});
                return true;
            }
            ++followed;
            e->respond(200, "{\"st\":\"received\"}", "application/json");
            return true;
        };
        const auto r = run(client->status(QStringLiteral("sid")));
        QCOMPARE(r.error, std::optional(HandoffError::server));
        QCOMPARE(followed, 0);
    }

    // sid and code must be strings, or the whole answer is refused. expires_in is lenient: missing
    // or not a number gives 600, and a fraction is cut, so 90.5 becomes 90. The huge row expects a
    // cap of 1000000000000, since 1e300 does not fit in a qint64. The 0 in the refused rows is not
    // compared.
    void openAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("expiresIn");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole") << json("{\"sid\":\"s\",\"code\":\"C\",\"expires_in\":300}") << qint64(300) << true;
        QTest::newRow("expires_in missing") << json("{\"sid\":\"s\",\"code\":\"C\"}") << qint64(600) << true;
        QTest::newRow("expires_in 90.5") << json("{\"sid\":\"s\",\"code\":\"C\",\"expires_in\":90.5}") << qint64(90) << true;
        QTest::newRow("expires_in text") << json("{\"sid\":\"s\",\"code\":\"C\",\"expires_in\":\"90\"}") << qint64(600) << true;
        QTest::newRow("expires_in huge") << json("{\"sid\":\"s\",\"code\":\"C\",\"expires_in\":1e300}") << qint64(1000000000000) << true;
        QTest::newRow("sid missing") << json("{\"code\":\"C\",\"expires_in\":300}") << qint64(0) << false;
        QTest::newRow("code a number") << json("{\"sid\":\"s\",\"code\":7}") << qint64(0) << false;
    }
    void openAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(qint64, expiresIn);
        QFETCH(bool, ok);
        Script s;
        s.body = body;
        mailbox().script(QStringLiteral("open"), s);
        const auto r = run(client->open(kId, kSecret, QStringLiteral("desktop"), QStringLiteral("P")));
        // A refused answer has no value, so the test must return before the checks that
        // dereference it.
        if (!ok) {
            QCOMPARE(r.error, std::optional(HandoffError::server));
            return;
        }
        QVERIFY(r.value);
        QCOMPARE(r.value->sid, QStringLiteral("s"));
        QCOMPARE(r.value->code, QStringLiteral("C"));
        QCOMPARE(r.value->expiresIn, expiresIn);
    }

    // A blob is handed over only when st is ready and blob is a string. The other combinations are
    // not errors: the call succeeds with an empty optional, the same result as when nothing has
    // arrived yet.
    void pollAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("blob");
        QTest::newRow("ready") << json("{\"st\":\"ready\",\"blob\":\"abc\"}") << std::optional<QString>(QStringLiteral("abc"));
        QTest::newRow("ready without blob") << json("{\"st\":\"ready\"}") << std::optional<QString>();
        QTest::newRow("ready, blob a number") << json("{\"st\":\"ready\",\"blob\":12}") << std::optional<QString>();
        QTest::newRow("waiting with a blob") << json("{\"st\":\"waiting\",\"blob\":\"abc\"}") << std::optional<QString>();
        QTest::newRow("nothing") << json("{}") << std::optional<QString>();
    }
    void pollAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, blob);
        Script s;
        s.body = body;
        mailbox().script(QStringLiteral("poll"), s);
        const auto r = run(client->poll(kId, kSecret, QStringLiteral("sid")));
        // There are two levels of optional here: the outer one says the call succeeded, the inner
        // one says whether there was a blob.
        QVERIFY(r.value);
        QCOMPARE(*r.value, blob);
    }

    // An empty object is a valid info answer, and the fields fall back: platform to an empty
    // string, state to waiting, pub and sid to no value.
    void infoAnswers() {
        Script bare;
        bare.body = json("{}");
        mailbox().script(QStringLiteral("info"), bare);
        const auto byCode = run(client->info(QStringLiteral("ABCD2345"), std::nullopt));
        QVERIFY(byCode.value);
        QCOMPARE(byCode.value->sid, std::optional<QString>());
        QCOMPARE(byCode.value->platform, QString());
        QCOMPARE(byCode.value->state, QStringLiteral("waiting"));
        QCOMPARE(byCode.value->pub, std::optional<QString>());
        mailbox().script(QStringLiteral("info"), bare);
        const auto bySid = run(client->info(std::nullopt, QStringLiteral("sid-asked")));
        // When the question was asked by sid and the answer leaves it out, the client fills in the
        // sid it asked with. Asked by code, as above, it has nothing to fill in.
        QCOMPARE(bySid.value->sid, std::optional<QString>(QStringLiteral("sid-asked")));
        // The query carries only what was given.
        const auto infos = mailbox().requestsOf(QStringLiteral("info"));
        QCOMPARE(infos.size(), 2);
        QCOMPARE(infos[0].target, QByteArray("/vexotv/handoff/info?code=ABCD2345"));
        QCOMPARE(infos[1].target, QByteArray("/vexotv/handoff/info?sid=sid-asked"));
        mailbox().script(QStringLiteral("info"), bare);
        // With both arguments the query puts sid before code, the reverse of the parameter order.
        // The plus sign must be escaped, as many servers would read a bare one as a space; here
        // a+b/c becomes a%2Bb%2Fc, and the space in the code becomes %20.
        run(client->info(QStringLiteral("C D"), QStringLiteral("a+b/c")));
        QCOMPARE(mailbox().requestsOf(QStringLiteral("info")).last().target, QByteArray("/vexotv/handoff/info?sid=a%2Bb%2Fc&code=C%20D"));
    }

    // A whole handoff through the stateful mailbox, and every body as sent.
    void aWholeHandoffAndItsBodies() {
        // Stands for the receiving device: the private half stays in this object, and only
        // publicB64u goes out with the open call.
        const HandoffKeyPair keys = HandoffKeyPair::generate();
        const auto session = run(client->open(kId, kSecret, QStringLiteral("desktop"), keys.publicB64u()));
        QVERIFY(session.value);
        // These characters need no escaping in a query, which the check of the status address
        // further down relies on when it appends the sid as it is.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{16}$")).match(session.value->sid).hasMatch());
        QCOMPARE(session.value->expiresIn, qint64(600));
        const QString sid = session.value->sid;
        const auto info = run(client->info(session.value->code, std::nullopt));
        QVERIFY(info.value);
        QCOMPARE(info.value->sid, std::optional<QString>(sid));
        QCOMPARE(info.value->pub, std::optional<QString>(keys.publicB64u()));
        QCOMPARE(info.value->platform, QStringLiteral("desktop"));
        // Polling before anything was sent succeeds with no blob.
        QCOMPARE(*run(client->poll(kId, kSecret, sid)).value, std::optional<QString>());
        // Sealed with the key that info returned, not with keys directly, so the test also proves
        // that the public key survives the trip through the mailbox.
        const QString blob = sealHandoff("payload", b64uDecode(*info.value->pub));
        QVERIFY(run(client->send(blob, sid)).value);
        // A session takes one blob; even an identical second one is refused.
        QCOMPARE(run(client->send(blob, sid)).error, std::optional(HandoffError::alreadySent));
        // Sending does not change the state the sender sees. It turns to received only after the
        // device's ack below.
        QCOMPARE(run(client->status(sid)).value->st, QStringLiteral("waiting"));
        const auto polled = run(client->poll(kId, kSecret, sid));
        QCOMPARE(*polled.value, std::optional<QString>(blob));
        // The first star opens the Result, the second the optional that poll returned.
        QCOMPARE(keys.open(**polled.value), QByteArray("payload"));
        QCOMPARE(*run(client->poll(kId, kSecret, sid)).value, std::optional<QString>());  // once
        QVERIFY(run(client->ack(kId, kSecret, 3, true, sid)).value);
        QVERIFY(run(client->status(sid)).value->received());
        // After expiry both sides get the same error, even though this session was already
        // acknowledged.
        mailbox().expireAll();
        QCOMPARE(run(client->status(sid)).error, std::optional(HandoffError::expired));
        QCOMPARE(run(client->poll(kId, kSecret, sid)).error, std::optional(HandoffError::expired));

        // Gives the body of the first request for an operation unless another index is passed. The
        // comparisons are byte for byte, so the order of the keys and the absence of spaces count
        // too; reordering fields in the client breaks them.
        auto body = [&](const char *op, int i = 0) { return mailbox().requestsOf(QLatin1String(op)).at(i).body; };
        QCOMPARE(body("open"), QByteArray("{\"device_id\":\"ABCDEFGHJKLM\",\"device_secret\":\"0123456789abcdef0123456789abcdef\","
                                          "\"platform\":\"desktop\",\"pub\":\"") + keys.publicB64u().toLatin1() + "\"}");
        QCOMPARE(body("poll"), "{\"sid\":\"" + sid.toLatin1() + "\",\"device_id\":\"ABCDEFGHJKLM\",\"device_secret\":\"0123456789abcdef0123456789abcdef\"}");
        QCOMPARE(body("ack"), "{\"sid\":\"" + sid.toLatin1() +
                                  "\",\"device_id\":\"ABCDEFGHJKLM\",\"device_secret\":\"0123456789abcdef0123456789abcdef\",\"ok\":true,\"n_accounts\":3}");
        QCOMPARE(body("send"), "{\"sid\":\"" + sid.toLatin1() + "\",\"blob\":\"" + blob.toLatin1() + "\"}");
        QCOMPARE(mailbox().requestsOf(QStringLiteral("status")).at(0).target, "/vexotv/handoff/status?sid=" + sid.toLatin1());
        // POST with a JSON body, GET with a query; the secret never in an address.
        for (const auto &r : mailbox().requests) {
            // info and status are the two reading calls. For the rest the target must equal the
            // bare path, so a query string on a POST fails as well.
            const bool get = r.op == QLatin1String("info") || r.op == QLatin1String("status");
            QCOMPARE(r.method, get ? QByteArray("GET") : QByteArray("POST"));
            QVERIFY(!r.target.contains(kSecret.toLatin1()));
            if (!get)
                QVERIFY(r.target == "/vexotv/handoff/" + r.op.toLatin1());
        }
    }

    // Uses the mailbox's own device check instead of scripted answers: an unknown id, then a known
    // id with the wrong secret, then a correct pair.
    void devicesTheMailboxDoesNotKnow() {
        const auto unknown = run(client->open(QStringLiteral("ZZZZZZZZZZZZ"), kSecret, QStringLiteral("desktop"), QStringLiteral("P")));
        QCOMPARE(unknown.error, std::optional(HandoffError::checkinFirst));
        const auto wrong = run(client->open(kId, QStringLiteral("ffff0000ffff0000ffff0000ffff0000"), QStringLiteral("desktop"), QStringLiteral("P")));
        QCOMPARE(wrong.error, std::optional(HandoffError::badSecret));
        // The device is still registered and the secret is right, so the unbound mark alone must
        // cause this refusal.
        mailbox().unbound.insert(kId);
        const auto unbound = run(client->open(kId, kSecret, QStringLiteral("desktop"), QStringLiteral("P")));
        QCOMPARE(unbound.error, std::optional(HandoffError::secretUnbound));
    }

    // The scripted answer is a valid one, so a client that waited for it would succeed. The limit
    // of 1900 ms lies below the 2000 ms delay, which shows that the 400 ms deadline ended the call
    // and not the arrival of the answer.
    void aLateAnswerIsNetwork() {
        client->deadlineMs = 400;
        Script slow;
        slow.body = json("{\"st\":\"received\"}");
        slow.delayMs = 2000;
        mailbox().script(QStringLiteral("status"), slow);
        QElapsedTimer t;
        t.start();
        const auto r = run(client->status(QStringLiteral("sid")));
        QCOMPARE(r.error, std::optional(HandoffError::network));
        QVERIFY2(t.elapsed() < 1900, "the deadline did not end the exchange");
    }

    // The client's two general errors differ in this: network means no usable exchange took place,
    // server means an answer came but could not be accepted.
    void aDroppedConnectionIsNetwork() {
        Script drop;
        drop.refuse = true;
        mailbox().script(QStringLiteral("poll"), drop);
        QCOMPARE(run(client->poll(kId, kSecret, QStringLiteral("sid"))).error, std::optional(HandoffError::network));
    }

    void aRefusedConnectionIsNetwork() {
        QTcpServer closed;
        // Listening without a port lets the system choose a free one. Closing again leaves a port
        // number with no listener behind it, so the connection attempt is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        HandoffClient nobody(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)));
        QCOMPARE(run(nobody.status(QStringLiteral("sid"))).error, std::optional(HandoffError::network));
        // The inner brackets are needed: without them C++ would read the line as the declaration
        // of a function. A client without an address must report network through the same path and
        // not fail in another way.
        HandoffClient unset((QUrl()));
        QCOMPARE(run(unset.status(QStringLiteral("sid"))).error, std::optional(HandoffError::network));
    }

    // The server holds a certificate that the CA trusted in initTestCase must not vouch for. The
    // test checks both that the call fails and that the secret did not reach the other side first.
    void anUntrustedCertificateIsNetwork() {
        QFile certFile(test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.crt"));
        QFile keyFile(test::sourceDir() + QStringLiteral("/tests/fixtures/tls/untrusted.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        QSslServer untrusted;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(QSslCertificate(certFile.readAll()));
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        untrusted.setSslConfiguration(conf);
        QVERIFY(untrusted.listen(QHostAddress::LocalHost));
        QByteArray seen;
        // Collects whatever the server manages to decrypt. Each inner connection has its socket as
        // context, so it ends with that socket.
        connect(&untrusted, &QSslServer::pendingConnectionAvailable, this, [&] {
            while (QTcpSocket *s = untrusted.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [&seen, s] { seen += s->readAll(); });
        });
        HandoffClient c(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(untrusted.serverPort())));
        // An ack is used because its body carries the device secret, which gives the check on seen
        // something to find if the request were sent despite the certificate.
        QCOMPARE(run(c.ack(kId, kSecret, 1, true, QStringLiteral("sid"))).error, std::optional(HandoffError::network));
        QVERIFY(!seen.contains(kSecret.toLatin1()));
    }

    void aHugeAnswerIsServer() {
        mailbox().intercept = [](HttpExchange *e, const test::MakerMailbox::Request &) {
            // 5 MiB, streamed: the client stops at its cap.
            e->beginStream(200, {{"Content-Type", "application/json"}}, 5 * 1024 * 1024);
            // This opening is 22 bytes long. The pump is started with 5 MiB less 24, leaving room
            // for the 2 closing characters, which are not written, so the text stays incomplete
            // JSON.
            e->write("{\"st\":\"ready\",\"blob\":\"");
            // The exchange can be destroyed while chunks are still queued, for example once the
            // client hangs up. The guarded pointer then becomes null and the pump stops instead of
            // writing to a dead object.
            QPointer<HttpExchange> held(e);
            auto pump = std::make_shared<std::function<void(qint64)>>();
            *pump = [held, pump](qint64 left) {
                if (!held || left <= 0)
                    return;
                // Chunks are 262144 bytes, the last one shorter: of 5242856 bytes, 19 full chunks
                // leave 262120. Subtracting a full chunk from that gives -24, which the test above
                // takes as the end.
                held->write(QByteArray(int(std::min<qint64>(left, 256 * 1024)), 'A'));
                // Goes back to the event loop between chunks, so that the client, which runs in
                // the same thread, can read and break off. A direct call would queue the whole
                // answer before the client saw any of it.
                QTimer::singleShot(0, [pump, left] { (*pump)(left - 256 * 1024); });
            };
            (*pump)(5 * 1024 * 1024 - 24);
            return true;
        };
        const auto r = run(client->poll(kId, kSecret, QStringLiteral("sid")));
        QCOMPARE(r.error, std::optional(HandoffError::server));
    }

    // The text holds the name of the error, not its number, and what() must give the same text as
    // text().
    void exceptionText() {
        QCOMPARE(HandoffException(HandoffError::checkinFirst).text(), QStringLiteral("HandoffException(checkinFirst)"));
        QCOMPARE(QString::fromLatin1(HandoffException(HandoffError::tooBig).what()), QStringLiteral("HandoffException(tooBig)"));
    }

    // handoffClientFactory returns a reference to a shared function object, so assigning to it
    // changes which client later callers get. The replacement records the address asked for and
    // builds a client for the test server instead.
    void theFactoryIsTheSeam() {
        QUrl made;
        const HandoffClientFactory saved = handoffClientFactory();
        handoffClientFactory() = [&](const QUrl &base, HttpClient *http) {
            made = base;
            return makeHandoffClient(QUrl(tls->baseUrl()), http);
        };
        auto c = handoffClientFactory()(QUrl(QStringLiteral("https://maker.invalid")), nullptr);
        // Put back before the comparisons, since a failing QCOMPARE returns at once. The
        // replacement refers to the local variable made and must not stay installed after this
        // function ends.
        handoffClientFactory() = saved;
        QCOMPARE(made, QUrl(QStringLiteral("https://maker.invalid")));
        QCOMPARE(c->base(), QUrl(tls->baseUrl()));
    }
};

// Supplies a main with an event loop but no GUI, which the network code needs. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHandoffClient)
#include "tst_handoff_client.moc"
