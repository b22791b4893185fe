// online-subtitles-search [--runs N]: the online subtitle search page's Search, from the tap to
// its rows (40 answers of OpenSubtitles and SubSource each, in two languages) against the
// loopback stand-ins of both services behind TLS with the test CA. Best and median of N runs
// (5 unless told).
#include "bench_registry.h"

#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "ui/media/online_subtitles_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace vexo;

// Builds the OpenSubtitles body: 40 entries with ids 1 to 40. The language alternates from "tr" at
// i = 0, so each language gets 20, and the download counts fall from 1000 to 961.
QByteArray osAnswer()
{
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < 40; ++i)
        data.push_back({{"id", std::to_string(i + 1)},
                        {"attributes",
                         {{"language", i % 2 ? "en" : "tr"},
                          {"release", "The.Matrix.1999.1080p.BluRay.x264-GROUP" + std::to_string(i)},
                          {"download_count", 1000 - i},
                          {"files", {{{"file_id", i + 1}, {"file_name", "f.srt"}}}}}}});
    return QByteArray::fromStdString(nlohmann::json{{"data", data}}.dump());
}

// Builds one SubSource body of 20 entries, all in the language given. Ids 100 to 119 repeat for
// each language, so only the language tells the two bodies' entries apart.
QByteArray ssAnswer(const QString &language)
{
    nlohmann::json data = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
        data.push_back({{"subtitleId", i + 100},
                        {"language", language.toStdString()},
                        {"releaseInfo", {"The.Matrix.1999.WEB-DL." + std::to_string(i)}},
                        {"downloads", 50 + i}});
    return QByteArray::fromStdString(nlohmann::json{{"data", data}}.dump());
}

// Turns this thread's event loop so that replies and coroutines can go on while the bench waits.
// The last call of `done` decides the result, so a condition met just as the time runs out still
// counts.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count gives the upper
// middle value: of 4 runs, index 2. The list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int onlineSearch(int argc, char **argv)
{
    int runs = 5;
    // Stops one short of the end so that argv[i + 1] exists; a trailing "--runs" is ignored. Text
    // that is no number reads as 0 and becomes 1 run.
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    if (!test::TestCa::trustInProcess()) {
        std::printf("no test CA (openssl)\n");
        return 1;
    }
    test::SubtitleStandIn os;
    test::SubtitleStandIn ss;
    if (!os.start() || !ss.start()) {
        std::printf("the stand-ins did not start\n");
        return 1;
    }
    os.json("/api/v1/subtitles", 200, osAnswer());
    ss.json("/api/v1/movies/search", 200, "{\"data\":[{\"movieId\":42,\"type\":\"movie\",\"releaseYear\":1999}]}");
    // A handler instead of a fixed body, because the answer has to follow the language in the
    // query.
    ss.routes["/api/v1/subtitles"] = [](HttpExchange *ex) {
        const QString lang = ex->request().queryValue("language");
        ex->respond(200, ssAnswer(lang), "application/json");
    };
    SubtitleServices services(SubtitleServices::Setup{SecureStore(nullptr), "benchkey",
                                                      OpenSubtitlesProvider::Endpoint{os.base(), "localhost"}, ss.base()});
    // The SubSource key is there before the page opens.
    bool saved = false;
    // The captures live in the lambda object, not in the coroutine's frame, so it needs a name
    // that outlives the co_await.
    auto save = [&]() -> QCoro::Task<> {
        co_await services.accounts().save(QString("benchkey"), {}, {}, "sskey");
        saved = true;
    };
    auto saving = save();
    waitUntil([&] { return saved; }, 10000);
    SubtitleQuery q;
    q.title = QStringLiteral("The Matrix");
    q.year = 1999;
    q.languages = {"tr", "en"};
    OnlineSubtitlesScreen page(q, &services);
    // This first search is not timed. An idle page without rows does not pass, so the loop below
    // starts from a finished search.
    if (!waitUntil([&] { return page.accountsLoaded() && !page.searching() && !page.resultList().isEmpty(); }, 30000)) {
        std::printf("the first search did not answer\n");
        return 1;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        page.again();
        // The wait relies on again() having raised searching() before it returns; otherwise it
        // would end at once on the old rows. The full list is 40 OpenSubtitles rows plus 2 x 20
        // from SubSource, 80 in all.
        if (!waitUntil([&] { return !page.searching(); }, 30000) || page.resultList().size() != 80) {
            std::printf("run %d: %d rows\n", r, int(page.resultList().size()));
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("online-subtitles-search: Search to %d rows, OpenSubtitles and SubSource stand-ins over HTTPS on 127.0.0.1, %d runs\n",
                int(page.resultList().size()), runs);
    std::printf("  best %8.1f ms  median %8.1f ms\n", *std::min_element(times.begin(), times.end()), median(times));
    return 0;
}

}  // namespace

VEXO_BENCH("online-subtitles-search", onlineSearch);
