// The network player's subtitles by themselves over a fake engine on the manual clock: the
// files beside the video on a real lighttpd WebDAV server (the wanted language shown, the
// others as tracks, an oversized one skipped, all back after a reopen), and the online search
// against the loopback stand-in (when it runs, when it downloads nothing, what wins over it).
#include "../../player/player_test_util.h"
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/media/auth_proxy.h"
#include "features/media/media_source_service.h"
#include "features/subtitles/opensubtitles_provider.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "player/fake_engine.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/server_harness.h"
#include "support/test_support.h"
#include "ui/media/picker_test_files.h"
#include "ui/netplayer/network_player_subtitles.h"
#include "ui/widgets/feedback.h"

#include <QProcess>
#include <QtTest>

using namespace vexo;
using test::pump;

namespace {

// The smallest subtitle file the tests need: a single cue running from 0 to 5 seconds. The text
// goes in as given, so tests can look for it again in the loaded bytes.
QByteArray srt(const QByteArray &line) { return "1\n00:00:00,000 --> 00:00:05,000\n" + line + "\n\n"; }

// Builds one entry of the fake engine's track list. Ids count per type, so audio 1 and subtitle 1
// can stand side by side, and an empty language leaves the key out instead of storing an empty
// string.
QVariantMap track(const QString &type, int id, const QString &lang)
{
    QVariantMap m{{"type", type}, {"id", QString::number(id)}, {"codec", type == "sub" ? "subrip" : "aac"}};
    if (!lang.isEmpty())
        m["lang"] = lang;
    return m;
}

// The names of the subtitle files handed to the engine, in order.
QStringList added(const FakeEngine &e)
{
    QStringList out;
    // The name is counted from the end because the subtitle text contains spaces itself, as in
    // "00:00:00,000 --> 00:00:05,000". This works only while file names have no spaces and a
    // language follows the name: for "... select Show.S01E02.tr.srt tr" the second word from the
    // end is the file name.
    for (const QString &c : e.commands)
        if (c.startsWith("sub-add")) {
            // sub-add memory://<text> select <name> <language>
            const QStringList parts = c.split(' ');
            out << parts.value(parts.size() - 2);
        }
    return out;
}

// Stands in for the player window around one NetworkPlayerSubtitles. The hooks capture this
// object's address, so it must stay where it was built and not be copied or moved. Tests change
// the fields directly, and the next hook call sees the new value.
struct Player {
    ManualClock *clock;
    FakeEngine engine{EngineConfig{}};
    std::unique_ptr<FakeEngine> second;
    SubtitleSession session;
    QString title;
    // No test server answers at this address, so a query built from it carries no file hash. Tests
    // that need a hash or a caption set their own address first.
    QString url = "http://127.0.0.1:1/Show.S01E02.mkv";
    bool shown = true;
    bool useSecond = false;
    int changes = 0;
    // Declared last so that it is destroyed first, while the session, the engines and the fields
    // its hooks read still exist.
    std::unique_ptr<NetworkPlayerSubtitles> subs;

    Player(QString name, std::optional<SubtitleFolder> folder) : title(std::move(name))
    {
        NetworkPlayerSubtitles::Hooks h;
        h.shown = [this] { return shown; };
        h.title = [this] { return title; };
        h.url = [this] { return url; };
        // Read on each call, so setting useSecond swaps the engine under a living
        // NetworkPlayerSubtitles, as a reopen does. The second engine has to be created before the
        // flag is set, otherwise the hook returns null.
        h.player = [this] { return QPointer<EnginePlayer>(useSecond ? second.get() : &engine); };
        h.encoding = [] { return QStringLiteral("utf-8"); };
        h.changed = [this] { ++changes; };
        h.folder = std::move(folder);
        subs = std::make_unique<NetworkPlayerSubtitles>(&session, std::move(h));
    }
    FakeEngine &active() { return useSecond ? *second : engine; }
};

}  // namespace

// The settings, the toasts and the subtitle services are process-wide, so the tests share them.
// initTestCase sets them up once, and init puts back the parts a test may change before every test
// and every data row.
class TestNetworkPlayerSubtitles : public QObject {
    Q_OBJECT
    test::DataDir m_data;
    std::unique_ptr<test::SecureStoreSession> m_secure;
    test::SubtitleStandIn m_os;
    std::unique_ptr<SubtitleServices> m_services;
    // Every toast text seen since init, because Feedback gives only the current one and a later
    // toast would hide an earlier one from the checks.
    QStringList m_toasts;

    SettingsStore &settings() { return AppState::instance()->settings(); }
    // Replaces all language preferences, not just the subtitles: the wanted audio falls back to
    // its default. A test that needs both has to write its own LangPrefs.
    void wantSubtitles(const QStringList &codes)
    {
        LangPrefs prefs;
        prefs.subsRequired = codes;
        settings().setLangPrefsJson(prefs.toJson());
    }
    // A folder "Show" with these files on a real server of that kind, as the folder browser
    // hands it over.
    struct Served {
        // The result owns the server, so the caller must keep it for as long as the folder is in
        // use. On failure the folder stays empty and the error says why.
        std::unique_ptr<test::ServerProcess> server;
        std::optional<SubtitleFolder> folder;
        QString error;
    };
    // Starts a server, puts the files under "Show", then finds that folder by browsing through the
    // real MediaSourceService, so ids and entries are the ones the app would get. Meant for
    // WebDAV, Samba and FTP only: any other kind would get a WebDAV server under the wrong
    // connection type.
    Served folderOn(MediaSourceType kind, const QList<QPair<QString, QByteArray>> &files)
    {
        Served out;
        MediaConnection::Fields f;
        std::optional<QString> password;
        if (kind == MediaSourceType::smb) {
            auto smb = std::make_unique<test::SambaServer>();
            // The credentials are read from the concrete server class before the pointer moves
            // into the base-class one, after which the local pointer is null. WebDAV sets none, so
            // its password stays empty.
            password = smb->options().password;
            f.username = smb->options().user;
            f.share = QStringLiteral("media");
            out.server = std::move(smb);
        } else if (kind == MediaSourceType::ftp) {
            auto ftp = std::make_unique<test::FtpServer>();
            password = ftp->options().password;
            f.username = ftp->options().user;
            out.server = std::move(ftp);
        } else {
            out.server = std::make_unique<test::WebdavServer>();
        }
        if (!out.server->start()) {
            out.error = out.server->error();
            return out;
        }
        QList<QPair<QString, QByteArray>> tree;
        // One level below the root, so "Show.S01E02.mkv" ends up as "Show/Show.S01E02.mkv". The
        // hash test opens the file on disk by that same path.
        for (const auto &[name, bytes] : files)
            tree.append({"Show/" + name, bytes});
        if (!test::writeTree(out.server->root(), tree)) {
            out.error = "the files could not be written";
            return out;
        }
        f.id = MediaConnection::newId();
        f.name = "Attic";
        f.type = kind;
        f.host = out.server->host();
        f.port = out.server->port();
        SubtitleFolder folder;
        folder.connection = MediaConnection(std::move(f));
        folder.password = password;
        MediaSourceService *service = MediaSourceService::instance();
        // No folder id means the root of the connection. A failed listing becomes an empty list
        // here, so the loop finds nothing and the error at the end is reported.
        const auto root = test::await(service->browse(folder.connection, std::nullopt, password), 20000);
        for (const MediaEntry &e : root.value_or(QList<MediaEntry>()))
            if (e.isDir && e.name == "Show") {
                folder.folderId = e.id;
                folder.folderTitle = e.name;
                folder.path = {"Show"};
                const auto listed = test::await(service->browse(folder.connection, e.id, password), 20000);
                if (!listed)
                    break;
                // The listing is taken once and shared as constant data, so copies of the folder
                // refer to the same list. Files added on the server later would not show up in it.
                folder.entries = std::make_shared<const QList<MediaEntry>>(*listed);
                out.folder = folder;
                return out;
            }
        out.error = "the folder could not be listed";
        return out;
    }
    void serveOnline(const QString &lang)
    {
        m_os.json("/api/v1/subtitles", 200,
                  "{\"data\":[{\"id\":\"1\",\"attributes\":{\"language\":\"" + lang.toUtf8() +
                      "\",\"release\":\"Show.S01E02.WEB\",\"download_count\":50,\"files\":[{\"file_id\":1}]}}]}");
        m_os.routes["/api/v1/download"] = [this](HttpExchange *ex) {
            ex->respond(200, "{\"link\":\"" + m_os.base().toString().toUtf8() + "/f/1.srt\",\"file_name\":\"Show.S01E02.online.srt\"}");
        };
        m_os.routes["/f/1.srt"] = [](HttpExchange *ex) { ex->respond(200, srt("Online")); };
    }
    // Compares whole texts, not parts: the toast has to match to the last character.
    bool toasted(const QString &text) const { return m_toasts.contains(text); }

private Q_SLOTS:
    void initTestCase()
    {
        // The toast checks compare English wording, so the language must not depend on the machine
        // running the tests.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("netsubs"));
        QVERIFY(test::await(AppState::instance()->init()));
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        Feedback::instance()->attachToastHost();
        m_services = std::make_unique<SubtitleServices>(SubtitleServices::Setup{
            SecureStore(nullptr), "testkey", OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"}, QUrl("https://127.0.0.1:1")});
        SubtitleServices::setInstance(m_services.get());
        connect(Feedback::instance(), &Feedback::toastChanged, this, [this] {
            // The signal also comes when a toast goes away, and only a shown one is recorded. The
            // same text may be listed twice, which does not matter to a check that only asks
            // whether it is there.
            if (Feedback::instance()->toastShown())
                m_toasts << Feedback::instance()->toastText();
        });
    }
    // The global pointer is cleared while the services still exist. They are destroyed with the
    // test object, and the pointer would otherwise be left dangling.
    void cleanupTestCase() { SubtitleServices::setInstance(nullptr); }

    // Qt Test runs this before each test function and each data row. With the routes gone, nothing
    // is served online until a test asks for it, and with the request list emptied, an empty list
    // at the end proves that this test sent nothing.
    void init()
    {
        m_toasts.clear();
        m_os.routes.clear();
        m_os.seen.clear();
        settings().setAutoOnlineSubtitles(true);
        wantSubtitles({"tr"});
    }

    // WebDAV and Samba read the candidates at once, FTP one by one: the same outcome in order.
    void folderFilesAreShownAddedAndRestored_data()
    {
        QTest::addColumn<MediaSourceType>("kind");
        QTest::newRow("WebDAV") << MediaSourceType::webdav;
        QTest::newRow("Samba") << MediaSourceType::smb;
        QTest::newRow("FTP") << MediaSourceType::ftp;
    }
    void folderFilesAreShownAddedAndRestored()
    {
        QFETCH(MediaSourceType, kind);
        // One byte more than 8 MiB (8 * 1024 * 1024 = 8388608). Its name fits the video below, so
        // its absence from the added files shows that the size was refused.
        const QByteArray big(8388609, 'x');
        // The last file has the wanted language but belongs to another episode, so language alone
        // must not be enough to pick it.
        const Served served = folderOn(kind, {{"Show.S01E02.mkv", "video"},
                                              {"Show.S01E02.en.srt", srt("Hello")},
                                              {"Show.S01E02.tr.srt", srt("Merhaba")},
                                              {"Show.S01E02.srt", big},
                                              {"Other.S01E05.tr.srt", srt("Wrong")}});
        QVERIFY2(served.folder, qPrintable(served.error));
        ManualClockScope scope;
        Player p("Show.S01E02.mkv", served.folder);
        // Tracks and duration are known before the start, so nothing has to wait for the manual
        // clock, which does not move in this part.
        p.engine.setTracks({track("audio", 1, "eng")});
        p.engine.setDuration(600000);
        auto run = test::start(p.subs->autoSubtitle());
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
        QVERIFY(!run->error);
        QVERIFY(p.session.external());
        QCOMPARE(p.session.external()->name, QString("Show.S01E02.tr.srt"));
        // The English file is a track first, then the Turkish one is shown; the big one is skipped.
        QCOMPARE(added(p.engine), (QStringList{"Show.S01E02.en.srt", "Show.S01E02.tr.srt"}));
        // Two files went to the engine but only one counts as an extra: the Turkish one is the
        // session's external subtitle.
        QCOMPARE(p.subs->extras().size(), 1);
        QVERIFY2(toasted("Subtitle found: Show.S01E02.tr.srt"), qPrintable(m_toasts.join(" | ")));
        QVERIFY(p.changes >= 1);
        // Found in the folder: nothing is searched online.
        QVERIFY(m_os.seen.isEmpty());

        // Try again: a new player, the same subtitle and the same extra track.
        p.second = std::make_unique<FakeEngine>(EngineConfig{});
        // From here on the hook hands out the new engine, which has neither duration nor tracks
        // yet.
        p.useSecond = true;
        auto again = test::start(p.subs->restore());
        pump(scope.clock, 50);
        QVERIFY(!again->done);  // waits for the reopened file's duration
        p.second->setDuration(600000);
        QVERIFY(test::waitFor([&] { test::spin(); return again->done; }, vexo::test::kHangMs));
        // The second engine has its own command list, so this shows what the restore alone sent:
        // the extra track first, then the shown subtitle, as the first time.
        QCOMPARE(added(*p.second), (QStringList{"Show.S01E02.en.srt", "Show.S01E02.tr.srt"}));
    }

    // Over the relay address of a Samba file the hash is read through the relay's HEAD and
    // ranges; the query is built once per address.
    void theQueryHashesThroughTheRelayOncePerAddress()
    {
        // Larger than the two 64 KiB blocks (131072 bytes together) that the OpenSubtitles hash
        // takes from the start and the end, so the blocks do not overlap. The bytes vary in a
        // pattern that repeats every 256: byte 1 is 31, byte 9 is 279 & 0xff = 23.
        QByteArray video(300000, '\0');
        for (int i = 0; i < video.size(); ++i)
            video[i] = char((i * 31) & 0xff);
        const Served served = folderOn(MediaSourceType::smb, {{"Show.S01E02.mkv", video}});
        QVERIFY2(served.folder, qPrintable(served.error));
        // The reference value, computed from the file on disk without the relay. The star unwraps
        // the result of the wait, and the optional inside it says whether there is a hash at all.
        const std::optional<QString> local = *test::await(openSubtitlesHashOf(served.server->root() + "/Show/Show.S01E02.mkv"));
        QVERIFY(local);
        const std::optional<MediaEntry> entry = SubtitleFolder::videoIn(*served.folder->entries, "Show.S01E02.mkv");
        QVERIFY(entry);
        const auto playback = test::await(MediaSourceService::instance()->playbackFor(served.folder->connection, *entry,
                                                                                       served.folder->password));
        QVERIFY(playback && playback->url);
        Player p("Show.S01E02.mkv", served.folder);
        p.url = *playback->url;
        const std::optional<SubtitleQuery> query = test::await(p.subs->subtitleQuery(), vexo::test::kHangMs);
        QVERIFY(query);
        QCOMPARE(query->fileHash, local);
        QCOMPARE(query->season, std::optional<int>(1));
        QCOMPARE(query->episode, std::optional<int>(2));
        QCOMPARE(query->languages.value(0), QString("tr"));
        // Equal queries alone would not prove that the first was kept, since a rebuilt one would
        // be equal too. The relay's request count staying the same does.
        const int asked = AuthProxy::instance()->requestsForTest();
        const std::optional<SubtitleQuery> again = test::await(p.subs->subtitleQuery(), vexo::test::kHangMs);
        QVERIFY(again);
        QCOMPARE(*again, *query);
        QCOMPARE(AuthProxy::instance()->requestsForTest(), asked);
        // Another address is hashed anew: this one does not answer, so no hash.
        p.url = "http://127.0.0.1:1/Show.S01E02.mkv";
        const std::optional<SubtitleQuery> other = test::await(p.subs->subtitleQuery(), vexo::test::kHangMs);
        QVERIFY(other);
        QCOMPARE(other->fileHash, std::optional<QString>());
        // A server that answers each read just within its own limit: the query comes without
        // a hash after 12 s all told.
        QList<QPointer<HttpExchange>> held;
        // HEAD is answered at once, so the size is known, while each read is held until the test
        // answers it. QPointer notices when an exchange is gone before that.
        m_os.routes["/slow.mkv"] = [&](HttpExchange *ex) {
            if (ex->isHead())
                ex->respondBytes(video, "video/x-matroska");
            else
                held << ex;
        };
        ManualClockScope scope;
        p.url = m_os.base().toString() + "/slow.mkv";
        auto slow = test::start(p.subs->subtitleQuery());
        QVERIFY(test::waitFor([&] { test::spin(); return !held.isEmpty(); }, vexo::test::kHangMs));
        // The first read is answered after 6 s and the second never. 6000 + 5800 = 11800 ms is
        // still below the 12 s limit, so the query is pending; another 300 ms makes 12100 and it
        // has to finish without the hash.
        pump(scope.clock, 6000, 100);
        QVERIFY(held.first());
        held.first()->respondBytes(video, "video/x-matroska");
        QVERIFY(test::waitFor([&] { test::spin(); return held.size() == 2; }, vexo::test::kHangMs));
        pump(scope.clock, 5800, 100);
        QVERIFY(!slow->done);
        pump(scope.clock, 300, 100);
        QVERIFY(test::waitFor([&] { test::spin(); return slow->done; }, vexo::test::kHangMs));
        QVERIFY(slow->value && !slow->value->fileHash);
    }

    // A MiniDLNA server (in a namespace pair) with a caption beside the video and no subtitle
    // files in the folder: the caption is used.
    void aDlnaCaptionWhenTheFolderHasNoFiles()
    {
        QString why;
        // Where the machine does not allow network namespaces the test is skipped with the reason,
        // not failed.
        auto pair = test::NetnsPair::create(&why);
        if (!pair)
            QSKIP(qPrintable(why));
        test::DlnaServer dlna({.friendlyName = "Shelf", .notifyInterval = 900, .place = {.ns = &pair->b(), .address = pair->addressB()}});
        // A real one-second video, because the server's listing has to recognise it as one. It
        // shares the base name with Film.srt, and both are in place before the server starts.
        QVERIFY(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1",
                                             "-c:v", "mpeg4", dlna.root() + "/Film.mkv"}) == 0);
        QVERIFY(test::writeTree(dlna.root(), {{"Film.srt", srt("From the caption")}}));
        QVERIFY2(dlna.start(), qPrintable(dlna.error()));
        // The server lives in the other namespace of the pair, so everything from here to the end
        // of the test runs on the client side.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        MediaSourceService &svc = *MediaSourceService::instance();
        MediaConnection::Fields f = test::savedServer(MediaSourceType::dlna, "Shelf", pair->addressB(), dlna.port()).fields();
        f.descUrl = dlna.descriptionUrl();
        SubtitleFolder folder;
        folder.connection = MediaConnection(f);
        QString video;
        QString url;
        // Walks the server's folders breadth first from the root, at most 30 listings per attempt,
        // so the test need not know how the server arranges them. If a listing fails or the film
        // is not there yet, the attempt returns false and the next one starts again from the root.
        QVERIFY(test::waitFor([&] {
            QList<std::optional<QString>> queue{std::nullopt};
            for (int asked = 0; asked < 30 && !queue.isEmpty(); ++asked) {
                const std::optional<QString> id = queue.takeFirst();
                const std::optional<QList<MediaEntry>> listed = test::await(svc.browse(folder.connection, id), 20000);
                if (!listed)
                    return false;
                for (const MediaEntry &e : *listed) {
                    if (e.isDir)
                        queue.append(e.id);
                    else if (e.name.startsWith("Film") && e.isVideo()) {
                        // The title and address are taken from the server's entry, since the name
                        // it announces need not be the file name. The folder is whichever one the
                        // film was found in.
                        video = e.name;
                        url = e.url.value_or(QString());
                        folder.folderId = id;
                        folder.entries = std::make_shared<const QList<MediaEntry>>(*listed);
                        return true;
                    }
                }
            }
            return false;
        }, vexo::test::kHangMs));
        ManualClockScope scope;
        Player p(video, folder);
        p.url = url;
        p.engine.setDuration(1000);
        p.engine.setTracks({track("audio", 1, "eng")});
        auto run = test::start(p.subs->autoSubtitle());
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
        QVERIFY(p.session.external());
        // Checked by content, because the name of a caption is not fixed by this test. The toast
        // check takes the name from the session for the same reason.
        QVERIFY2(p.session.external()->bytes.contains("From the caption"), p.session.external()->bytes.constData());
        QVERIFY(toasted("Subtitle found: " + p.session.external()->name));
        QVERIFY(m_os.seen.isEmpty());  // found on the server: nothing asked online
    }

    void aPreferenceChoosesTheStreamsTracks()
    {
        wantSubtitles({"tr"});
        LangPrefs prefs;
        prefs.audioWanted = {"en"};
        prefs.subsRequired = {"tr"};
        settings().setLangPrefsJson(prefs.toJson());
        // With no folder and no online search, only the stream's own tracks are left to choose
        // from.
        settings().setAutoOnlineSubtitles(false);
        ManualClockScope scope;
        Player p("Film.mkv", std::nullopt);
        p.engine.setDuration(100000);
        auto run = test::start(p.subs->autoSubtitle());
        pump(scope.clock, 100);
        QVERIFY(!run->done);  // no real audio track yet: waits at most 5 s
        p.engine.setTracks({track("audio", 1, "tur"), track("audio", 2, "eng"), track("sub", 1, "tur")});
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
        // The English track is chosen although the Turkish one comes first. Tracks carry
        // three-letter codes and the preferences two-letter ones, so "eng" has to match "en" and
        // "tur" has to match "tr".
        QVERIFY(p.engine.propertySets.contains({"aid", "2"}));
        QVERIFY(p.engine.propertySets.contains({"sid", "1"}));
    }

    void onlineWhenTheFolderHasNothing_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("English audio") << "eng" << true;
        // Turkish is the wanted subtitle language, so a film already spoken in it needs no search.
        QTest::newRow("Turkish audio is understood") << "tur" << false;
    }
    void onlineWhenTheFolderHasNothing()
    {
        QFETCH(QString, audio);
        QFETCH(bool, downloads);
        serveOnline("tr");
        ManualClockScope scope;
        Player p("Film.2001.mkv", std::nullopt);
        p.engine.setDuration(100000);
        auto run = test::start(p.subs->autoSubtitle());
        // The search waits for the stream's tracks (at most 15 s).
        pump(scope.clock, 200);
        test::settle(200);
        QVERIFY(m_os.to("/api/v1/subtitles").isEmpty());
        p.engine.setTracks({track("audio", 1, audio)});
        if (downloads) {
            QVERIFY(test::waitFor([&] { test::spin(); return p.session.external().has_value(); }, vexo::test::kHangMs));
            // The name comes from the download answer, not from the release in the search result.
            // The year in the query below is taken from the title "Film.2001.mkv".
            QCOMPARE(p.session.external()->name, QString("Show.S01E02.online.srt"));
            QCOMPARE(m_os.to("/api/v1/subtitles").value(0).queryValue("year"), QString("2001"));
            QVERIFY(test::waitFor([&] { return toasted("Subtitle found: OpenSubtitles · Turkish"); }));
        } else {
            // There is no event to wait for when nothing should happen, so this gives a wrong
            // search time to show itself.
            test::settle(300);
            pump(scope.clock, 100);
            QVERIFY(m_os.to("/api/v1/subtitles").isEmpty());
            QVERIFY(m_os.to("/api/v1/download").isEmpty());
            QVERIFY(!p.session.external());
        }
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
    }

    void aPickOfTheUserWinsOverTheOnlineAnswer()
    {
        serveOnline("tr");
        QList<HttpExchange *> waiting;
        // Replaces only the search route, so the test decides when the answer comes. The download
        // routes stay in place: a search that ignored the user's pick could still fetch its file
        // and would be caught.
        m_os.routes["/api/v1/subtitles"] = [&](HttpExchange *ex) { waiting << ex; };
        ManualClockScope scope;
        Player p("Film.2001.mkv", std::nullopt);
        p.engine.setTracks({track("audio", 1, "eng")});
        p.engine.setDuration(100000);
        auto run = test::start(p.subs->maybeFindOnline(p.title));
        QVERIFY(test::waitFor([&] { test::spin(); return !waiting.isEmpty(); }, vexo::test::kHangMs));
        // The user loads a file of their own before the answer comes.
        auto mine = test::start(p.session.useExternal(&p.engine, ExternalSubtitle{"mine.srt", srt("Mine"), "utf-8"}, "utf-8", "en"));
        // The user's file has to be fully loaded before the search is answered, otherwise the
        // order under test would be left to chance.
        QVERIFY(test::waitFor([&] { test::spin(); return mine->done; }));
        waiting.first()->respond(200, "{\"data\":[{\"id\":\"1\",\"attributes\":{\"language\":\"tr\",\"release\":\"R\",\"files\":[{\"file_id\":1}]}}]}",
                                 "application/json");
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
        QCOMPARE(p.session.external()->name, QString("mine.srt"));
        // A download that was fetched and then dropped is tolerated here. What counts is that the
        // user's file stays and no online find is announced.
        QVERIFY(m_os.to("/api/v1/download").isEmpty() || !toasted("Subtitle found: OpenSubtitles · Turkish"));
        QVERIFY(!toasted("Subtitle found: OpenSubtitles · Turkish"));
    }

    void anotherFileMeanwhileEndsTheOldSearch()
    {
        serveOnline("tr");
        ManualClockScope scope;
        Player p("First.2001.mkv", std::nullopt);
        auto first = test::start(p.subs->maybeFindOnline(p.title));
        pump(scope.clock, 100);
        QVERIFY(!first->done);  // waiting for the tracks
        // The next file starts: the old search gives up, the new one runs on its own.
        p.title = "Second.2002.mkv";
        p.url = "http://127.0.0.1:1/Second.2002.mkv";
        // Title and address are changed before both resets, so the search started next reads only
        // the new file's values.
        p.session.reset();
        p.subs->reset();
        auto second = test::start(p.subs->maybeFindOnline(p.title));
        // The tracks arrive while both searches have been started, so the old one could go on too
        // if the reset had not ended it.
        p.engine.setTracks({track("audio", 1, "eng")});
        QVERIFY(test::waitFor([&] { test::spin(); return first->done && p.session.external().has_value(); }, vexo::test::kHangMs));
        QVERIFY(test::waitFor([&] { test::spin(); return second->done; }, vexo::test::kHangMs));
        const QList<HttpRequest> searches = m_os.to("/api/v1/subtitles");
        // Exactly one search, with the second file's year: a surviving first search would have
        // added one with 2001.
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches[0].queryValue("year"), QString("2002"));
    }

    void theOnlineSearchStaysOffWhenSwitchedOff()
    {
        settings().setAutoOnlineSubtitles(false);
        serveOnline("tr");
        ManualClockScope scope;
        Player p("Film.2001.mkv", std::nullopt);
        p.engine.setTracks({track("audio", 1, "eng")});
        auto run = test::start(p.subs->maybeFindOnline(p.title));
        QVERIFY(test::waitFor([&] { test::spin(); return run->done; }, vexo::test::kHangMs));
        QVERIFY(m_os.seen.isEmpty());
    }
};

// The test class with Q_OBJECT sits in a .cpp file, so the generated .moc has to be included below
// it, or the build lacks its meta-object code.
QTEST_MAIN(TestNetworkPlayerSubtitles)
#include "tst_network_player_subtitles.moc"
