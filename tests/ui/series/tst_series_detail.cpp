// The series page's model over a real app state and user store, with a fake source whose series
// information each test writes, and a view context that records pages, sheets and toasts.
#include "core/clock.h"
#include "data/stores/user_store.h"
#include "features/download_service.h"
#include "features/follow_service.h"
#include "platform/fake_notifier.h"
#include "l10n/app_localizations.h"
#include "ui/series/series_detail_model.h"
#include "ui/offline/offline_terms.h"
#include "ui/shell_app_fixture.h"
#include "ui/shell_test_context.h"

#include <QtTest>

using namespace vexo;

namespace {

using Toast = test::ShellTestContext::Toast;

// Both languages are taken straight from their instances, so a label can be checked in each
// without changing the language of the running program.
const AppLocalizations &en() { return AppLocalizationsEn::instance(); }
const AppLocalizations &turkish() { return AppLocalizationsTr::instance(); }

// One entry of the source's "episodes" answer. Id and title go in as strings and season and number
// as integers. The title defaults to empty, and the duration of 2700 seconds is the 2700000 ms
// that the tests pass to the store.
Json episode(const QString &id, int season, int number, const QString &title = {}) {
    Json e = Json::object();
    e["id"] = id.toStdString();
    e["season"] = season;
    e["episode_num"] = number;
    e["title"] = title.toStdString();
    e["info"] = Json::object();
    e["info"]["duration_secs"] = 2700;
    return e;
}

// Seasons 1..n of `perSeason` episodes each, ids season × 100 + number.
Json seriesAnswer(int seasons, int perSeason) {
    Json answer = Json::object();
    answer["info"] = Json::object();
    answer["info"]["plot"] = "A plot.";
    // Padding and an empty entry between the commas are deliberate: the info test expects them
    // cleaned to "Cast: Ann, Bob".
    answer["info"]["cast"] = " Ann ,, Bob ";
    // The rating comes as a string with two decimals. The page shows it as "7.8/10", so it also
    // wins over the 6 that makeSeries() puts on the series itself.
    answer["info"]["rating"] = "7.84";
    answer["episodes"] = Json::object();
    for (int s = 1; s <= seasons; ++s) {
        Json list = Json::array();
        for (int n = 1; n <= perSeason; ++n)
            list.push_back(episode(QString::number(s * 100 + n), s, n, QStringLiteral("Ep %1").arg(n)));
        // Seasons are keyed by their number as a string, so season 2 is found under "2" and holds
        // the ids 201, 202 and so on.
        answer["episodes"][std::to_string(s)] = list;
    }
    return answer;
}

// The default id 7 gives the key "series:7", which the tests repeat literally when they write
// progress to the store. Year and genre are set here because seriesAnswer() carries neither; the
// info test finds both in the page's meta line.
SeriesPtr makeSeries(qint64 id = 7) {
    auto s = std::make_shared<Series>();
    s->seriesId = id;
    s->key = QStringLiteral("series:") + QString::number(id);
    s->name = s->title = QStringLiteral("Lost Things");
    s->year = 2004;
    s->genre = QStringLiteral("Drama");
    s->rating = 6;
    return s;
}

}  // namespace

// Each test gets its own app, context and answer from init(), then usually writes to the store,
// opens the page and reads the model back. Sheets and pushed pages arrive asynchronously, so a
// test waits for them on the context before it looks at their content.
class TestSeriesDetail : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ShellApp> m_app;
    std::shared_ptr<test::ShellTestContext> m_ctx;
    // Built on the raw AppState pointer that m_app owns, so it has to be gone before m_app is;
    // cleanup() keeps that order.
    std::unique_ptr<SeriesDetailModel> m_model;
    const Profile m_a = test::shellProfile("pa", "A");
    const Profile m_b = test::shellProfile("pb", "B");
    // The source's info callback reads this member on each call. A test can therefore replace it
    // and call openPage() again to load a different series content.
    Json m_answer;

    AppState *state() const { return m_app->state.get(); }
    // The store of the account that is open now. After openAndIdle(m_b) the same call no longer
    // stands for account A, so don't keep the pointer across an account change.
    UserStore *store() const { return state()->user(); }

    // Opens the page on the series once its episodes are loaded.
    bool openPage(SeriesPtr series = makeSeries()) {
        // A new model each time, so a second openPage() in one test shows only what was stored or
        // is loaded again, not what the earlier model remembered. Context and series are set
        // before open() starts the loading.
        m_model = std::make_unique<SeriesDetailModel>(state());
        m_model->setContext(m_ctx);
        m_model->setSeries(std::move(series));
        m_model->open();
        // True means only that loading ended, which a failed load does too; tests that care ask
        // failed() afterwards. False means the wait ran out.
        return test::waitFor([&] { return !m_model->loading(); });
    }
    // Takes the bare episode id and adds the "ep:" prefix of the store's keys. The 2700000 ms
    // equal the duration_secs that episode() writes.
    void watch(const QString &id) { store()->markWatched("ep:" + id, 2700000); }
    // One field of every row of the selected season, as text. Booleans come out as "true" and
    // "false", which is why the "current" column is compared with strings.
    QStringList rowsOf(const QString &field) const {
        QStringList out;
        for (const QVariant &r : m_model->rows())
            out << r.toMap().value(field).toString();
        return out;
    }
    // The ids of the top sheet's rows in display order. Without an open sheet the list is empty,
    // so callers wait for top() first to tell the two cases apart.
    QStringList sheetRows() const {
        QStringList out;
        if (SheetModel *top = m_ctx->top())
            for (const SheetRow &r : top->rows())
                out << r.id;
        return out;
    }

private Q_SLOTS:
    void init() {
        m_app = std::make_unique<test::ShellApp>();
        m_answer = seriesAnswer(2, 4);
        // The hook is set before start() and openAndIdle(), so it is in place when account A
        // opens. It captures this and not a copy of the answer, which lets a test change m_answer
        // later.
        m_app->prepare = [this](test::SeriesSource &s) { s.info = [this](qint64) { return m_answer; }; };
        QVERIFY(m_app->start({m_a, m_b}));
        QVERIFY(m_app->openAndIdle(m_a));
        QVERIFY(store());
        m_ctx = std::make_shared<test::ShellTestContext>();
        m_ctx->appState = state();
    }
    void cleanup() {
        // Open sheets and pages are ended first and the event loop gets a moment, so that work
        // waiting on them can finish while the model still exists. Then the model goes before the
        // context and the app it refers to.
        m_ctx->finishAll();
        test::settle(20);
        m_model.reset();
        m_ctx.reset();
        m_app.reset();
    }

    void opensOnThePointersSeasonNearItsRow() {
        store()->setSeriesPointer(7, "202", 2, 2);
        QVERIFY(openPage());
        QVERIFY(!m_model->failed());
        QCOMPARE(m_model->selectedSeason(), 2);
        // Episode 202 is row 1 of its season, so the offset is 0.7 row heights: the row sits just
        // below the top edge with 0.3 of the row before it still showing.
        QCOMPARE(m_model->listOffset(), (1 - 0.3) * kEpisodeRowHeight);
        QCOMPARE(m_model->listId(), QStringLiteral("season-2"));
        QCOMPARE(rowsOf("id"), (QStringList{"201", "202", "203", "204"}));
        QCOMPARE(rowsOf("current"), (QStringList{"false", "true", "false", "false"}));
        // Opening the page also records the episodes of the whole series in the store, 2 seasons ×
        // 4, not just those of the season on screen.
        QCOMPARE(store()->knownEpisodes(7)->size(), 8);
        // Another season opens at the top; the pointer's season at its row again.
        m_model->selectSeason(1);
        QCOMPARE(m_model->listOffset(), 0.0);
        m_model->selectSeason(2);
        QCOMPARE(m_model->listOffset(), (1 - 0.3) * kEpisodeRowHeight);
    }

    void aPointerToAGoneSeasonOpensTheFirstAtTheTop() {
        // The answer has seasons 1 and 2 only, so season 5 cannot be selected. The stored episode
        // number must not scroll the fallback season either.
        store()->setSeriesPointer(7, "501", 5, 1);
        QVERIFY(openPage());
        QCOMPARE(m_model->selectedSeason(), 1);
        QCOMPARE(m_model->listOffset(), 0.0);
    }

    void failuresAndEmptySeries() {
        // The fake source throws for account A from here on. openPage() still returns true,
        // because the error ends the loading.
        m_app->sources.value("pa")->fail = [] { return std::make_exception_ptr(std::runtime_error("down")); };
        QVERIFY(openPage());
        QVERIFY(m_model->failed());
        QVERIFY(m_model->canRetry());
        QCOMPARE(m_model->emptyText(), QStringLiteral("Couldn't load episodes"));
        // The callback has to be cleared before retry(), which asks the same source again from the
        // same model.
        m_app->sources.value("pa")->fail = nullptr;
        m_model->retry();
        QVERIFY(test::waitFor([&] { return !m_model->loading(); }));
        QVERIFY(!m_model->failed());
        QVERIFY(m_model->hasEpisodes());

        m_answer = Json::object();
        m_answer["episodes"] = Json::object();
        // Season 1 exists, but its entries are a number and a string instead of objects. Both are
        // skipped without an error, so the page counts as loaded and empty: other text than after
        // a failure, and no retry.
        m_answer["episodes"]["1"] = Json::array({1, "x"});
        QVERIFY(openPage());
        QVERIFY(!m_model->failed());
        QVERIFY(!m_model->hasEpisodes());
        QVERIFY(!m_model->canRetry());
        QCOMPARE(m_model->emptyText(), QStringLiteral("No episodes in this series"));
    }

    void labels() {
        // The episode has no title, so its label falls back to the word for episode and the
        // number. The prefix is translated as well: E5 in English, B5 in Turkish.
        Episode e;
        e.season = 2;
        e.episodeNum = 5;
        QCOMPARE(episodeLabel(en(), e), QString::fromUtf8("E5 · Episode 5"));
        QCOMPARE(episodeLabel(turkish(), e), QString::fromUtf8("B5 · Bölüm 5"));
        // Without a target the button offers the first episode. With one, the position decides the
        // verb: 0 gives "Play", and 720000 ms, twelve minutes in, gives "Resume".
        QCOMPARE(resumeButtonLabel(en(), std::nullopt), QStringLiteral("Play first episode"));
        QCOMPARE(resumeButtonLabel(turkish(), std::nullopt), QString::fromUtf8("İlk bölümü oynat"));
        QCOMPARE(resumeButtonLabel(en(), ResumeTarget{e, 0}), QString::fromUtf8("Play · S2 E5"));
        QCOMPARE(resumeButtonLabel(turkish(), ResumeTarget{e, 0}), QString::fromUtf8("Oynat · S2 B5"));
        QCOMPARE(resumeButtonLabel(en(), ResumeTarget{e, 720000}), QString::fromUtf8("Resume · S2 E5"));
        QCOMPARE(resumeButtonLabel(turkish(), ResumeTarget{e, 720000}), QString::fromUtf8("Devam et · S2 B5"));
        // Number and noun are joined by a no-break space, so an expected text typed with an
        // ordinary space would not match.
        QCOMPARE(seasonCountText(en(), 1), QString::fromUtf8("1\u00a0season"));
        QCOMPARE(seasonCountText(en(), 3), QString::fromUtf8("3\u00a0seasons"));
        QCOMPARE(seasonCountText(turkish(), 1), QString::fromUtf8("1\u00a0sezon"));
        QCOMPARE(seasonDownloadText(en(), 1), QStringLiteral("1 episode added to the download queue."));
        QCOMPARE(seasonDownloadText(en(), 3), QStringLiteral("3 episodes added to the download queue."));
        QCOMPARE(seasonDownloadText(turkish(), 3), QString::fromUtf8("3 bölüm indirme kuyruğuna eklendi."));
        // Zero has its own sentence instead of "0 episodes added", since nothing was left to
        // queue.
        QCOMPARE(seasonDownloadText(en(), 0), QStringLiteral("All episodes of this season are already downloaded or queued."));
    }

    void theActionRowAndInfoFollowTheStore() {
        QVERIFY(openPage());
        QCOMPARE(m_model->actions().value("primary").toString(), QStringLiteral("Play first episode"));
        QVERIFY(!m_model->actions().value("fromStart").toBool());
        QVERIFY(!m_model->actions().value("deleteHistory").toBool());
        // With 101 and 102 watched and no position saved, the target moves on to 103, so the
        // button says "Play" and not "Resume".
        watch("101");
        watch("102");
        QCOMPARE(m_model->actions().value("primary").toString(), QString::fromUtf8("Play · S1 E3"));
        // A saved position alone is the progress; the pointer names the episode the user was on.
        // With both on 103 the button resumes it, and starting over and deleting the history
        // become available.
        store()->saveEpisodeProgress("series:7", "103", 720000, 2700000);
        store()->setSeriesPointer(7, "103", 1, 3);
        QCOMPARE(m_model->actions().value("primary").toString(), QString::fromUtf8("Resume · S1 E3"));
        QVERIFY(m_model->actions().value("fromStart").toBool());
        QVERIFY(m_model->actions().value("deleteHistory").toBool());

        const QVariantMap info = m_model->info();
        // Year and genre come from the series object, the season count from the loaded episodes.
        QCOMPARE(info.value("meta").toStringList(), (QStringList{"2004", "Drama", QString::fromUtf8("2\u00a0seasons")}));
        QCOMPARE(info.value("ratingText").toString(), QStringLiteral("7.8/10"));
        QCOMPARE(info.value("cast").toString(), QStringLiteral("Cast: Ann, Bob"));
        QCOMPARE(info.value("plot").toString(), QStringLiteral("A plot."));
        // Row 2 of season 1 is episode 103. Its 720000 ms show as "12:00 watched".
        const QStringList meta = m_model->rows().at(2).toMap().value("meta").toStringList();
        QVERIFY2(meta.contains(QStringLiteral("Where you left off")), qPrintable(meta.join('|')));
        QVERIFY2(meta.contains(QStringLiteral("12:00 watched")), qPrintable(meta.join('|')));
    }

    void tappingAnEpisodeResumesOrStarts() {
        // The two positions lie on either side of the limit: 15000 ms still starts the episode at
        // 0 without a question, 16000 ms opens the sheet that offers to resume.
        store()->saveEpisodeProgress("series:7", "102", 16000, 2700000);
        store()->saveEpisodeProgress("series:7", "103", 15000, 2700000);
        QVERIFY(openPage());
        m_model->tapEpisode("103");
        QVERIFY(test::waitFor([&] { return m_ctx->pushed.size() == 1; }));
        QCOMPARE(m_ctx->pushed[0].route.name, QStringLiteral("player"));
        QVERIFY(m_ctx->pushed[0].route.vod);
        QCOMPARE(m_ctx->pushed[0].route.vod->episode->id, QStringLiteral("103"));
        QCOMPARE(m_ctx->pushed[0].route.vod->startMs, 0);
        // The player receives the episodes of both seasons, not only the selected one.
        QCOMPARE(int(m_ctx->pushed[0].route.vod->episodes.size()), 8);
        // Ends the first player page. The record in pushed stays, which is why the next page is
        // awaited as the second entry.
        m_ctx->finishAll();

        m_model->tapEpisode("102");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(m_ctx->top()->rows()[0].text, QStringLiteral("Resume (00:16)"));
        QCOMPARE(m_ctx->top()->rows()[1].text, QStringLiteral("Play from start"));
        m_ctx->top()->activate("resume");
        QVERIFY(test::waitFor([&] { return m_ctx->pushed.size() == 2; }));
        // The saved position is passed on unchanged, in milliseconds; the sheet showed it rounded
        // to "00:16".
        QCOMPARE(m_ctx->pushed[1].route.vod->startMs, 16000);
    }

    void theEpisodeMenuMarksUpToAcrossSeasons() {
        QVERIFY(openPage());
        m_model->holdEpisode("203");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(m_ctx->top()->title(), QString::fromUtf8("S2 E3 · Ep 3"));
        QCOMPARE(sheetRows(), (QStringList{"one", "upTo", "pick"}));
        // "Up to" follows the order of the series, so it covers the four episodes of season 1 and
        // then 201 to 203. The held episode is included and 204 is not.
        m_ctx->top()->activate("upTo");
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        for (const QString id : {"101", "102", "103", "104", "201", "202", "203"})
            QVERIFY2(store()->isWatched("ep:" + id), qPrintable(id));
        QVERIFY(!store()->isWatched("ep:204"));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Marked as watched", false}));

        m_model->holdEpisode("203");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        // The row keeps the id "one" in both directions; only its text and effect depend on
        // whether the episode is watched.
        QCOMPARE(m_ctx->top()->rows()[0].text, QStringLiteral("Mark as unwatched"));
        m_ctx->top()->activate("one");
        QVERIFY(test::waitFor([&] { return !store()->isWatched("ep:203"); }));

        m_model->holdEpisode("101");
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        m_ctx->top()->activate("pick");
        QVERIFY(test::waitFor([&] { return m_model->picking(); }));
        // Pick mode entered from an episode's menu starts with that episode picked. From the
        // watched menu it starts with none.
        QCOMPARE(m_model->pickedCount(), 1);
    }

    void theWatchedMenuOffersWhatApplies() {
        QVERIFY(openPage());
        m_model->selectSeason(2);
        // Season 2 is completely watched and season 1 not at all. That leaves "seasonOff" for the
        // selected season without its counterpart, while the whole series can go either way.
        for (const QString id : {"201", "202", "203", "204"})
            watch(id);
        m_model->openWatchedMenu();
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(m_ctx->top()->title(), QStringLiteral("Lost Things"));
        QCOMPARE(sheetRows(), (QStringList{"seasonOff", "allOn", "allOff", "pick"}));
        m_ctx->top()->activate("allOff");
        QVERIFY(test::waitFor([&] { return !m_ctx->toasts.empty(); }));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Marked as unwatched", false}));
        QCOMPARE(store()->watchedEpisodeCount("series:7"), 0);

        // One season: no season entries; an unlisted watched episode still offers "allOff".
        m_answer = seriesAnswer(1, 2);
        // Episode 999 is not in the answer, so none of the listed episodes is watched. "allOff"
        // has to come from what the store holds for the series rather than from the rows.
        store()->markEpisodesWatched("series:7", {{"999", 1000}});
        QVERIFY(openPage());
        m_model->openWatchedMenu();
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(sheetRows(), (QStringList{"allOn", "allOff", "pick"}));
    }

    void theSeasonMenu() {
        QVERIFY(openPage());
        // The held season is 2 while the page is still on season 1. The title and the action must
        // follow the held one, which the check on 104 confirms.
        m_model->holdSeason(2);
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        QCOMPARE(m_ctx->top()->title(), QString::fromUtf8("Lost Things · Season 2"));
        // Nothing in the season is watched, so marking is the only entry.
        QCOMPARE(sheetRows(), (QStringList{"on"}));
        m_ctx->top()->activate("on");
        QVERIFY(test::waitFor([&] { return store()->isWatched("ep:204"); }));
        QVERIFY(!store()->isWatched("ep:104"));
    }

    void pickModeSpansSeasonsAndBackEndsIt() {
        QVERIFY(openPage());
        m_model->openWatchedMenu();
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        m_ctx->top()->activate("pick");
        QVERIFY(test::waitFor([&] { return m_model->picking(); }));
        QCOMPARE(m_model->pickedCount(), 0);
        m_model->tapEpisode("101");
        m_model->tapEpisode("102");
        m_model->selectSeason(2);
        m_model->tapEpisode("201");
        QCOMPARE(m_model->pickedCount(), 3);
        QVERIFY(m_ctx->pushed.empty());  // taps pick instead of playing
        m_model->pickAll();
        // Season 1 keeps its two picks and all four of season 2 are picked now: 2 + 4. The second
        // call finds the season complete and takes its four out again.
        QCOMPARE(m_model->pickedCount(), 6);
        m_model->pickAll();
        QCOMPARE(m_model->pickedCount(), 2);  // season 1's picks stay
        // The first back only ends pick mode and reports itself handled. The second finds nothing
        // to end and returns false, so the caller can leave the page.
        QVERIFY(m_model->handleBack());
        QVERIFY(!m_model->picking());
        QVERIFY(!m_model->handleBack());

        m_model->openWatchedMenu();
        QVERIFY(test::waitFor([&] { return m_ctx->top() != nullptr; }));
        m_ctx->top()->activate("pick");
        QVERIFY(test::waitFor([&] { return m_model->picking(); }));
        m_model->tapEpisode("201");
        m_model->tapEpisode("104");
        // Marks the picks of both seasons and ends pick mode at once, without waiting for
        // anything.
        m_model->markPicked(true);
        QVERIFY(!m_model->picking());
        QVERIFY(store()->isWatched("ep:201"));
        QVERIFY(store()->isWatched("ep:104"));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Marked as watched", false}));
    }

    void deletingTheHistoryForgetsEveryEpisode() {
        watch("101");
        store()->saveEpisodeProgress("series:7", "102", 60000, 2700000);
        store()->setSeriesPointer(7, "102", 1, 2);
        QVERIFY(openPage());
        // Set before the deletion starts, because the context answers the confirmation with it.
        m_ctx->confirmAnswer = true;
        QVERIFY(test::await(m_model->deleteHistoryNow()));
        QCOMPARE(m_ctx->asked.back().title, QStringLiteral("Delete watch history?"));
        QCOMPARE(m_ctx->asked.back().yes, QStringLiteral("Delete"));
        QVERIFY(m_ctx->asked.back().destructive);
        // Episode 101 was marked as watched and 102 was half seen; both kinds of record go, and
        // the pointer with them.
        QVERIFY(!store()->progress("ep:101"));
        QVERIFY(!store()->progress("ep:102"));
        QVERIFY(!store()->seriesPointer(7));
        QVERIFY(!m_model->actions().value("deleteHistory").toBool());
    }

    void aSeasonDownloadCountsWhatItQueued() {
        QVERIFY(openPage());
        // The terms first: dismissed, nothing is queued and nothing said.
        auto declined = m_model->downloadSeasonNow();
        QVERIFY(test::waitFor([&] { return qobject_cast<OfflineTermsDialog *>(m_ctx->top()) != nullptr; }));
        m_ctx->dismissTop();
        // The -1 stands for a task that gave no result, so it cannot be mistaken for a download
        // that queued 0 episodes.
        QCOMPARE(test::await(std::move(declined)).value_or(-1), 0);
        QVERIFY(m_ctx->toasts.empty());
        auto accepted = m_model->downloadSeasonNow();
        QVERIFY(test::waitFor([&] { return qobject_cast<OfflineTermsDialog *>(m_ctx->top()) != nullptr; }));
        auto *terms = qobject_cast<OfflineTermsDialog *>(m_ctx->top());
        terms->setChecked(true);
        terms->accept();
        // Only the selected season is queued, which is the four episodes of season 1.
        QCOMPARE(test::await(std::move(accepted)).value_or(-1), 4);
        QCOMPARE(m_ctx->toasts.back(), (Toast{"4 episodes added to the download queue.", false}));
        const QList<OfflineItem> queued = DownloadService::instance()->itemsFor("pa");
        QCOMPARE(queued.size(), 4);
        QCOMPARE(queued[0].key, QStringLiteral("ep:101"));
        QCOMPARE(queued[0].itemKey, QStringLiteral("series:7"));
        QCOMPARE(queued[0].subLine, QString::fromUtf8("S1 E1 · Ep 1"));
        QCOMPARE(queued[0].episode.value("number", 0), 1);
        // Accepted once: no question any more.
        const size_t asked = m_ctx->shown.size();
        // The terms are not shown again, so this call can be awaited directly. All four episodes
        // are already in the queue, hence 0 and the other toast.
        QCOMPARE(test::await(m_model->downloadSeasonNow()).value_or(-1), 0);
        QCOMPARE(m_ctx->shown.size(), asked);
        QCOMPARE(m_ctx->toasts.back(),
                 (Toast{"All episodes of this season are already downloaded or queued.", false}));
        // The service is reached through its shared instance(), so the items are taken out again
        // and not left for later tests. The loop runs over the copied list while items are
        // removed.
        for (const OfflineItem &i : queued)
            DownloadService::instance()->remove(i.id);
    }

    void collapseIsKeptPerSeries() {
        QVERIFY(openPage());
        QVERIFY(!m_model->collapsed());
        m_model->toggleCollapsed();
        // The second page has a new model, so the collapsed state can only come from storage.
        // Series 8 then shows that it is stored under the series and not for all pages.
        QVERIFY(openPage());
        QVERIFY(m_model->collapsed());
        QVERIFY(openPage(makeSeries(8)));
        QVERIFY(!m_model->collapsed());
    }

    void followAndUnfollow() {
        // The bell goes through the follow service: it stores the follow with the episode count
        // the source answers, and the page shows it as followed.
        FakeNotifier notes;
        // Declared after the notifier it gets a pointer to, so it is destroyed first.
        FollowService follows;
        follows.setServices(state(), &notes);
        QVERIFY(openPage());
        m_model->setFollowService(&follows);
        QVERIFY(!m_model->following());
        QVERIFY(test::await(m_model->bellNow()));
        QVERIFY(m_model->following());
        const Json entry = store()->followedSeries().value("7", Json());
        QVERIFY(entry.is_object());
        // Follows are keyed by the series id as text, and "c" holds the episode count, 2 × 4. The
        // -1 makes a missing count fail the comparison.
        QCOMPARE(entry.value("c", qint64(-1)), qint64(8));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"We'll let you know when a new episode is added", false}));
        QVERIFY(test::await(m_model->bellNow()));
        QVERIFY(!m_model->following());
        QVERIFY(!store()->isFollowingSeries(7));
        QCOMPARE(m_ctx->toasts.back(), (Toast{"Unfollowed", false}));
    }

    void anAccountChangeLeavesThePage() {
        QVERIFY(openPage());
        QCOMPARE(m_ctx->leaves, 0);
        // The page belongs to account A. Opening B must make the model ask its context to leave,
        // exactly once.
        QVERIFY(m_app->openAndIdle(m_b));
        QVERIFY(test::waitFor([&] { return m_ctx->leaves == 1; }));
    }
};

// The generated .moc file is included after this line because the class with Q_OBJECT is defined
// in this .cpp and not in a header.
QTEST_MAIN(TestSeriesDetail)
#include "tst_series_detail.moc"
