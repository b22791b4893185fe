// net-subtitles [--runs N]: the network player's own subtitle search for a video on a real
// Samba whose folder holds six subtitle files of it (40 KiB each): from the start of the search
// to the Turkish file shown, the five best read from the server, next to smbclient reading the
// same five files in one session. Best and median of N runs (5 unless told).
#include "bench_registry.h"

#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/media/media_source_service.h"
#include "player/fake_engine.h"
#include "state/app_state.h"
#include "support/server_harness.h"
#include "ui/netplayer/network_player_subtitles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

const QStringList kLanguages{"tr", "en", "de", "fr", "es", "it"};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int netSubtitles(int argc, char **argv)
{
    int runs = 5;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    test::SambaServer smb;
    if (!smb.start()) {
        std::fprintf(stderr, "samba: %s\n", qPrintable(smb.error()));
        return 1;
    }
    QByteArray cues;
    for (int i = 0; cues.size() < 40 * 1024; ++i)
        cues += QByteArray::number(i + 1) + "\n00:00:01,000 --> 00:00:02,000\nA line of the subtitle number " +
                QByteArray::number(i) + "\n\n";
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(smb.root() + "/Show/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    };
    QDir().mkpath(smb.root() + "/Show");
    write("Show.S01E02.mkv", "video");
    for (const QString &lang : kLanguages)
        write("Show.S01E02." + lang + ".srt", cues);

    MediaConnection::Fields fields;
    fields.id = MediaConnection::newId();
    fields.type = MediaSourceType::smb;
    fields.host = smb.host();
    fields.port = smb.port();
    fields.share = QStringLiteral("media");
    fields.username = smb.options().user;
    SubtitleFolder folder;
    folder.connection = MediaConnection(fields);
    folder.password = smb.options().password;
    folder.folderId = QStringLiteral("Show");
    folder.folderTitle = QStringLiteral("Show");
    folder.path = {"Show"};
    {
        std::optional<QList<MediaEntry>> listed;
        bool done = false;
        auto list = [&]() -> QCoro::Task<> {
            try {
                listed = co_await MediaSourceService::instance()->browse(folder.connection, folder.folderId, folder.password);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "browse: %s\n", e.what());
            }
            done = true;
        };
        auto listing = list();
        waitUntil([&] { return done; }, 30000);
        if (!listed) {
            std::fprintf(stderr, "the folder could not be listed\n");
            return 1;
        }
        folder.entries = std::make_shared<const QList<MediaEntry>>(*listed);
    }
    // The settings of a folder of its own, not the user's.
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    bool ready = false;
    auto init = [&]() -> QCoro::Task<> {
        co_await AppState::instance()->init();
        ready = true;
    };
    auto starting = init();
    waitUntil([&] { return ready; }, 30000);
    LangPrefs prefs;
    prefs.subsRequired = {"tr"};
    AppState::instance()->settings().setLangPrefsJson(prefs.toJson());
    AppState::instance()->settings().setAutoOnlineSubtitles(false);

    std::vector<double> ours;
    for (int r = 0; r < runs; ++r) {
        FakeEngine engine{EngineConfig{}};
        engine.setDuration(60000);
        engine.setTracks({QVariantMap{{"type", "audio"}, {"id", "1"}, {"lang", "eng"}}});
        SubtitleSession session;
        NetworkPlayerSubtitles::Hooks h;
        h.shown = [] { return true; };
        h.title = [] { return QStringLiteral("Show.S01E02.mkv"); };
        h.url = [] { return QString(); };
        h.player = [&] { return QPointer<EnginePlayer>(&engine); };
        h.encoding = [] { return QStringLiteral("utf-8"); };
        h.folder = folder;
        NetworkPlayerSubtitles subs(&session, std::move(h));
        bool done = false;
        QElapsedTimer t;
        t.start();
        auto find = [&]() -> QCoro::Task<> {
            co_await subs.autoSubtitle();
            done = true;
        };
        auto finding = find();
        if (!waitUntil([&] { return done; }, 60000) || !session.external() ||
            session.external()->name != QLatin1String("Show.S01E02.tr.srt") || subs.extras().size() != 4) {
            std::fprintf(stderr, "run %d: no Turkish subtitle with four more\n", r);
            return 1;
        }
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    QString gets;
    for (const QString &lang : kLanguages.mid(0, 5))
        gets += QStringLiteral("get Show.S01E02.%1.srt /dev/null; ").arg(lang);
    const QStringList args{"//" + smb.host() + "/media", "-p", QString::number(smb.port()), "-U",
                           smb.options().user + "%" + smb.options().password, "-D", "Show", "-c", gets};
    std::vector<double> theirs;
    for (int r = 0; r < runs; ++r) {
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        client.start(QStringLiteral("smbclient"), args);
        client.waitForFinished(60000);
        if (client.exitCode() != 0) {
            std::fprintf(stderr, "smbclient: %s\n", client.readAll().constData());
            return 1;
        }
        theirs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("net-subtitles: five of six 40 KiB subtitle files on Samba (127.0.0.1), search start to the Turkish one shown, %d runs\n",
                runs);
    std::printf("  ours       best %8.1f ms  median %8.1f ms\n", *std::min_element(ours.begin(), ours.end()), median(ours));
    std::printf("  smbclient  best %8.1f ms  median %8.1f ms\n", *std::min_element(theirs.begin(), theirs.end()), median(theirs));
    return 0;
}

}  // namespace

VEXO_BENCH("net-subtitles", netSubtitles);
