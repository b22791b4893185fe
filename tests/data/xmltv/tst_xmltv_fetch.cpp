#include "core/clock.h"
#include "core/http_client.h"
#include "core/http_server.h"
#include "data/xmltv/xmltv_fetch.h"
#include "data/xmltv/xmltv_index.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>


using namespace vexo;

namespace {

QByteArray fixtureGuide() {
    QFile f(vexo::test::sourceDir() + QStringLiteral("/tests/fixtures/guide/small.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Outcome {
    qint64 count = -1;
    QString error;
};

QCoro::Task<Outcome> run(QString link, QString path, XmltvFetchLimits limits = {}) {
    Outcome o;
    try {
        o.count = co_await fetchXmltv({"a.tv"}, 77, {"kanal bir"}, path, link, "VexoTest/1", limits);
    } catch (const HttpException &e) {
        o.error = e.message();
    } catch (const GunzipError &e) {
        o.error = QString::fromStdString(e.code());
    } catch (const std::exception &e) {
        o.error = QString::fromUtf8(e.what());
    }
    co_return o;
}

}  // namespace

class TestXmltvFetch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_server = std::make_unique<HttpServer>();
        QVERIFY(m_server->listen());
        const QByteArray plain = fixtureGuide();
        QVERIFY(!plain.isEmpty());
        m_server->route("/plain.xml.gz", [plain, this](HttpExchange *x) {
            m_userAgent = x->request().header("User-Agent");
            x->respondBytes(plain, "application/xml");
        });
        m_server->route("/packed.xml", [plain](HttpExchange *x) { x->respondBytes(test::gzip(plain), "application/octet-stream"); });
        const QByteArray z = test::gzip(plain);
        m_server->route("/cut.xml.gz", [z](HttpExchange *x) { x->respondBytes(z.left(z.size() - 20), "application/gzip"); });
        m_server->route("/bomb.xml.gz", [](HttpExchange *x) {
            x->respondBytes(test::gzip(QByteArray("<tv>") + QByteArray(8 << 20, ' ')), "application/gzip");
        });
        m_server->route("/missing.xml", [](HttpExchange *x) { x->respond(404, "not here"); });
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("epg_index.json");
        QFile old(m_path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{\"v\":1,\"at\":5,\"ch\":{}}");
    }
    void cleanup() { m_server.reset(); }

    void indexesPlainAndGzipWhateverTheLinkSays_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain behind .gz") << "/plain.xml.gz";
        QTest::newRow("gzip behind a plain link") << "/packed.xml";
    }
    void indexesPlainAndGzipWhateverTheLinkSays() {
        QFETCH(QString, path);
        ManualClockScope clock(1704110400000);  // 2024-01-01T12:00:00Z, the fixture's day
        const auto o = test::await(run(m_server->baseUrl() + path, m_path));
        QVERIFY(o);
        QCOMPARE(o->error, QString());
        QCOMPARE(o->count, qint64(3));
        const auto g = XmltvGuide::read(m_path);
        QVERIFY(g);
        QCOMPARE(g->key.value_or(0), qint64(77));
        QCOMPARE(g->programmes.at("a.tv").size(), size_t(2));
        QCOMPARE(g->programmes.at("a.tv")[1].title, std::string("Tom & Jerry"));
        QCOMPARE(g->alias.at("kanal bir"), std::string("guide.one"));
        QCOMPARE(g->programmes.at("guide.one")[0].start, qint64(1704110400));
        QVERIFY(!QFile::exists(m_path + ".tmp"));
        if (path == "/plain.xml.gz")
            QCOMPARE(m_userAgent, QByteArray("VexoTest/1"));
    }

    // Each failure leaves the previous index in place.
    void failuresKeepTheOldIndex_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("error");
        QTest::newRow("status 404") << "/missing.xml" << kMaxGunzipBytes << "XMLTV HTTP 404";
        QTest::newRow("truncated gzip") << "/cut.xml.gz" << kMaxGunzipBytes << "truncated";
        QTest::newRow("gzip bomb") << "/bomb.xml.gz" << qint64(1 << 20) << "too_large";
    }
    void failuresKeepTheOldIndex() {
        QFETCH(QString, path);
        QFETCH(qint64, cap);
        QFETCH(QString, error);
        XmltvFetchLimits limits;
        limits.maxBytes = cap;
        const auto o = test::await(run(m_server->baseUrl() + path, m_path, limits));
        QVERIFY(o);
        QCOMPARE(o->error, error);
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{\"v\":1,\"at\":5,\"ch\":{}}"));
    }

    void connectionFailureFails() {
        const quint16 port = m_server->port();
        m_server.reset();
        const auto o = test::await(run(QString("http://127.0.0.1:%1/plain.xml.gz").arg(port), m_path));
        QVERIFY(o);
        QVERIFY(!o->error.isEmpty());
        QVERIFY(!o->error.contains("127.0.0.1:" + QString::number(port) + "/plain"));
    }

private:
    std::unique_ptr<HttpServer> m_server;
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_userAgent;
};

QTEST_GUILESS_MAIN(TestXmltvFetch)
#include "tst_xmltv_fetch.moc"
