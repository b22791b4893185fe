// Subtitles in the real player window with real libmpv: the automatic online search puts a
// found subtitle on the screen, the subtitle sheet's internet row opens the search sheet and
// loads the pick, a device file comes through the file picker (and its failures give the
// user's texts), and picture subtitle tracks (PGS in MKV, DVB in MPEG-TS) made with ffmpeg are
// drawn by the engine while our overlay stays empty.
#include "../fixtures/provider_fixture.h"
#include "../ui/real_app.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "media_fixture.h"
#include "player/mpv_engine.h"
#include "data/stores/player_shortcuts.h"
#include "ui/player/player_screen_model.h"
#include "ui/shell/page_routes.h"
#include "l10n/ui_language.h"
#include "ui/widgets/feedback.h"
#include "ui/sheets/subtitle_file_picker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <stdexcept>

using namespace vexo;

namespace {

QByteArray readAll(const QString &path)
{
    // A file that can't be opened gives the same empty result as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure, not just a file that can't be opened.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    // False when ffmpeg can't be started, runs for more than a minute, crashes or exits with an
    // error. The -y passed above lets it replace an output file instead of asking.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// ---- a Blu-ray (PGS) subtitle stream of one green box, written segment by segment

void put16(QByteArray &b, int v)
{
    // High byte first, as PGS wants it: 640 is 0x0280 and becomes 02 80.
    b.append(char((v >> 8) & 0xff));
    b.append(char(v & 0xff));
}

// Puts the 13-byte PGS header before the data: "PG", the presentation time, a decoding time of 0
// (four bytes each, high byte first), the type and the data size. The size field has 16 bits, so
// the data may hold at most 65535 bytes.
QByteArray segment(quint32 pts, quint8 type, const QByteArray &data)
{
    QByteArray s("PG");
    for (quint32 v : {pts, quint32(0)})
        for (int shift = 24; shift >= 0; shift -= 8)
            s.append(char((v >> shift) & 0xff));
    s.append(char(type));
    put16(s, int(data.size()));
    return s + data;
}

// A picture of `box` in a `video`-sized frame, shown from `fromMs` to `toMs`, sent again every
// second, so an engine that starts showing the track late meets it within a second.
QByteArray pgsBox(QSize video, QRect box, int fromMs, int toMs)
{
    // Says what is on the screen from this moment. With the object it takes 19 bytes and places
    // the box; without it 11 bytes, with an object count of 0, which clears the picture.
    auto composition = [&](int number, bool withObject) {
        QByteArray pcs;
        put16(pcs, video.width());
        put16(pcs, video.height());
        pcs.append(char(0x10));                      // frame rate
        put16(pcs, number);                          // composition number
        pcs.append(char(withObject ? 0x80 : 0x00));  // epoch start, or a normal update
        pcs.append(char(0));                         // no palette-only update
        pcs.append(char(0));                         // palette 0
        pcs.append(char(withObject ? 1 : 0));
        if (withObject) {
            put16(pcs, 0);         // object 0
            pcs.append(char(0));   // window 0
            pcs.append(char(0));   // not cropped
            put16(pcs, box.x());
            put16(pcs, box.y());
        }
        return pcs;
    };
    // One window, number 0, covering exactly the box. The object placed in the composition refers
    // to this number, so the two must agree.
    QByteArray wds(1, char(1));
    wds.append(char(0));
    put16(wds, box.x());
    put16(wds, box.y());
    put16(wds, box.width());
    put16(wds, box.height());
    // Palette entry 1: opaque green in BT.601 (Y, Cr, Cb, alpha).
    const QByteArray pds = QByteArray::fromHex("0000" "01" "91" "22" "36" "ff");
    // One row as a single run of colour 1: a zero byte, 0xC0 with the top bits of a 14-bit length,
    // the low byte, then the colour. For a width of 300 (0x012C) that is 00 C1 2C 01, followed by
    // 00 00 to end the row. The widest possible run is 16383 pixels.
    QByteArray line;
    line.append(char(0));
    line.append(char(0xC0 | (box.width() >> 8)));
    line.append(char(box.width() & 0xff));
    line.append(char(1));
    line.append(QByteArray(2, char(0)));  // end of line
    const QByteArray rle = line.repeated(box.height());
    QByteArray ods;
    put16(ods, 0);
    ods.append(char(0));     // version
    ods.append(char(0xC0));  // first and last part
    // The length also counts the four bytes of width and height that follow it. For 60 rows of 6
    // bytes it is 364, written in three bytes as 00 01 6C.
    const int length = int(rle.size()) + 4;
    ods.append(char((length >> 16) & 0xff));
    put16(ods, length & 0xffff);
    put16(ods, box.width());
    put16(ods, box.height());
    ods += rle;
    QByteArray out;
    int number = 0;
    for (int at = fromMs; at < toMs; at += 1000) {
        // PGS times run on a 90 kHz clock, so a millisecond is 90 ticks: 100 ms becomes 9000.
        const quint32 show = quint32(at) * 90;
        // Each repeat is a full set (composition, window, palette, object, end) and begins a new
        // epoch, so a decoder that joins here needs nothing from the sets before it.
        out += segment(show, 0x16, composition(number++, true)) + segment(show, 0x17, wds) +
               segment(show, 0x14, pds) + segment(show, 0x15, ods) + segment(show, 0x80, {});
    }
    // The closing set has no object, so the box is taken down at toMs instead of staying up.
    const quint32 hide = quint32(toMs) * 90;
    return out + segment(hide, 0x16, composition(number, false)) + segment(hide, 0x17, wds) + segment(hide, 0x80, {});
}

// Pixels of the window that are the box's green.
int greenPixels(const QImage &shot)
{
    int n = 0;
    // Looks at every second pixel in both directions, so one hit stands for about four pixels: a
    // 300x60 box shown at its own size counts as about 4500. The film's blue fails both the green
    // and the blue limit.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            n += c.green() > 200 && c.red() < 90 && c.blue() < 90;
        }
    return n;
}

// A single cue that lasts five minutes from the very start, so the tests needn't play to a certain
// moment before the text can show.
QByteArray srt(const QByteArray &line) { return "1\r\n00:00:00,000 --> 00:05:00,000\r\n" + line + "\r\n\r\n"; }

}  // namespace

class TestPlayerSubtitlesRealGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_media;
    QTemporaryDir m_cache;
    test::DataDir m_data;
    std::unique_ptr<test::ProviderFixture> m_provider;
    test::SubtitleStandIn m_os;
    std::unique_ptr<SubtitleServices> m_services;
    test::RealApp m_app;
    std::optional<Profile> m_profile;

    PlayerScreenModel *model() const { return m_app.playerModel(); }
    // Looked up anew on each call, since every test opens another player; null while none is open.
    EnginePlayer *engine() const { return model() ? model()->enginePlayer() : nullptr; }
    QString overlayText() const { return m_app.subtitleText(); }
    QStringList m_toasts;  // every message shown, in order
    // Waits up to five seconds for a message with this start and end; an empty end fits any. It
    // searches the whole list, so a message from an earlier step counts too unless m_toasts is
    // cleared first.
    bool toasted(const QString &start, const QString &end = {}) const
    {
        return test::waitFor([&] {
            for (const QString &t : m_toasts)
                if (t.startsWith(start) && t.endsWith(end))
                    return true;
            return false;
        }, 5000);
    }
    void openMovie(const QString &key)
    {
        const ItemPtr film = AppState::instance()->catalog()->item(key);
        QVERIFY(film);
        QVERIFY(m_app.openTitle(film));
        // A position above 0 means that the film is really playing and not merely opened, so
        // callers can use the engine at once.
        QVERIFY(test::waitFor([&] { return model() && model()->started() && engine() && engine()->position() > 0; }, vexo::test::kHangMs));
    }
    void leavePlayer()
    {
        // Does nothing when only the bottom page is left, so it may be called again after a test
        // has already left the player.
        while (m_app.nav()->depth() > 1)
            m_app.nav()->popWith();
        // The engine may go a little later than its page. Waiting for the count to reach 0 keeps
        // one test's engine from running on into the next.
        QVERIFY(test::waitFor([] { return MpvEngine::liveInstances() == 0; }, vexo::test::kHangMs));
    }
    void openSheet()
    {
        QVERIFY(model());
        model()->openSubtitles();
        const bool open = test::waitFor([&] { return m_app.find("subtitleSheet") != nullptr; }, 10000);
        // The picture has to be taken before the check, because a failed QVERIFY returns at once.
        if (!open)
            m_app.shots().grab("sheet-not-open");
        QVERIFY(open);
        QTest::qWait(350);  // the sheet's opening slide
    }
    // The language the user wants first, or an empty string when the list is empty.
    QString wanted() const { return PlayerSubtitleSources::wantedLanguages().value(0); }
    // The stand-in answers a search with one result per file name, in `wanted()`.
    void serve(const QList<QPair<QString, QByteArray>> &files)
    {
        // Follows the three steps of a download: the search returns file ids, the download call
        // turns an id into a link, and the link gives the text. The number i + 1 ties the three
        // together. Names go into the JSON unescaped, so they must not contain quotes or
        // backslashes.
        QByteArray data;
        for (int i = 0; i < files.size(); ++i) {
            const QByteArray id = QByteArray::number(i + 1);
            data += (i ? "," : "") + QByteArray("{\"id\":\"") + id + "\",\"attributes\":{\"language\":\"" +
                    wanted().toUtf8() + "\",\"release\":\"" + files[i].first.toUtf8() +
                    "\",\"download_count\":" + QByteArray::number(100 - i) + ",\"files\":[{\"file_id\":" + id + "}]}}";
            // The handlers run long after serve has returned, so they keep copies of the text and
            // the file list, not references.
            m_os.routes["/files/" + QString::fromLatin1(id) + ".srt"] = [body = files[i].second](HttpExchange *ex) {
                ex->respond(200, body);
            };
        }
        m_os.json("/api/v1/subtitles", 200, "{\"data\":[" + data + "]}");
        m_os.routes["/api/v1/download"] = [this, files](HttpExchange *ex) {
            const QByteArray body = ex->request().body;
            for (int i = 0; i < files.size(); ++i)
                if (body.contains("\"file_id\":" + QByteArray::number(i + 1))) {
                    ex->respond(200, "{\"link\":\"" + m_os.base().toString().toUtf8() + "/files/" + QByteArray::number(i + 1) +
                                         ".srt\",\"file_name\":\"" + files[i].first.toUtf8() + ".srt\"}");
                    return;
                }
            ex->respond(404, "{}");
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression("\\.qml|QML|qrc:"));
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        // The signal is taken only while a message is shown, so a change that hides one adds
        // nothing to the list.
        connect(Feedback::instance(), &Feedback::toastChanged, this, [this] {
            if (Feedback::instance()->toastShown())
                m_toasts << Feedback::instance()->toastText();
        });
        m_services = std::make_unique<SubtitleServices>(SubtitleServices::Setup{
            SecureStore(nullptr), "testkey", OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"},
            QUrl("https://127.0.0.1:1")});
        m_services->setCacheDir(m_cache.path());
        // Only a plain pointer is handed over; m_services stays the owner, so the instance must be
        // cleared before this object goes.
        SubtitleServices::setInstance(m_services.get());

        // A plain blue film, and the same with a green picture subtitle as PGS and as DVB.
        QVERIFY(test::makeMedia(m_media.filePath("film.mp4"), 40, "0x2050d0", "640x360"));
        // The box is laid out for the film's own 640x360 frame: centred across (170 + 300 / 2 =
        // 320) and near the bottom, from row 270 to 330.
        QVERIFY(writeAll(m_media.filePath("box.sup"), pgsBox({640, 360}, {170, 270, 300, 60}, 100, 60000)));
        QVERIFY(ffmpeg({"-i", m_media.filePath("film.mp4"), "-i", m_media.filePath("box.sup"), "-map", "0", "-map", "1",
                        "-c", "copy", "-metadata:s:s:0", "language=eng", m_media.filePath("pgs.mkv")}));
        // Made from the MKV, so the sound and picture are copied as they are and only the subtitle
        // track is encoded anew, with the times it already has.
        QVERIFY(ffmpeg({"-i", m_media.filePath("pgs.mkv"), "-map", "0", "-c:v", "copy", "-c:a", "copy", "-c:s", "dvbsub",
                        m_media.filePath("dvb.ts")}));

        m_provider = std::make_unique<test::ProviderFixture>();
        m_provider->setActionJson("get_live_categories", Json::array({{{"category_id", "1"}, {"category_name", "News"}, {"parent_id", 0}}}));
        m_provider->setActionJson("get_live_streams",
                                  Json::array({{{"num", 1}, {"name", "Live News"}, {"stream_type", "live"}, {"stream_id", 601},
                                                {"stream_icon", ""}, {"epg_channel_id", nullptr}, {"added", "1767225600"},
                                                {"category_id", "1"}, {"tv_archive", 0}}}));
        m_provider->setActionJson("get_vod_categories", Json::array({{{"category_id", "5"}, {"category_name", "Films"}, {"parent_id", 0}}}));
        // The id and the ending given here must match the stream bodies set below: film 501 with
        // "mp4" is served as 501.mp4.
        auto film = [](int id, const char *name, const char *ext) {
            return Json{{"num", id}, {"name", name}, {"stream_type", "movie"}, {"stream_id", id}, {"stream_icon", ""},
                        {"rating", "7"}, {"added", "1767225600"}, {"category_id", "5"}, {"container_extension", ext}};
        };
        // The year in the first title is what the automatic search is later expected to send
        // along.
        m_provider->setActionJson("get_vod_streams", Json::array({film(501, "Matrix Film (1999)", "mp4"),
                                                                  film(502, "Picture Subs", "mkv"),
                                                                  film(503, "Broadcast Subs", "ts")}));
        m_provider->setActionJson("get_series_categories", Json::array());
        m_provider->setActionJson("get_series", Json::array());
        QVERIFY(test::makeMedia(m_media.filePath("live.ts"), 40));
        m_provider->setStreamBodyFor("601.ts", readAll(m_media.filePath("live.ts")));
        m_provider->setStreamBodyFor("501.mp4", readAll(m_media.filePath("film.mp4")));
        m_provider->setStreamBodyFor("502.mkv", readAll(m_media.filePath("pgs.mkv")));
        m_provider->setStreamBodyFor("503.ts", readAll(m_media.filePath("dvb.ts")));

        QString error;
        QVERIFY2(m_app.start(QStringLiteral("player-subtitles"), &error), qPrintable(error));
        m_profile = Profile("subsreal", "Fixture", m_provider->baseUrl(), m_provider->username(), m_provider->password(),
                            ProfileKind::xtream);
        QVERIFY(m_app.openAccount(*m_profile));
        QVERIFY(!wanted().isEmpty());
    }

    void cleanupTestCase()
    {
        // There may be no navigation yet when the start of the app failed, and leavePlayer would
        // use it unchecked.
        if (m_app.nav())
            leavePlayer();
        m_app.removeProfiles();
        // Cleared while m_services still exists, so nobody is left with a pointer to a destroyed
        // object.
        SubtitleServices::setInstance(nullptr);
        SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;
    }

    // A test that failed half-way leaves no player behind for the next.
    void cleanup()
    {
        leavePlayer();
        // A picker set by a test refers to that test's locals and must not be called after it has
        // ended.
        SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }

    void aFoundSubtitleShowsOverTheFilmByItself()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
        // The routes must be ready and the list of seen requests empty before the film opens,
        // because the search starts without any further action here.
        serve({{"Matrix.Film.1999", srt("Found by itself")}});
        m_os.seen.clear();
        openMovie("movie:501");
        QVERIFY(test::waitFor([&] { return overlayText() == QLatin1String("Found by itself"); }, vexo::test::kHangMs));
        QVERIFY2(toasted(tr2("Subtitle found: OpenSubtitles · ", QString::fromUtf8("Altyazı bulundu: OpenSubtitles · "))),
                 qPrintable(m_toasts.join(" | ")));
        // One search for the title, with its year.
        const QList<HttpRequest> searches = m_os.to("/api/v1/subtitles");
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches[0].queryValue("year"), QString("1999"));
        QTest::qWait(200);
        m_app.shots().grab("found-subtitle");
        leavePlayer();
    }

    void theSheetSearchesTheInternetAndLoadsThePick()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
        serve({{"Matrix.Film.1999.Best", srt("First pick")}, {"Matrix.Film.1999.Other", srt("Second pick")}});
        m_os.seen.clear();
        openMovie("movie:501");
        QTest::qWait(1000);
        QVERIFY(m_os.to("/api/v1/subtitles").isEmpty());  // the setting is off: nothing searched by itself
        openSheet();
        QVERIFY(m_app.click("subtitleFromOnline"));
        QVERIFY(test::waitFor([&] { return m_app.find("onlineResult1") != nullptr; }, vexo::test::kHangMs));
        QVERIFY(m_app.settledOn("onlineSubtitlesScreen"));
        // The page in a wide and a narrow window (one-row and two-row form), in the three looks.
        const QSize size = m_app.window()->size();
        for (const QSize s : {QSize(1280, 800), QSize(700, 800)}) {
            m_app.window()->resize(s);
            // Resizing takes effect later, so the layout is read only after the window reports its
            // new width.
            QVERIFY(test::waitFor([&] { return m_app.window()->width() == s.width(); }));
            QTest::qWait(200);
            QQuickItem *form = m_app.find("onlineForm");
            QVERIFY(form);
            QCOMPARE(form->property("oneRow").toBool(), s.width() == 1280);
            m_app.shots().grabAllLooks(QStringLiteral("online-search-%1").arg(s.width()));
            // The pills stand side by side, each inside its own outline.
            QQuickItem *source = m_app.find("onlineSource");
            QQuickItem *langs = m_app.find("onlineLangs");
            QVERIFY(source && langs);
            // Both edges are taken in scene coordinates, because the two pills needn't have the
            // same parent: the right edge of one may not pass the left edge of the other.
            QVERIFY(source->mapToScene(QPointF(source->width(), 0)).x() <= langs->mapToScene(QPointF(0, 0)).x());
            QVERIFY(source->width() >= 60);
        }
        QVERIFY(m_app.click("onlineSource"));
        QVERIFY(test::waitFor([&] { return m_app.find("onlineSource-subsource") && m_app.find("onlineSource-subsource")->isVisible(); }));
        QTest::qWait(250);
        m_app.shots().grab("online-source-menu");
        QVERIFY(m_app.click("onlineSource-all"));  // the source it has: nothing changes
        // A closed menu may have destroyed its entries or only hidden them; both count as closed.
        QVERIFY(test::waitFor([&] {
            QQuickItem *entry = m_app.find("onlineSource-all");
            return !entry || !entry->isVisible();
        }));
        QVERIFY(m_app.find("onlineResult1"));
        m_app.window()->resize(size);
        QVERIFY(test::waitFor([&] { return m_app.window()->size() == size; }));
        QTest::qWait(200);
        // Rows count from 0, so this is the second result. Picking it rather than the first shows
        // that the chosen row is loaded and not simply the top one.
        QVERIFY(m_app.click("onlineResult1"));
        QVERIFY(test::waitFor([&] { return overlayText() == QLatin1String("Second pick"); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { return !m_app.find("onlineSubtitlesScreen"); }, vexo::test::kHangMs));
        // The message ends with the file name from the download answer, which is the release name
        // plus ".srt".
        QVERIFY2(toasted(tr2("Subtitle added: ", QString::fromUtf8("Altyazı eklendi: ")), "Matrix.Film.1999.Other.srt"),
                 qPrintable(m_toasts.join(" | ")));
        leavePlayer();
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }

    // With no key at all the page offers the accounts page, which the Settings reach too.
    void withoutAKeyThePageLeadsToTheAccounts()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
        SubtitleServices none(SubtitleServices::Setup{SecureStore(nullptr), QString(),
                                                      OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"},
                                                      QUrl("https://127.0.0.1:1")});
        // This object lives on the test's stack, so the shared services have to be put back before
        // the test ends, after the player that uses it is gone.
        SubtitleServices::setInstance(&none);
        openMovie("movie:501");
        openSheet();
        QVERIFY(m_app.click("subtitleFromOnline"));
        QVERIFY(m_app.settledOn("onlineSubtitlesScreen"));
        QQuickItem *empty = m_app.find("onlineNoService");
        QVERIFY(empty && test::waitFor([&] { return empty->isVisible(); }));
        m_app.shots().grab("online-no-service");
        // Searched for inside this empty state only, so the same button name elsewhere in the
        // window can't be taken by mistake.
        QQuickItem *setUp = test::RealApp::findIn(empty, "emptyStatePrimary");
        QVERIFY(setUp);
        const QPoint at = setUp->mapToScene(QPointF(setUp->width() / 2, setUp->height() / 2)).toPoint();
        QTest::mouseMove(m_app.window(), at);
        QTest::mouseClick(m_app.window(), Qt::LeftButton, {}, at);
        QVERIFY(m_app.settledOn("subtitleServicesScreen"));
        QVERIFY(m_app.find("osUser") && m_app.find("osPass") && m_app.find("ssKey") && m_app.find("subSvcSave"));
        m_app.shots().grabAllLooks("subtitle-services");
        if (QQuickItem *list = m_app.find("subSvcList")) {
            // Scrolls to the end: a content height of 1000 in a list 700 high gives 300. The lower
            // limit of 0 keeps a list that fits from being pushed out of place.
            list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
            QTest::qWait(200);
            m_app.shots().grab("subtitle-services-end");
        }
        m_app.nav()->maybePop();
        QVERIFY(m_app.settledOn("onlineSubtitlesScreen"));
        leavePlayer();
        SubtitleServices::setInstance(m_services.get());
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }

    void aDeviceFileComesThroughThePicker()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
        openMovie("movie:501");
        std::optional<QString> picked;
        bool fail = false;
        // Both locals are captured by reference, so each case below changes what the next pick
        // gives without installing a new picker. The exception is thrown inside a coroutine and so
        // reaches the code that awaits the task, as a failing file chooser would.
        SubtitleFilePicker::pick = [&]() -> QCoro::Task<std::optional<QString>> {
            if (fail)
                throw std::runtime_error("no file chooser");
            co_return picked;
        };
        struct Case {
            const char *what;
            std::optional<QString> path;
            bool fail;
            QString toast;
        };
        QVERIFY(writeAll(m_media.filePath("Film.en.srt"), srt("From the device")));
        QVERIFY(writeAll(m_media.filePath("notes"), srt("No ending")));
        const QString cantRead = tr2(QStringLiteral("This subtitle file couldn't be read."),
                                     QString::fromUtf8("Bu altyazı dosyası okunamadı."));
        // The good file comes last, because the overlay text is checked once after the loop. An
        // empty toast means that no message may appear at all.
        const QList<Case> cases{{"the picker fails", std::nullopt, true, cantRead},
                                {"a name without an ending", m_media.filePath("notes"), false, cantRead},
                                {"a cancel", std::nullopt, false, QString()},
                                {"a subtitle file", m_media.filePath("Film.en.srt"), false, QString()}};
        for (const Case &c : cases) {
            // Two cases expect the very same text, so without this the first one's message would
            // satisfy the second.
            m_toasts.clear();
            picked = c.path;
            fail = c.fail;
            openSheet();
            QVERIFY2(m_app.click("subtitleFromFile"), c.what);
            QVERIFY2(test::waitFor([&] { return !m_app.find("subtitleSheet"); }, vexo::test::kHangMs), c.what);
            if (c.toast.isEmpty()) {
                // Leaves time for a wrong message to appear before the list is found empty.
                QTest::qWait(300);
                QVERIFY2(m_toasts.isEmpty(), qPrintable(QString(c.what) + ": " + m_toasts.join(" | ")));
            } else {
                QVERIFY2(toasted(c.toast, c.toast), qPrintable(QString(c.what) + ": " + m_toasts.join(" | ")));
            }
        }
        QVERIFY(test::waitFor([&] { return overlayText() == QLatin1String("From the device"); }, vexo::test::kHangMs));
        QTest::qWait(200);
        m_app.shots().grab("device-file");
        leavePlayer();
        SubtitleFilePicker::pick = &SubtitleFilePicker::portalPick;
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }

    // A live channel offers only the stream's own tracks, and never searches by itself.
    void aLiveChannelOffersNoOutsideSubtitles()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
        // A matching result is on offer, so it is the player's own choice, not a lack of answers,
        // that must keep the requests away.
        serve({{"Live.News", srt("Never")}});
        m_os.seen.clear();
        const ItemPtr news = AppState::instance()->catalog()->item(AppState::instance()->catalog()->channels().front()->key);
        PageRoute r{QString::fromLatin1(route::player), news, {news}, std::nullopt, false};
        const std::optional<QmlPage> page = PageRoutes::instance().qmlPage(r);
        QVERIFY(page);
        QVERIFY(m_app.nav()->pushUrl(page->url, page->properties));
        QVERIFY(test::waitFor([&] { return model() && model()->started() && engine() && !engine()->tracks().isEmpty(); }, vexo::test::kHangMs));
        openSheet();
        // The title proves that the sheet's content is there; without it the three missing rows
        // could just mean that nothing had loaded.
        QVERIFY(m_app.find("subtitleSheetTitle"));
        QVERIFY(!m_app.find("subtitleFromOnline"));
        QVERIFY(!m_app.find("subtitleFromFile"));
        QVERIFY(!m_app.find("subtitleFromNetwork"));
        QVERIFY(m_os.seen.isEmpty());
        QVERIFY(m_app.click("sheetClose"));
        leavePlayer();
    }

    // Not a subtitle matter, but the same screen: the box over a drag takes the size setting.
    void theSeekPreviewTakesItsSizeSetting()
    {
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
        const PlayerShortcuts before = AppState::instance()->settings().playerShortcuts();
        PlayerShortcuts::Changes large;
        large.previewSize = SkipPreviewSize::large;
        // Set before the player opens, and the old values are kept so that they can be restored at
        // the end.
        AppState::instance()->settings().setPlayerShortcuts(before.copyWith(large));
        openMovie("movie:501");
        // The drag is left open while the box is looked for and measured, and ended only
        // afterwards, at the same position.
        model()->seeking()->scrubStart(10000);
        QQuickItem *box = nullptr;
        QVERIFY(test::waitFor([&] { return (box = m_app.find("playerSeekPreview")) != nullptr; }, vexo::test::kHangMs));
        // The large size is a 16:9 box: 224 x 9 / 16 = 126.
        QCOMPARE(box->size(), QSizeF(224, 126));
        model()->seeking()->scrubEnd(10000);
        leavePlayer();
        AppState::instance()->settings().setPlayerShortcuts(before);
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }

    void pictureSubtitlesAreDrawnByTheEngine_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("PGS in MKV") << "movie:502";
        QTest::newRow("DVB in MPEG-TS") << "movie:503";
    }
    void pictureSubtitlesAreDrawnByTheEngine()
    {
        QFETCH(QString, key);
        AppState::instance()->settings().setAutoOnlineSubtitles(false);
        openMovie(key);
        // The user picks the picture track and skips back: the engine draws it, our overlay
        // has no text for it. (Packets the demuxer read ahead while the track was off come
        // again only after a seek; on a busy machine the pick is tried again when no picture
        // came.)
        bool drawn = false;
        for (int attempt = 0; attempt < 3 && !drawn; ++attempt) {
            QVERIFY(test::waitFor([&] { return engine() && engine()->position() > 0; }, vexo::test::kHangMs));
            // An answer that never comes counts as a refusal, through value_or(false).
            QVERIFY(test::await(engine()->setEngineProperty("sid", "1")).value_or(false));
            model()->seeking()->seekBy(-5);
            // More than 2000 samples means roughly 8000 green pixels. The box is sent again every
            // second, so six seconds leave room for several repeats after the seek.
            drawn = test::waitFor([&] { return greenPixels(m_app.window()->grabWindow()) > 2000; }, 6000);
        }
        if (!drawn)
            m_app.shots().grab("picture-not-drawn");
        QVERIFY(drawn);
        // The green picture must come from the engine alone; text here would mean that the overlay
        // took the track as well.
        QVERIFY(overlayText().isEmpty());
        m_app.shots().grab(key == "movie:502" ? "pgs-drawn" : "dvb-drawn");
        // Subtitles off: the picture goes.
        QVERIFY(test::await(engine()->setEngineProperty("sid", "no")).value_or(false));
        // A few stray samples are allowed, far below the 2000 that count as drawn. The wait is
        // needed because the old picture may stay until the next frame.
        QVERIFY(test::waitFor([&] { return greenPixels(m_app.window()->grabWindow()) < 50; }, vexo::test::kHangMs));
        leavePlayer();
        AppState::instance()->settings().setAutoOnlineSubtitles(true);
    }
};

QTEST_MAIN(TestPlayerSubtitlesRealGui)
#include "tst_player_subtitles_real_gui.moc"
