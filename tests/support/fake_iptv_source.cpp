/*
 * Plays an IPTV source from a script the test holds and can change while a call is running. Login
 * and list download each count the call, wait at their gate if it is closed, and only then throw
 * the scripted failure or give their answer. A download that succeeds writes the scripted names as
 * JSON list files into the given folder.
 */
#include "support/fake_iptv_source.h"

#include <QDir>
#include <QFile>

namespace vexo::test {

namespace {
void writeJson(const QString &path, const Json &value) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const std::string text = value.dump();
    f.write(text.data(), qint64(text.size()));
}
}  // namespace

// Every stream carries category "1", the only one written. Existing list files in the folder are
// replaced.
void writeLists(const QString &folder, const QStringList &live, const QStringList &movies) {
    QDir().mkpath(folder);
    Json cats = Json::array({Json{{"category_id", "1"}, {"category_name", "General"}, {"parent_id", 0}}});
    // An explicit array, so that no names gives "[]" in the file; a default Json value would be
    // written as null.
    Json liveStreams = Json::array();
    // One counter serves both lists, so ids never repeat between them: two channels take 1 and 2,
    // and the first movie takes 3. Braced initializers run left to right, so "num" is read before
    // the increment and equals "stream_id".
    int id = 1;
    for (const QString &name : live)
        liveStreams.push_back(Json{{"num", id},
                                   {"name", name.toStdString()},
                                   {"stream_type", "live"},
                                   {"stream_id", id++},
                                   {"stream_icon", ""},
                                   {"epg_channel_id", nullptr},
                                   {"added", "1700000000"},
                                   {"category_id", "1"}});
    Json vod = Json::array();
    for (const QString &name : movies)
        vod.push_back(Json{{"num", id},
                           {"name", name.toStdString()},
                           {"stream_type", "movie"},
                           {"stream_id", id++},
                           {"stream_icon", ""},
                           {"rating", "7.5"},
                           {"added", "1700000000"},
                           {"category_id", "1"},
                           {"container_extension", "mp4"}});
    writeJson(folder + "/get_live_categories.json", cats);
    writeJson(folder + "/get_vod_categories.json", cats);
    writeJson(folder + "/get_series_categories.json", cats);
    writeJson(folder + "/get_live_streams.json", liveStreams);
    writeJson(folder + "/get_vod_streams.json", vod);
    writeJson(folder + "/get_series.json", Json::array());
}

QCoro::Task<AccountInfo> FakeIptvSource::login() {
    // The local pointer keeps the script and its gates alive while the coroutine is suspended,
    // even if the source is destroyed meanwhile.
    std::shared_ptr<Script> s = m_script;
    ++s->logins;
    if (s->loginGate->closed)
        co_await qCoro(s->loginGate.get(), &Gate::opened);
    // A failure function that is set must return a non-null pointer, as std::rethrow_exception
    // requires one.
    if (s->loginFailure)
        std::rethrow_exception(s->loginFailure());
    co_return AccountInfo(s->account);  // a copy: the script answers every later login too
}

QCoro::Task<qint64> FakeIptvSource::downloadLists(QString folder, CancelTest isCancelled, Progress progress) {
    std::shared_ptr<Script> s = m_script;
    ++s->downloads;
    if (progress)
        progress(QStringLiteral("Downloading live channels"));
    if (s->downloadGate->closed)
        co_await qCoro(s->downloadGate.get(), &Gate::opened);
    // Asked after the gate, so a cancel during the hold returns 0 and writes no files; it also
    // wins over a scripted failure.
    if (isCancelled && isCancelled())
        co_return 0;
    if (s->downloadFailure)
        std::rethrow_exception(s->downloadFailure());
    writeLists(folder, s->live, s->movies);
    co_return 100;
}

}  // namespace vexo::test
