// Network pictures against a loopback server that counts requests: the disk cache answers a
// second load without a request, pictures decode at their drawn width, hostile pictures are
// refused without a crash, and addresses with secrets never reach the cache files.
#include "fixtures/flood_server.h"
#include "fixtures/hostile_server.h"
#include "fixtures/image_fixture.h"
#include "support/loop_watch.h"
#include "support/test_waits.h"
#include "ui/images/net_image_loader.h"
#include "ui/images/net_picture.h"
#include "state/theme/app_style.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vexo;
using vexo::test::FloodServer;
using vexo::test::ImageFixture;

namespace {

// done separates a load that never answered from one that answered with an error or a null
// picture.
struct Result {
    bool done = false;
    QImage image;
    QString error;
};

// Loads through `loader` and waits for the answer.
Result load(NetImageLoader &loader, const QString &address, int widthPx) {
    // Shared with the callback, so an answer that comes after the wait was given up still writes
    // into living memory.
    auto result = std::make_shared<Result>();
    QObject context;
    loader.fetch(address, widthPx, &context, [result](const QImage &image, const QString &error) {
        result->done = true;
        result->image = image;
        result->error = error;
    });
    // Turns the event loop in short slices until the callback has run, because the transfer needs
    // that loop. After ten seconds it gives up and returns with done still false.
    QElapsedTimer t;
    t.start();
    while (!result->done && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *result;
}

// Every byte the disk cache wrote, joined.
QByteArray cacheBytes(const QString &dir) {
    // Searches subfolders too, so the caller need not know how the cache lays out its files. A
    // file that can't be opened is passed over.
    QByteArray all;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

}  // namespace

// Each loading test makes its own server, cache folder and loader, so request counts start at zero
// and no picture is left over from another test.
class TestNetImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installAppStyle(); }

    // A size segment in the path is replaced by w342 for small and w780 for large use. Whatever
    // doesn't match comes back unchanged.
    void sizedImageUrlRewrites_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("expected");
        const QString h = QString::fromLatin1(kTmdbImageHost);
        QTest::newRow("original small") << "https://" + h + "/t/p/original/abc.jpg" << false
                                        << "https://" + h + "/t/p/w342/abc.jpg";
        QTest::newRow("original large") << "https://" + h + "/t/p/original/abc.jpg" << true
                                        << "https://" + h + "/t/p/w780/abc.jpg";
        // A width already present is replaced too, while scheme and file name stay.
        QTest::newRow("w500 small") << "http://" + h + "/t/p/w500/x.png" << false << "http://" + h + "/t/p/w342/x.png";
        // The same host and size appear again later in the path; only the first place may change.
        QTest::newRow("first only") << "https://" + h + "/t/p/w92/a/" + h + "/t/p/w92/b.jpg" << false
                                    << "https://" + h + "/t/p/w342/a/" + h + "/t/p/w92/b.jpg";
        QTest::newRow("other host") << QStringLiteral("https://img.example.org/t/p/original/abc.jpg") << true
                                    << QStringLiteral("https://img.example.org/t/p/original/abc.jpg");
        // The host is matched with its case, so an upper-case spelling counts as a different host.
        QTest::newRow("host upper case") << "https://" + h.toUpper() + "/t/p/original/a.jpg" << false
                                         << "https://" + h.toUpper() + "/t/p/original/a.jpg";
        QTest::newRow("no size segment") << "https://" + h + "/t/p/abc.jpg" << false << "https://" + h + "/t/p/abc.jpg";
        QTest::newRow("empty") << QString() << false << QString();
    }
    void sizedImageUrlRewrites() {
        QFETCH(QString, address);
        QFETCH(bool, large);
        QFETCH(QString, expected);
        QCOMPARE(sizedImageUrl(address, large).value_or(QStringLiteral("<none>")), expected);
        QVERIFY(!sizedImageUrl(std::nullopt, large));
    }

    void secretAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("secret");
        QTest::newRow("plain poster") << "http://cdn.example.org/posters/heat.jpg" << false;
        QTest::newRow("tmdb") << "https://image.tmdb.org/t/p/w342/abc.jpg" << false;
        QTest::newRow("user info") << "http://me:pw@cdn.example.org/a.png" << true;
        QTest::newRow("password query") << "http://cdn.example.org/logo.png?username=me&password=pw" << true;
        QTest::newRow("token query") << "http://cdn.example.org/logo.png?token=abc" << true;
        // This row and the next have neither user info nor a query: the path alone has to give
        // them away.
        QTest::newRow("token path") << "http://cdn.example.org/k/9f8e7d6c5b4a39281706abcdef/logo.png" << true;
        QTest::newRow("account path") << "http://cdn.example.org/me/pw/1234.png" << true;
    }
    void secretAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, secret);
        QCOMPARE(imageAddressCarriesSecret(address), secret);
    }

    // The second load, by a fresh loader over the same disk cache, makes no request.
    void secondLoadComesFromTheDiskCache() {
        ImageFixture server;
        server.add("poster.png", ImageFixture::picture(QSize(600, 900), Qt::darkBlue));
        QTemporaryDir dir;
        const QString address = server.url("/img/poster.png");
        {
            // The inner scope ends this loader and its memory cache, so the second one can share
            // nothing with it but the folder.
            NetImageLoader first(dir.path(), 8 * 1024 * 1024);
            const Result a = load(first, address, 150);
            QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
            // 600 x 900 drawn 150 wide gives a height of 900 * 150 / 600 = 225.
            QCOMPARE(a.image.size(), QSize(150, 225));
            QCOMPARE(server.requests("/img/poster.png"), 1);
            // In memory: answered at once, at the same width, without the server.
            QCOMPARE(first.cached(address, 150).size(), QSize(150, 225));
            const Result again = load(first, address, 150);
            QCOMPARE(again.image.size(), QSize(150, 225));
            QCOMPARE(server.requests("/img/poster.png"), 1);
        }
        NetImageLoader second(dir.path(), 8 * 1024 * 1024);
        // Shows that the new loader holds nothing in memory, so the picture below must come from
        // disk.
        QVERIFY(second.cached(address, 300).isNull());
        // Asks for twice the first width. A full 300 x 450 result without a new request means the
        // disk keeps the picture itself and not the copy scaled to 150.
        const Result b = load(second, address, 300);
        QVERIFY2(b.error.isEmpty(), qPrintable(b.error));
        QCOMPARE(b.image.size(), QSize(300, 450));
        QCOMPARE(server.requests("/img/poster.png"), 1);
    }

    // Loads of one address at the same time share one request.
    void concurrentLoadsShareOneRequest() {
        ImageFixture server;
        server.add("logo.png", ImageFixture::picture(QSize(400, 200), Qt::darkGreen));
        QTemporaryDir dir;
        NetImageLoader loader(dir.path(), 8 * 1024 * 1024);
        int answers = 0;
        QSize small;
        QSize own;
        QObject context;
        const QString address = server.url("/img/logo.png");
        // The two loads differ in width, yet one download serves both: each answer is scaled for
        // its own caller, here 400 x 200 to 100 x 50, while width 0 keeps the picture's own size.
        loader.fetch(address, 100, &context, [&](const QImage &image, const QString &) { ++answers, small = image.size(); });
        loader.fetch(address, 0, &context, [&](const QImage &image, const QString &) { ++answers, own = image.size(); });
        // The callbacks write to local variables, so both answers are awaited before the checks.
        QTRY_COMPARE_WITH_TIMEOUT(answers, 2, vexo::test::kHangMs);
        QCOMPARE(small, QSize(100, 50));
        QCOMPARE(own, QSize(400, 200));
        QCOMPARE(server.requests("/img/logo.png"), 1);
    }

    void addressWithSecretSkipsTheDiskCache() {
        ImageFixture server;
        server.add("logo.png", ImageFixture::picture(QSize(64, 64), Qt::darkRed));
        QTemporaryDir dir;
        const QString address = server.url("/img/logo.png?username=alice&password=hunter2secret");
        // Each round uses a fresh loader over the same folder. The count must rise with the round,
        // which shows that the disk did not answer the second one.
        for (int round = 1; round <= 2; ++round) {
            NetImageLoader loader(dir.path(), 8 * 1024 * 1024);
            const Result r = load(loader, address, 32);
            QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
            QCOMPARE(r.image.width(), 32);
            // The server counts by path, without the query.
            QCOMPARE(server.requests("/img/logo.png"), round);
        }
        // Neither the picture's address nor other cache data may hold the password.
        QVERIFY(!cacheBytes(dir.path()).contains("hunter2secret"));
    }

    void hostilePicturesAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        // The first two rows are refused for the size they declare, the third for the length of
        // its body; all three report the same error.
        QTest::newRow("declared 30000 x 30000") << "/img/huge.png" << "too large";
        QTest::newRow("declared 10000 x 10000") << "/img/wide.png" << "too large";
        QTest::newRow("endless body") << "/endless" << "too large";
        QTest::newRow("not a picture") << "/img/text.png" << "unreadable";
        // No picture is registered under this name, so the server has nothing to deliver.
        QTest::newRow("missing") << "/img/none.png" << "load failed";
    }
    void hostilePicturesAreRefused() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        ImageFixture server;
        server.add("huge.png", ImageFixture::pngDeclaring(QSize(30000, 30000)));
        server.add("wide.png", ImageFixture::pngDeclaring(QSize(10000, 10000)));
        server.add("text.png", "this is not a picture at all");
        QTemporaryDir dir;
        NetImageLoader loader(dir.path(), 8 * 1024 * 1024);
        NetImageLimits limits;
        // A cap of 1 MiB lets the endless body reach its limit quickly.
        limits.maxBytes = 1024 * 1024;
        loader.setLimits(limits);
        const Result r = load(loader, server.url(path), 200);
        // Without this check a load that timed out would look like a refusal, as its picture is
        // null too.
        QVERIFY(r.done);
        QVERIFY(r.image.isNull());
        QCOMPARE(r.error, error);
    }

    // A picture address that answers with a body without end, as a hostile host in a
    // provider's list may: the read stops at the picture cap whatever the framing, memory stays
    // near the cap, the event loop keeps turning, and the connection is dropped at once.
    void endlessPicturesStopAtTheCap_data() {
        // The enum travels as a plain int and is cast back in the test, so it needs no
        // registration as a meta type.
        QTest::addColumn<int>("shape");
        QTest::newRow("one 8 GiB chunk") << int(FloodServer::Shape::oneHugeChunk);
        QTest::newRow("many chunks") << int(FloodServer::Shape::manyChunks);
        QTest::newRow("no length") << int(FloodServer::Shape::noLength);
    }
    void endlessPicturesStopAtTheCap() {
        QFETCH(int, shape);
        constexpr qint64 kCap = 4 * 1024 * 1024;
        // Room for what the process needs besides the picture. With the 4 MiB cap, growth must
        // stay under 100 MiB, far below the 8 GiB announced by the first shape.
        constexpr qint64 kSlack = 96 * 1024 * 1024;
        FloodServer flood(FloodServer::Shape(shape), 200, "image/png");
        QTemporaryDir dir;
        NetImageLoader loader(dir.path(), 8 * 1024 * 1024);
        NetImageLimits limits;
        limits.maxBytes = kCap;
        loader.setLimits(limits);
        // The peak is reset before the baseline is read, so that the growth measured later belongs
        // to this load.
        test::resetPeakResident();
        const qint64 before = test::residentBytes();
        test::LoopWatch loop;
        const Result r = load(loader, flood.baseUrl() + "/poster.png", 200);
        // Read right after the load, so the waiting further down doesn't count towards the gap.
        const qint64 gapMs = loop.longestGapMs();
        QVERIFY(r.done);
        QCOMPARE(r.error, QStringLiteral("too large"));
        QVERIFY2(gapMs < 2500, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(gapMs)));
        // Taken before waiting for the hang-up: the difference later tells how much the server
        // could still send after the refusal. Some of that is data already on its way, hence a
        // limit above zero.
        const qint64 sentAtAnswer = flood.bytesSent();
        QVERIFY(test::waitFor([&] { return flood.hangUps() == flood.connections(); }, vexo::test::kHangMs));
        QVERIFY2(flood.bytesSent() - sentAtAnswer < 16 * 1024 * 1024, qPrintable(QString::number(flood.bytesSent() - sentAtAnswer)));
        const qint64 grown = test::peakResidentBytes() - before;
        QVERIFY2(grown < kCap + kSlack, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
    }

    void decodeBounds_data() {
        QTest::addColumn<QSize>("own");
        QTest::addColumn<int>("widthPx");
        QTest::addColumn<QSize>("decoded");
        // 1500 * 333 / 1000 is 499.5 and is rounded up to 500; in the last row 100 * 100 / 300 is
        // 33.3 and becomes 33.
        QTest::newRow("jpeg at width") << QSize(1000, 1500) << 333 << QSize(333, 500);
        QTest::newRow("own size") << QSize(120, 80) << 0 << QSize(120, 80);
        // A width above the picture's own leaves it at its own size; a width of 0 asks for that
        // directly.
        QTest::newRow("never enlarged") << QSize(120, 80) << 480 << QSize(120, 80);
        QTest::newRow("rounded height") << QSize(300, 100) << 100 << QSize(100, 33);
    }
    void decodeBounds() {
        QFETCH(QSize, own);
        QFETCH(int, widthPx);
        QFETCH(QSize, decoded);
        const DecodedImage d = decodeImageBytes(ImageFixture::picture(own, Qt::gray, "JPG"), widthPx);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.image.size(), decoded);
    }

    // The drawn picture asks for decodeWidth × the pixel ratio (2 here), keeps the shown picture
    // while a new address loads and goes back to the placeholder on a failure.
    void pictureDecodesAtDrawnWidth() {
        ImageFixture server;
        server.add("a.png", ImageFixture::picture(QSize(800, 1200), Qt::darkCyan));
        server.add("b.png", ImageFixture::picture(QSize(800, 400), Qt::darkMagenta));
        QTemporaryDir dir;
        NetImageLoader loader(dir.path(), 8 * 1024 * 1024);
        // Set before the item is created, so the first load already goes through this test's
        // loader.
        NetPicture::setLoaderForTests(&loader);
        QQuickWindow window;
        window.resize(300, 400);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vexo\nNetImage { width: 150; height: 225; decodeWidth: 150 }", QUrl());
        // Declared after the loader, the window and the engine, so the item is destroyed before
        // them.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(item, qPrintable(component.errorString()));
        // This places the item in the window, whose pixel ratio applies to it, but does not pass
        // on ownership; that stays with the pointer above.
        item->setParentItem(window.contentItem());
        // The sizes below rest on this ratio: 150 * 2 = 300 pixels wide, so 800 x 1200 becomes 300
        // x 450 and 800 x 400 becomes 300 x 150.
        QCOMPARE(window.effectiveDevicePixelRatio(), 2.0);
        auto *picture = item->findChild<NetPicture *>("netPicture");
        QVERIFY(picture);
        QCOMPARE(picture->status(), NetPicture::Null);

        item->setProperty("source", server.url("/img/a.png"));
        QTRY_COMPARE_WITH_TIMEOUT(picture->status(), NetPicture::Ready, vexo::test::kHangMs);
        QCOMPARE(picture->pictureSize(), QSize(300, 450));
        QVERIFY(item->property("ready").toBool());

        item->setProperty("source", server.url("/img/b.png"));
        // Loading has to be caught before the answer arrives, as only then can the old picture be
        // seen to stay.
        QTRY_COMPARE(picture->status(), NetPicture::Loading);
        QCOMPARE(picture->pictureSize(), QSize(300, 450));  // the previous one stays
        QTRY_COMPARE_WITH_TIMEOUT(picture->status(), NetPicture::Ready, vexo::test::kHangMs);
        QCOMPARE(picture->pictureSize(), QSize(300, 150));

        item->setProperty("source", server.url("/img/none.png"));
        QTRY_COMPARE_WITH_TIMEOUT(picture->status(), NetPicture::Error, vexo::test::kHangMs);
        QVERIFY(!item->property("ready").toBool());
        // The loader is a local variable, so it is taken out again before it goes out of scope.
        NetPicture::setLoaderForTests(nullptr);
    }
};

int main(int argc, char **argv) {
    // Qt reads the scale factor when the application object is made, so it has to be set first.
    // That is why this test has a main of its own and not one of the Qt Test macros.
    qputenv("QT_SCALE_FACTOR", "2");
    QGuiApplication app(argc, argv);
    TestNetImage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_net_image.moc"
