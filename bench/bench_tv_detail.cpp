// vexo-bench tv-detail --movie: the TV movie page made in a window (a provider answering its info
// at once): from creating the page to its first frame, and to the first frame that shows the
// info (plot and facts), in ms, beside the desktop movie page on the same movie and answer;
// needs a display (or QT_QPA_PLATFORM=offscreen).
// vexo-bench tv-detail --series [--episodes N] [--seasons S]: the TV series page's load of a
// generated series answer (N episodes, 3 000 by default, over S seasons, 40 by default, filed in
// a shuffled order): from the page's start to its seasons being grouped and the episode list of
// the selected season built, in ms; beside it the shared episode parser alone (what the desktop
// series page and the side list run on the same answer). Then in a window, as OK on a series tile
// opens it: from making the TV page to its first frame and to the first frame with the episodes,
// beside the desktop series page on the same series and answer. Best and median of 5 runs as one
// JSON line. No network: the answer comes from an in-process source; needs a display (or
// QT_QPA_PLATFORM=offscreen).
#include "bench_registry.h"

#include "data/iptv_source.h"
#include "features/app_session.h"
#include "player/episode_list.h"
#include "state/app_state.h"
#include "tv/detail/tv_movie_page.h"
#include "tv/detail/tv_series_page.h"
#include "ui/accounts/account_env.h"
#include "ui/movie/movie_detail_model.h"
#include "ui/series/series_detail_model.h"
#include "ui/shell/page_routes.h"
#include "ui/ui_types.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace vexo;

class AnswerSource : public IptvSource {
public:
    explicit AnswerSource(Json answer, Json vod = Json::object()) : m_answer(std::move(answer)), m_vod(std::move(vod)) {}
    QCoro::Task<AccountInfo> login() override { co_return AccountInfo{}; }
    QCoro::Task<qint64> downloadLists(QString, CancelTest, Progress) override { co_return 0; }
    QCoro::Task<bool> loadIndex(QString) override { co_return false; }
    QString liveUrl(qint64) const override { return {}; }
    QString movieUrl(qint64, QString) const override { return {}; }
    QString episodeUrl(QString, QString) const override { return {}; }
    // A local is returned by move: a copied Json would come wrapped in an array.
    QCoro::Task<Json> vodInfo(qint64) override {
        Json copy = m_vod;
        co_return copy;
    }
    QCoro::Task<Json> seriesInfo(qint64) override {
        Json copy = m_answer;
        co_return copy;
    }
    QCoro::Task<Json> shortEpg(qint64, int) override { co_return Json::array(); }
    std::optional<StreamHeaders> headersFor(QString) const override { return std::nullopt; }
    bool isStreamHost(QString) const override { return false; }
    void close() override {}

private:
    Json m_answer, m_vod;
};

// A session with only a source: no settings, no profile, no user data.
class SourceSession : public AppSession {
public:
    explicit SourceSession(std::shared_ptr<IptvSource> source) : m_source(std::move(source)) {}
    const QString &root() const override { return m_root; }
    bool hasSettings() const override { return false; }
    SettingsStore &settings() const override { throw std::logic_error("no settings"); }
    const std::optional<Profile> &active() const override { return m_active; }
    std::shared_ptr<IptvSource> source() const override { return m_source; }
    UserStore *user() const override { return nullptr; }
    CatalogPtr catalog() const override { return nullptr; }

private:
    QString m_root;
    std::optional<Profile> m_active;
    std::shared_ptr<IptvSource> m_source;
};

Json answerOf(int episodes, int seasons) {
    std::vector<std::pair<int, int>> order;
    const int per = std::max(1, episodes / seasons);
    for (int i = 0; i < episodes; ++i)
        order.emplace_back(std::min(seasons, 1 + i / per), 1 + i % per);
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    Json byKey = Json::object();
    int id = 1;
    for (const auto &[season, number] : order) {
        Json e = {{"id", std::to_string(id++)},
                  {"episode_num", std::to_string(number)},
                  {"title", "Episode title " + std::to_string(number)},
                  {"container_extension", "mkv"},
                  {"info", {{"duration_secs", 2400}, {"movie_image", "http://127.0.0.1:9/e.jpg"}}}};
        byKey[std::to_string(season)].push_back(std::move(e));
    }
    Json answer = Json::object();
    answer["info"] = Json{{"plot", "A long series."}, {"genre", "Drama"}};
    answer["episodes"] = std::move(byKey);
    return answer;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int movieBench() {
    const Json vod = {{"info",
                       {{"plot", "A keeper of lighthouses finds a map in the fog."},
                        {"director", "Ann Lee"},
                        {"cast", "Bo Ray, Cy Dee"},
                        {"genre", "Drama"},
                        {"duration_secs", 5400},
                        {"rating", "7.4"}}}};
    SourceSession session(std::make_shared<AnswerSource>(Json::object(), vod));
    auto movie = std::make_shared<Movie>();
    movie->streamId = 1;
    movie->key = QStringLiteral("movie:1");
    movie->name = movie->title = QStringLiteral("Bench movie");
    movie->year = 2024;
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/detail/TvMovieScreen.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; });
    std::vector<double> first, info;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        TvMoviePageServices services;
        services.app = &session;
        auto *model = new TvMoviePage(movie, {}, services);
        QQuickItem *page = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject *>(model)}}));
        if (!page)
            return 1;
        model->setParent(page);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        const int before = swaps;
        model->start();
        while (swaps == before)
            QCoreApplication::processEvents();
        first.push_back(double(t.nsecsElapsed()) / 1e6);
        // The info came with the first frame or comes with a later one.
        while (!model->infoLoaded())
            QCoreApplication::processEvents();
        const int shown = swaps;
        window.update();
        while (swaps == shown)
            QCoreApplication::processEvents();
        info.push_back(double(t.nsecsElapsed()) / 1e6);
        delete page;
        QCoreApplication::processEvents();
    }

    // The desktop page on the same movie: the app state's source answers the same info at once.
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    registerUiTypes();
    rememberPageEngine(&engine);
    AppState *app = AppState::instance();
    app->sourceFactory = [vod](const Profile &) { return std::make_shared<AnswerSource>(Json::object(), vod); };
    QCoro::waitFor(app->init());
    app->openProfile(Profile(QStringLiteral("pb"), QStringLiteral("Bench"), QStringLiteral("http://127.0.0.1:9"),
                             QStringLiteral("u"), QStringLiteral("p"), ProfileKind::xtream));
    while (!app->source() || app->phase() != LoadPhase::idle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> deskFirst, deskInfo;
    for (int run = 0; run < 5; ++run) {
        PageRoute route;
        route.name = QString::fromLatin1(route::movie);
        route.item = movie;
        QElapsedTimer t;
        t.start();
        auto *page = qobject_cast<QQuickItem *>(PageRoutes::instance().make(route));
        if (!page) {
            std::fprintf(stderr, "tv-detail: the desktop movie page was not made\n");
            return 1;
        }
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        auto *model = page->property("movie").value<MovieDetailModel *>();
        if (!model)
            return 1;
        const int before = swaps;
        while (swaps == before)
            QCoreApplication::processEvents();
        deskFirst.push_back(double(t.nsecsElapsed()) / 1e6);
        while (model->loading() || model->plot().isEmpty())
            QCoreApplication::processEvents();
        const int shown = swaps;
        window.update();
        while (swaps == shown)
            QCoreApplication::processEvents();
        deskInfo.push_back(double(t.nsecsElapsed()) / 1e6);
        delete page;
        QCoreApplication::processEvents();
    }
    std::printf("{\"bench\":\"tv-detail\",\"movie\":true,\"first_frame_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"info_shown_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"desktop_first_frame_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"desktop_info_shown_ms\":{\"best\":%.2f,\"median\":%.2f},\"runs\":5}\n",
                *std::min_element(first.begin(), first.end()), median(first),
                *std::min_element(info.begin(), info.end()), median(info),
                *std::min_element(deskFirst.begin(), deskFirst.end()), median(deskFirst),
                *std::min_element(deskInfo.begin(), deskInfo.end()), median(deskInfo));
    return 0;
}

// Waits for the next frame the window shows.
void nextFrame(QQuickWindow &window, const int &swaps) {
    const int shown = swaps;
    window.update();
    while (swaps == shown)
        QCoreApplication::processEvents();
}

// The TV series page and the desktop one in a window, from their making to the first frame and to
// the first frame that shows the selected season's episodes.
bool seriesWindows(const SeriesPtr &series, const Json &answer, std::vector<double> &tvFirst,
                   std::vector<double> &tvShown, std::vector<double> &deskFirst, std::vector<double> &deskShown) {
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    int swaps = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swaps; });
    QQmlComponent tv(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/tv/detail/TvSeriesScreen.qml")));
    if (tv.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(tv.errorString()));
        return false;
    }
    SourceSession session(std::make_shared<AnswerSource>(answer));
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        TvSeriesPageServices services;
        services.app = &session;
        auto *model = new TvSeriesPage(series, services);
        QQuickItem *page = qobject_cast<QQuickItem *>(
            tv.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject *>(model)}}));
        if (!page)
            return false;
        model->setParent(page);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        const int before = swaps;
        model->start();
        while (swaps == before)
            QCoreApplication::processEvents();
        tvFirst.push_back(double(t.nsecsElapsed()) / 1e6);
        while (model->loading())
            QCoreApplication::processEvents();
        nextFrame(window, swaps);
        tvShown.push_back(double(t.nsecsElapsed()) / 1e6);
        delete page;
        QCoreApplication::processEvents();
    }

    // The desktop page reads its series from the account's catalog: handed over before the page
    // completes, the app state's source answering the same episodes at once.
    QTemporaryDir data;
    qputenv("VEXO_DATA_DIR", data.path().toUtf8());
    registerUiTypes();
    rememberPageEngine(&engine);
    AppState *app = AppState::instance();
    app->sourceFactory = [answer](const Profile &) { return std::make_shared<AnswerSource>(answer); };
    QCoro::waitFor(app->init());
    app->openProfile(Profile(QStringLiteral("pb"), QStringLiteral("Bench"), QStringLiteral("http://127.0.0.1:9"),
                             QStringLiteral("u"), QStringLiteral("p"), ProfileKind::xtream));
    while (!app->source() || app->phase() != LoadPhase::idle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QQmlComponent desk(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/series/SeriesDetailScreen.qml")));
    if (desk.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(desk.errorString()));
        return false;
    }
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        QObject *made = desk.beginCreate(engine.rootContext());
        auto *model = made ? made->property("seriesModel").value<SeriesDetailModel *>() : nullptr;
        if (!model) {
            std::fprintf(stderr, "tv-detail: the desktop series page was not made\n");
            delete made;
            return false;
        }
        // With the key the page was opened for, a later look-up of it keeps the series handed over.
        desk.setInitialProperties(made, {{QStringLiteral("itemKey"), series->key}});
        model->setSeries(series);
        desk.completeCreate();
        auto *page = qobject_cast<QQuickItem *>(made);
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        const int before = swaps;
        while (swaps == before)
            QCoreApplication::processEvents();
        deskFirst.push_back(double(t.nsecsElapsed()) / 1e6);
        while (model->loading() || !model->hasEpisodes()) {
            if (model->failed()) {
                std::fprintf(stderr, "tv-detail: the desktop series page failed\n");
                return false;
            }
            QCoreApplication::processEvents();
        }
        nextFrame(window, swaps);
        deskShown.push_back(double(t.nsecsElapsed()) / 1e6);
        delete page;
        QCoreApplication::processEvents();
    }
    return true;
}

int tvDetail(int argc, char **argv) {
    bool series = false;
    int episodes = 3000, seasons = 40;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--movie") == 0)
            return movieBench();
        if (std::strcmp(argv[i], "--series") == 0)
            series = true;
        else if (std::strcmp(argv[i], "--episodes") == 0 && i + 1 < argc)
            episodes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seasons") == 0 && i + 1 < argc)
            seasons = std::max(1, std::atoi(argv[++i]));
    }
    if (!series) {
        std::fprintf(stderr, "usage: vexo-bench tv-detail --movie | --series [--episodes N] [--seasons S]\n");
        return 2;
    }
    const Json answer = answerOf(episodes, seasons);
    auto s = std::make_shared<Series>();
    s->seriesId = 1;
    s->key = QStringLiteral("series:1");
    s->name = s->title = QStringLiteral("Bench series");
    SourceSession session(std::make_shared<AnswerSource>(answer));
    std::vector<double> page, parser;
    size_t grouped = 0;
    for (int run = 0; run < 5; ++run) {
        TvSeriesPageServices services;
        services.app = &session;
        TvSeriesPage p(s, services);
        QElapsedTimer t;
        t.start();
        p.start();
        while (p.loading())
            QCoreApplication::processEvents();
        const int rows = int(p.episodesValue().size());
        page.push_back(double(t.nsecsElapsed()) / 1e6);
        grouped = p.seasonNumbers().size();
        if (p.failed() || rows == 0) {
            std::fprintf(stderr, "tv-detail: the page did not load (failed %d, rows %d)\n", int(p.failed()), rows);
            return 1;
        }
        QElapsedTimer u;
        u.start();
        const std::vector<Episode> parsed = parseEpisodes(answer["episodes"]);
        parser.push_back(double(u.nsecsElapsed()) / 1e6);
        if (parsed.size() != size_t(episodes))
            return 1;
    }
    std::vector<double> tvFirst, tvShown, deskFirst, deskShown;
    if (!seriesWindows(s, answer, tvFirst, tvShown, deskFirst, deskShown))
        return 1;
    auto best = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("{\"bench\":\"tv-detail\",\"series\":true,\"episodes\":%d,\"seasons\":%zu,"
                "\"page_load_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"parser_only_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"first_frame_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"episodes_shown_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"desktop_first_frame_ms\":{\"best\":%.2f,\"median\":%.2f},"
                "\"desktop_episodes_shown_ms\":{\"best\":%.2f,\"median\":%.2f},\"runs\":5}\n",
                episodes, grouped, best(page), median(page), best(parser), median(parser), best(tvFirst),
                median(tvFirst), best(tvShown), median(tvShown), best(deskFirst), median(deskFirst),
                best(deskShown), median(deskShown));
    return 0;
}

}  // namespace

VEXO_BENCH("tv-detail", tvDetail);
