// The picture viewer: its zoom arithmetic, bounded decoding, loaders that fail, the position and
// the arrow keys on the real page under the app's style.
#include "fixtures/image_fixture.h"
#include "ui/images/net_image_loader.h"
#include "ui/images/net_picture.h"
#include "ui/ui_shots.h"
#include "ui/viewer/image_viewer_model.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace vexo;

namespace {

QByteArray png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG whose header claims a size far beyond anything decoded; no pixel data follows.
QByteArray hugeHeaderPng() {
    QByteArray bytes = png(QSize(2, 2), Qt::red);
    // Width and height sit right after the signature (8), the chunk length (4) and "IHDR" (4).
    qToBigEndian<quint32>(200000, bytes.data() + 16);
    qToBigEndian<quint32>(200000, bytes.data() + 20);
    return bytes;
}

ViewerImage fromBytes(const QString &title, std::optional<QByteArray> bytes) {
    return ViewerImage{title, std::nullopt, [bytes]() -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; }};
}

std::vector<ViewerImage> five() {
    const QColor colours[] = {Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::darkMagenta};
    std::vector<ViewerImage> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(fromBytes(QString("IMG_%1.png").arg(i + 1), png(QSize(1600, 1000), colours[i])));
    return out;
}

}  // namespace

class TestImageViewer : public QObject {
    Q_OBJECT
    std::unique_ptr<test::UiShots> m_shots;

private Q_SLOTS:
    void initTestCase() { m_shots = std::make_unique<test::UiShots>(QStringLiteral("viewer")); }
    void init() { QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:")); }

    void aDoubleTapZoomsAroundItsPointAndBack() {
        const QPointF centre(640, 400);
        const QMatrix4x4 in = doubleTapZoom(QMatrix4x4(), centre);
        QCOMPARE(largestScale(in), 2.5);
        QCOMPARE(in.map(centre), centre);
        QCOMPARE(in.map(QPointF(740, 400)), QPointF(890, 400));
        QVERIFY(doubleTapZoom(in, centre).isIdentity());
        // Without a tap position: the top-left corner stays.
        QCOMPARE(doubleTapZoom(QMatrix4x4(), std::nullopt).map(QPointF(0, 0)), QPointF(0, 0));
    }

    void zoomedOnlyAboveTheLimit_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("zoomed");
        QTest::newRow("whole") << 1.0 << false;
        QTest::newRow("1.005 is not zoomed") << 1.005 << false;
        QTest::newRow("1.02") << 1.02 << true;
        QTest::newRow("six") << 6.0 << true;
    }
    void zoomedOnlyAboveTheLimit() {
        QFETCH(double, scale);
        QFETCH(bool, zoomed);
        ImageViewerModel m;
        m.setImages(five(), 0);
        m.pageScaled(scale);
        QCOMPARE(m.zoomed(), zoomed);
        // Another page is never zoomed.
        m.next();
        QVERIFY(!m.zoomed());
    }

    void pinchAndWheelStayBetweenOneAndSix() {
        ImageViewerModel m;
        QMatrix4x4 z;
        for (int i = 0; i < 20; ++i)
            z = m.zoomMatrix(z, 1.5, QPointF(100, 100));
        QVERIFY(qAbs(largestScale(z) - 6.0) < 1e-4);
        QCOMPARE(z.map(QPointF(100, 100)), QPointF(100, 100));
        for (int i = 0; i < 20; ++i)
            z = m.zoomMatrix(z, 0.5, QPointF(100, 100));
        QVERIFY(z.isIdentity());
    }

    void decodingIsBounded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("fit");
        QTest::addColumn<QSize>("decoded");  // empty: refused
        QTest::newRow("scaled to the screen") << png(QSize(4000, 3000), Qt::blue) << QSize(800, 800) << QSize(800, 600);
        QTest::newRow("small stays") << png(QSize(300, 200), Qt::blue) << QSize(800, 800) << QSize(300, 200);
        QTest::newRow("tall, fitted by its height") << png(QSize(1000, 4000), Qt::blue) << QSize(800, 800) << QSize(200, 800);
        QTest::newRow("huge header refused") << hugeHeaderPng() << QSize(800, 800) << QSize();
        // Fits the screen once scaled, but more pixels than the cards' decoder ever takes on.
        QTest::newRow("too many pixels declared") << test::ImageFixture::pngDeclaring(QSize(16000, 16000))
                                                  << QSize(800, 800) << QSize();
        QTest::newRow("not a picture") << QByteArray("<html>nope</html>") << QSize(800, 800) << QSize();
    }
    void decodingIsBounded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, fit);
        QFETCH(QSize, decoded);
        const QImage image = decodeViewerImage(bytes, fit);
        QCOMPARE(image.isNull() ? QSize() : image.size(), decoded);
    }

    void addressesWithCredentialsAreNotCached_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("cacheable");
        QTest::newRow("plain") << "http://nas.local/photos/a.jpg" << true;
        QTest::newRow("user info") << "http://me:secret@nas.local/photos/a.jpg" << false;
        QTest::newRow("token") << "https://cloud.example/a.jpg?token=9f8e7d6c5b4a39281706" << false;
    }
    void addressesWithCredentialsAreNotCached() {
        QFETCH(QString, url);
        QFETCH(bool, cacheable);
        ImageViewerModel m;
        m.setImages({ViewerImage{"a.jpg", url, {}}}, 0);
        QCOMPARE(m.data(m.index(0), ImageViewerModel::CacheRole).toBool(), cacheable);
    }

    void aLoaderWithoutBytesIsBroken() {
        ImageViewerModel m;
        m.setImages({fromBytes("gone.png", std::nullopt), fromBytes("ok.png", png(QSize(10, 10), Qt::red))}, 0);
        QVERIFY(test::await(m.loadNow(0)));
        QVERIFY(test::await(m.loadNow(1)));
        QVERIFY(m.data(m.index(0), ImageViewerModel::BrokenRole).toBool());
        QVERIFY(!m.data(m.index(0), ImageViewerModel::LoadingRole).toBool());
        QVERIFY(!m.data(m.index(1), ImageViewerModel::BrokenRole).toBool());
        const QString source = m.data(m.index(1), ImageViewerModel::SourceRole).toString();
        QVERIFY(source.startsWith("image://viewer/"));
        QCOMPARE(ImageViewerModel::picture(source.mid(15), QSize(100, 100)).size(), QSize(10, 10));
    }

    void theScreenShowsThePositionAndFollowsTheArrows() {
        QQuickItem *page = m_shots->load("ui/viewer/ImageViewerScreen.qml", QSize(1280, 800));
        QVERIFY(page);
        auto *model = page->property("viewerModel").value<ImageViewerModel *>();
        QVERIFY(model);
        auto images = five();
        images[3] = fromBytes("broken.png", std::nullopt);
        model->setImages(std::move(images), 2);
        auto *index = page->findChild<QQuickItem *>("imageIndex");
        QVERIFY(index);
        QCOMPARE(index->property("text").toString(), QString("3 / 5"));
        QCOMPARE(page->findChild<QQuickItem *>("imageTitle")->property("text").toString(), QString("IMG_3.png"));
        m_shots->window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_shots->window()));
        page->forceActiveFocus();
        test::settle(300);
        m_shots->grab("viewer-3-of-5");
        QTest::keyClick(m_shots->window(), Qt::Key_Right);
        QCOMPARE(index->property("text").toString(), QString("4 / 5"));
        test::settle(400);
        m_shots->grab("viewer-4-of-5-broken");
        QTest::keyClick(m_shots->window(), Qt::Key_Right);
        QTest::keyClick(m_shots->window(), Qt::Key_Right);  // nothing beyond the last
        QCOMPARE(model->current(), 4);
        // A tap hides the bar; a tap where the back button was shows it again.
        model->toggleBars();
        QVERIFY(!model->bars());
    }

    // Pictures at a web address go through the cards' loader: decoded at the page's width, the
    // broken view for a missing or oversized one, and no disk copy of an address with a secret.
    void picturesFromAnAddressAreBoundedAndSecretOnesStayOffDisk() {
        test::ImageFixture server;
        server.add("wide.png", test::ImageFixture::picture(QSize(3200, 1600), QColor("#1d4e89")));
        server.add("huge.png", test::ImageFixture::pngDeclaring(QSize(60000, 60000)));
        QTemporaryDir cache;
        NetImageLoader loader(cache.path(), 16 * 1024 * 1024);
        NetPicture::setLoaderForTests(&loader);
        QString withToken = server.url("/img/wide.png");
        withToken += "?token=9f8e7d6c5b4a39281706";
        QQuickItem *page = m_shots->load("ui/viewer/ImageViewerScreen.qml", QSize(1280, 800));
        QVERIFY(page);
        auto *model = page->property("viewerModel").value<ImageViewerModel *>();
        model->setImages({ViewerImage{"wide.png", server.url("/img/wide.png"), {}},
                          ViewerImage{"huge.png", server.url("/img/huge.png"), {}},
                          ViewerImage{"gone.png", server.url("/img/gone.png"), {}},
                          ViewerImage{"secret.png", withToken, {}}}, 0);
        auto pageItem = [&](int row) -> QQuickItem * {
            auto *pager = page->findChild<QQuickItem *>("imagePages");
            QQuickItem *current = pager ? pager->property("currentItem").value<QQuickItem *>() : nullptr;
            return current && model->current() == row ? current : nullptr;
        };
        auto shows = [&](const char *name) {
            QQuickItem *item = pageItem(model->current());
            QQuickItem *child = item ? item->findChild<QQuickItem *>(name) : nullptr;
            return child && child->isVisible();
        };
        QVERIFY(test::waitFor([&] { return shows("imageNetPicture") && pageItem(0)->findChild<QQuickItem *>("imageNetPicture")
                                                                              ->property("status").toInt() == NetPicture::Ready; }, vexo::test::kHangMs));
        const QSize decoded = pageItem(0)->findChild<QQuickItem *>("imageNetPicture")->property("pictureSize").toSize();
        QVERIFY2(decoded.width() <= qRound(1280 * m_shots->window()->devicePixelRatio()), qPrintable(QString::number(decoded.width())));
        QVERIFY(!shows("imageBroken"));
        test::settle(200);
        m_shots->grab("viewer-from-address");
        for (int row : {1, 2}) {
            model->setCurrent(row);
            QVERIFY2(test::waitFor([&] { return shows("imageBroken"); }, vexo::test::kHangMs), qPrintable(QString::number(row)));
        }
        m_shots->grab("viewer-from-address-broken");
        model->setCurrent(3);
        QVERIFY(test::waitFor([&] { return pageItem(3) && pageItem(3)->findChild<QQuickItem *>("imageNetPicture")
                                                              ->property("status").toInt() == NetPicture::Ready; }, vexo::test::kHangMs));
        test::settle(200);
        // The plain address was cached on disk; the one with a token was not.
        QByteArray all;
        for (QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        QVERIFY(all.contains("/img/wide.png"));
        QVERIFY(!all.contains("9f8e7d6c5b4a39281706"));
        NetPicture::setLoaderForTests(nullptr);
    }

    void aSinglePictureIsOneOfOne() {
        ImageViewerModel m;
        m.setImages({fromBytes("only.png", png(QSize(10, 10), Qt::red))}, 0);
        QCOMPARE(m.position(), QString("1 / 1"));
        QVERIFY(!m.next());
        QVERIFY(!m.previous());
        QCOMPARE(m.current(), 0);
    }
};

QTEST_MAIN(TestImageViewer)
#include "tst_image_viewer_gui.moc"
