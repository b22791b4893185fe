// The online subtitle search page and the subtitle services page as their models see them: the
// wanted languages, the form's breakpoints and queries, the languages sheet's order, and both
// pages against loopback stand-ins of the two services over the real secure store.
#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/subtitles/subtitle_services.h"
#include "features/subtitles/subtitle_stand_in.h"
#include "fixtures/tls_front.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "support/secure_store_session.h"
#include "support/test_support.h"
#include "ui/media/online_subtitles_screen.h"
#include "ui/media/subtitle_services_screen.h"

#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace vexo;
using test::SubtitleStandIn;

namespace {

// services() passes this as the build's own OpenSubtitles key unless a test gives another.
// saveAndTestStoresAndChecks() looks for it in the Api-Key header once the user's own key is
// switched off.
const QString kBuiltIn = QStringLiteral("builtin0000000000000000000000000");

// Builds the body of an OpenSubtitles search answer from (id, language, downloads) tuples. The id
// also becomes the numeric file_id and part of the release name, so it has to be a number: "11"
// gives file_id 11 and "Release.11".
QByteArray osReply(const QList<std::tuple<QString, QString, qint64>> &items)
{
    // Made an array explicitly, because a default nlohmann value is null and an empty item list
    // would then be sent as null instead of [].
    nlohmann::json data = nlohmann::json::array();
    for (const auto &[id, lang, downloads] : items)
        data.push_back({{"id", id.toStdString()},
                        {"attributes",
                         {{"language", lang.toStdString()},
                          {"release", "Release." + id.toStdString()},
                          {"download_count", downloads},
                          {"files", {{{"file_id", id.toInt()}, {"file_name", "f.srt"}}}}}}});
    return QByteArray::fromStdString(nlohmann::json{{"data", data}}.dump());
}

// Keeps the order of the results, so comparing its output checks the sorting as well as which
// entries got through.
QStringList idsOf(const QList<OnlineSubtitle> &results)
{
    QStringList out;
    for (const OnlineSubtitle &r : results)
        out << r.id;
    return out;
}

}  // namespace

class TestOnlineSubtitlesScreen : public QObject {
    Q_OBJECT

    test::DataDir m_data;
    // Created in initTestCase() rather than with the object. services(), stored() and clearStore()
    // dereference it, so they can be used only after that.
    std::unique_ptr<test::SecureStoreSession> m_secure;
    SubtitleStandIn m_os;
    // m_os answers for OpenSubtitles and m_ss for SubSource. Both are started once; only their
    // routes and recorded requests are reset between tests.
    SubtitleStandIn m_ss;

    // The application-wide settings, not a copy: what one test writes here is still there for the
    // next one unless init() resets it.
    SettingsStore &settings() { return AppState::instance()->settings(); }
    std::unique_ptr<SubtitleServices> services(QString builtIn = kBuiltIn)
    {
        return std::make_unique<SubtitleServices>(SubtitleServices::Setup{
            SecureStore(&m_secure->messenger()), builtIn, OpenSubtitlesProvider::Endpoint{m_os.base(), "localhost"}, m_ss.base()});
    }
    // Reads one entry directly from the secure store, past the page and the services. A read that
    // fails and an entry that is absent both come out as nullopt.
    std::optional<QString> stored(const char *key)
    {
        const auto read = test::await(SecureStore(&m_secure->messenger()).read(QString::fromLatin1(key)));
        return read ? read->value : std::nullopt;
    }
    // Removes the four entries the accounts page writes. A further entry has to be added to this
    // list too, or its value would carry over into the next test.
    void clearStore()
    {
        for (const char *key : {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"})
            test::await(SecureStore(&m_secure->messenger()).remove(QString::fromLatin1(key)));
    }
    // The plain film query most tests start from: no season, ids or file hash. Turkish comes
    // before English on purpose, since several tests check what becomes of that order.
    static SubtitleQuery movie()
    {
        SubtitleQuery q;
        q.title = QStringLiteral("The Matrix");
        q.year = 1999;
        q.languages = {"tr", "en"};
        return q;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Many tests compare visible text such as "SubSource: works", so the language has to be
        // fixed before any page is built.
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        m_secure = std::make_unique<test::SecureStoreSession>(QStringLiteral("subscreens"));
        QVERIFY(test::await(AppState::instance()->init()));
        QVERIFY(AppState::instance()->hasSettings());
        // Done before any test sends a request, so that the certificates of the test CA are
        // already accepted in this process.
        QVERIFY(test::TestCa::trustInProcess());
        QVERIFY(m_os.start());
        QVERIFY(m_ss.start());
    }

    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        // Routes may hold lambdas that capture local variables of the test that set them, such as
        // its request counter. Clearing them here keeps a later request from running a handler
        // whose variables are gone.
        for (SubtitleStandIn *s : {&m_os, &m_ss}) {
            s->routes.clear();
            s->seen.clear();
            s->prefixRoute = {};
        }
        // Default answers for both services, so that a test has to script only what it is about.
        // They must be set after the clearing above, and a test replaces one by setting the same
        // path again.
        m_os.json("/api/v1/infos/formats", 200, "{\"data\":{}}");
        m_ss.json("/api/v1/movies/search", 200, "{\"data\":[]}");
        clearStore();
        settings().setOnlineSubtitleSource(QStringLiteral("all"));
        settings().setLangPrefsJson(Json::object());
        // theAutomaticSearchSwitchStoresAtOnce() begins by expecting the switch to be on, so this
        // value is a precondition and not just tidying.
        settings().setAutoOnlineSubtitles(true);
    }

    // ----- rules -----

    void wantedLanguages_data()
    {
        // "wishes" goes into the stored language preferences and "locale" becomes the app's
        // language. The locale counts only in the rows where the wishes are empty.
        QTest::addColumn<QStringList>("wishes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("wanted");
        // Turkish moves to the front and the others keep their order: en, tr, de becomes tr, en,
        // de.
        QTest::newRow("Turkish first, the rest in order") << QStringList{"en", "tr", "de"} << "en" << QStringList{"tr", "en", "de"};
        QTest::newRow("no wishes: the app's English") << QStringList() << "en" << QStringList{"en"};
        QTest::newRow("no wishes: the app's Turkish") << QStringList() << "tr" << QStringList{"tr"};
        QTest::newRow("wishes win over the app's language") << QStringList{"de", "fr"} << "tr" << QStringList{"de", "fr"};
    }
    void wantedLanguages()
    {
        QFETCH(QStringList, wishes);
        QFETCH(QString, locale);
        QFETCH(QStringList, wanted);
        LangPrefs prefs;
        prefs.subsRequired = wishes;
        settings().setLangPrefsJson(prefs.toJson());
        UiLanguage::instance()->setLocale(QLocale(locale));
        // The result is taken before the locale goes back to English, and compared only
        // afterwards. QCOMPARE leaves the function on a failure, so comparing first would let the
        // row's locale leak into later tests.
        const QStringList got = wantedSubtitleLanguages();
        UiLanguage::instance()->setLocale(QLocale(QLocale::English));
        QCOMPARE(got, wanted);
    }

    // The rows come in pairs on either side of a limit. One row needs 980 with the series fields
    // and 720 without them. The button's label has its own limit in each form: 1100 in one row,
    // 480 in two. So 979 with series gives two rows with a label, while one more pixel gives a
    // single row without it.
    void formBreakpoints_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("series");
        QTest::addColumn<bool>("oneRow");
        QTest::addColumn<bool>("label");
        QTest::newRow("979 series") << 979.0 << true << false << true;
        QTest::newRow("980 series") << 980.0 << true << true << false;
        QTest::newRow("719 film") << 719.0 << false << false << true;
        QTest::newRow("720 film") << 720.0 << false << true << false;
        QTest::newRow("1099 one row") << 1099.0 << false << true << false;
        QTest::newRow("1100 one row") << 1100.0 << false << true << true;
        QTest::newRow("479 two rows") << 479.0 << true << false << false;
        QTest::newRow("480 two rows") << 480.0 << true << false << true;
    }
    void formBreakpoints()
    {
        QFETCH(qreal, width);
        QFETCH(bool, series);
        QFETCH(bool, oneRow);
        QFETCH(bool, label);
        // The layout is worked out from the width and the series flag alone, so no page has to
        // exist.
        const OnlineSubtitlesScreen::FormLayout l = OnlineSubtitlesScreen::formLayout(width, series);
        QCOMPARE(l.oneRow, oneRow);
        QCOMPARE(l.buttonLabel, label);
    }

    // The sheet's rows after each tick or untick, worked out again as at every redraw.
    void languagesSheetOrder()
    {
        auto s = services();
        SubtitleQuery q = movie();
        q.languages = {"tr", "pt"};
        OnlineSubtitlesScreen page(q, s.get());
        // The expected fixed part of the sheet. "pt" is missing from it on purpose, to show how a
        // wanted language outside the list is handled.
        const QStringList fixed{"tr", "en", "de", "fr", "es", "ar", "ru", "it", "nl", "az"};
        auto rows = [&] { return OnlineSubtitlesScreen::langRowCodes(page.langs()); };
        // The chosen languages come first in their chosen order, then the fixed list without those
        // already shown. With tr and pt chosen that makes 11 rows: pt is extra, and tr is not
        // repeated.
        QCOMPARE(rows(), (QStringList{"tr", "pt", "en", "de", "fr", "es", "ar", "ru", "it", "nl", "az"}));
        page.toggleLang("de");  // ticked: moves up behind the others
        QCOMPARE(page.langs(), (QStringList{"tr", "pt", "de"}));
        QCOMPARE(rows(), (QStringList{"tr", "pt", "de", "en", "fr", "es", "ar", "ru", "it", "nl", "az"}));
        page.toggleLang("tr");  // unticked: back to its place in the fixed list
        QCOMPARE(rows(), (QStringList{"pt", "de", "tr", "en", "fr", "es", "ar", "ru", "it", "nl", "az"}));
        page.toggleLang("pt");  // not in the fixed list: leaves the sheet
        // The pattern drops exactly "de" from the fixed list, so the expected rows are de followed
        // by the other nine in their usual order.
        QCOMPARE(rows(), (QStringList{"de"} + QStringList(fixed).filter(QRegularExpression("^(?!de$)"))));
        // Unticking the only language left changes nothing, so a search always has at least one
        // language to ask for.
        page.toggleLang("de");  // the last one stays
        QCOMPARE(page.langs(), QStringList{"de"});
        QCOMPARE(page.langsLabel(), QString("German"));
    }

    // "keepsIds" tells whether the native title, the TMDB id and the file hash survive. They do
    // while the title is untouched or blank, and then the incoming title is used again. A new
    // title drops them, because they belong to the old one.
    void theFormsQuery_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<bool>("series");
        QTest::addColumn<QString>("wantTitle");
        QTest::addColumn<bool>("keepsIds");
        // Qt Test matches the type of each row value with its column, so the rows spell out
        // std::optional; a plain 1999 would be an int and would not fit.
        QTest::addColumn<std::optional<int>>("wantYear");
        QTest::addColumn<std::optional<int>>("wantSeason");
        QTest::newRow("untouched") << "Matrisin Sirri" << "1999" << true << "The Matrix" << true << std::optional(1999) << std::optional(1);
        QTest::newRow("emptied title") << "  " << "1999" << true << "The Matrix" << true << std::optional(1999) << std::optional(1);
        QTest::newRow("new title") << " Matrix Reloaded " << "2003" << true << "Matrix Reloaded" << false << std::optional(2003) << std::optional(1);
        // The year has to be a number as a whole: "2019a" is not cut down to 2019 but leaves the
        // year out, as an empty field does.
        QTest::newRow("2019a sends no year") << "" << "2019a" << true << "The Matrix" << true << std::optional<int>() << std::optional(1);
        QTest::newRow("series off sends no numbers") << "" << "" << false << "The Matrix" << true << std::optional<int>() << std::optional<int>();
    }
    void theFormsQuery()
    {
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(bool, series);
        QFETCH(QString, wantTitle);
        QFETCH(bool, keepsIds);
        QFETCH(std::optional<int>, wantYear);
        QFETCH(std::optional<int>, wantSeason);
        auto s = services();
        SubtitleQuery q = movie();
        // The dot shows the cleaning: the field opens with "Matrisin Sirri". The "untouched" row
        // writes that same text back, which must not count as a new title.
        q.nativeTitle = QStringLiteral("Matrisin.Sirri");
        q.tmdbId = 603;
        q.fileHash = QStringLiteral("0123456789abcdef");
        q.fileName = QStringLiteral("The.Matrix.S01E02.mkv");
        // A query with a season and an episode opens the page with the series fields on; the row
        // "series off" then checks that both numbers are left out although they are still filled
        // in.
        q.season = 1;
        q.episode = 2;
        OnlineSubtitlesScreen page(q, s.get());
        // The field opens with the cleaned production title; the Series chip is on.
        QCOMPARE(page.titleText(), QString("Matrisin Sirri"));
        QVERIFY(page.series());
        QCOMPARE(page.seasonText(), QString("1"));
        QCOMPARE(page.episodeText(), QString("2"));
        page.setTitleText(title);
        page.setYearText(year);
        page.setSeries(series);
        const SubtitleQuery got = page.formQuery();
        QCOMPARE(got.title, wantTitle);
        QCOMPARE(got.nativeTitle.has_value(), keepsIds);
        QCOMPARE(got.tmdbId.has_value(), keepsIds);
        QCOMPARE(got.fileHash.has_value(), keepsIds);
        QCOMPARE(got.fileName, q.fileName);  // always carried over
        QCOMPARE(got.year, wantYear);
        QCOMPARE(got.season, wantSeason);
        // Season and episode go together: either both are sent or neither.
        QCOMPARE(got.episode.has_value(), wantSeason.has_value());
        QCOMPARE(got.languages, q.languages);
    }

    // ----- the accounts page -----

    void saveAndTestStoresAndChecks()
    {
        auto s = services();
        m_os.json("/api/v1/login", 200, "{\"token\":\"t\"}");
        SubtitleServicesScreen page;
        page.setServices(s.get());
        QVERIFY(test::waitFor([&] { return page.loaded(); }));
        QVERIFY(page.password().isEmpty());
        QVERIFY(!page.ownKeyOn());
        // Each field gets blanks around its value. The user name and the keys are stored trimmed,
        // while the password keeps its blanks, since they may be part of it.
        page.setUser(" neo ");
        page.setPassword(" my pass ");
        page.setOwnKeyOn(true);
        page.setOwnKey("  ownkey ");
        page.setSubsourceKey(" sskey\t");
        QVERIFY(test::await(page.saveAndTest()));
        QCOMPARE(stored("subsvc.osUser"), std::optional<QString>("neo"));
        QCOMPARE(stored("subsvc.osPass"), std::optional<QString>(" my pass "));
        QCOMPARE(stored("subsvc.osKey"), std::optional<QString>("ownkey"));
        QCOMPARE(stored("subsvc.subsourceKey"), std::optional<QString>("sskey"));
        QCOMPARE(page.statuses(), (QStringList{"OpenSubtitles: works", "SubSource: works"}));
        // The sign-in used the password as typed and the own key.
        const QList<HttpRequest> logins = m_os.to("/api/v1/login");
        QCOMPARE(logins.size(), 1);
        // The quotes are part of the search text: they show that the blanks lie inside the JSON
        // string and were not trimmed on the way.
        QVERIFY(logins[0].body.contains("\" my pass \""));
        QCOMPARE(logins[0].header("Api-Key"), QByteArray("ownkey"));

        // A new page: the stored password never comes back into the field.
        auto again = services();
        SubtitleServicesScreen second;
        second.setServices(again.get());
        // The stored accounts are read asynchronously; before loaded() the fields do not yet show
        // what is in the store.
        QVERIFY(test::waitFor([&] { return second.loaded(); }));
        QCOMPARE(second.password(), QString::fromUtf8(SubtitleServicesScreen::kMask));
        QVERIFY(second.passwordHidden());
        QVERIFY(second.ownKeyOn());
        QCOMPARE(second.ownKey(), QString("ownkey"));
        second.togglePasswordHidden();  // the eye shows the bullets, nothing else
        QCOMPARE(second.password(), QString::fromUtf8(SubtitleServicesScreen::kMask));
        // Untouched, it keeps the stored password; the own key off removes the key, the
        // built-in one is checked; a refused key of SubSource is its own line.
        m_os.seen.clear();
        // Replaces the default answer, so that one save gives two different outcomes and the
        // status lines can be told apart by service.
        m_ss.json("/api/v1/movies/search", 403, "{}");
        second.setOwnKeyOn(false);
        QVERIFY(test::await(second.saveAndTest()));
        QCOMPARE(stored("subsvc.osPass"), std::optional<QString>(" my pass "));
        QCOMPARE(stored("subsvc.osKey"), std::optional<QString>());
        // value(0) yields an empty request when none was recorded, so a missing request makes the
        // comparison fail instead of reading past the list.
        QCOMPARE(m_os.to("/api/v1/infos/formats").value(0).header("Api-Key"), kBuiltIn.toUtf8());
        QCOMPARE(second.statuses(),
                 (QStringList{"OpenSubtitles: works", "SubSource: the key or the account was refused."}));

        // Typing into the mask replaces it; emptied fields delete their entries.
        second.setPassword(QString::fromUtf8(SubtitleServicesScreen::kMask) + "x");
        // Only what was typed besides the bullets counts: the mask plus "x" becomes the password
        // "x".
        QCOMPARE(second.password(), QString("x"));
        second.setPassword(QString());
        second.setUser(QString());
        second.setSubsourceKey(QString());
        // Forgets the SubSource requests of the earlier saves, so the check for none at the end
        // speaks only about this one.
        m_ss.seen.clear();
        QVERIFY(test::await(second.saveAndTest()));
        for (const char *key : {"subsvc.osKey", "subsvc.osUser", "subsvc.osPass", "subsvc.subsourceKey"})
            QVERIFY2(!stored(key), key);
        // No SubSource key: no SubSource line and no SubSource request.
        QCOMPARE(second.statuses(), QStringList{"OpenSubtitles: works"});
        QVERIFY(m_ss.seen.isEmpty());
    }

    void erasingTheMaskEmptiesTheField()
    {
        // Written before the page exists, so that the page loads with the mask in its password
        // field.
        QVERIFY(test::await(SecureStore(&m_secure->messenger()).write("subsvc.osPass", "secret")));
        auto s = services();
        SubtitleServicesScreen page;
        page.setServices(s.get());
        QVERIFY(test::waitFor([&] { return page.loaded(); }));
        // Bullets with no typed character among them are what is left after erasing in the mask.
        // The whole field is emptied, so the remaining bullets are not taken for a password.
        page.setPassword(QString::fromUtf8("\u2022\u2022\u2022\u2022\u2022\u2022\u2022"));
        QCOMPARE(page.password(), QString());
        // This is what sets an emptied field apart from an untouched mask: saving the untouched
        // one keeps the stored password, saving the emptied one deletes it.
        QVERIFY(page.passwordChanged());
    }

    void theAutomaticSearchSwitchStoresAtOnce()
    {
        // No services are set here: the switch works on the settings alone and needs no save.
        SubtitleServicesScreen page;
        QSignalSpy changed(&page, &SubtitleServicesScreen::autoOnlineChanged);
        QVERIFY(page.autoOnline());
        page.setAutoOnline(false);
        QVERIFY(!settings().autoOnlineSubtitles());
        settings().setAutoOnlineSubtitles(true);  // changed elsewhere: the page follows
        QVERIFY(page.autoOnline());
        // At least one signal for the page's own change and one for the change made through the
        // settings; more are allowed.
        QVERIFY(changed.size() >= 2);
    }

    void linksGoToTheBuildsSites()
    {
        QList<QUrl> opened;
        // launcher() and sites() hand out shared values that the test overwrites in place, so
        // copies are kept to put back at the end.
        const auto keep = SubtitleServicesScreen::launcher();
        const SubtitleServicesScreen::Sites sites = SubtitleServicesScreen::sites();
        SubtitleServicesScreen::launcher() = [&](const QUrl &u) { opened << u; };
        {
            // Without sites the page falls back to the plain service name, offers no links, and
            // the open calls do nothing.
            SubtitleServicesScreen::sites() = {};
            SubtitleServicesScreen page;
            QCOMPARE(page.osTitle(), QString("OpenSubtitles"));
            QVERIFY(!page.osLinks() && !page.ssLink());
            page.openSignUp();
            page.openSubSource();
            QVERIFY(opened.isEmpty());
        }
        {
            SubtitleServicesScreen::sites() = {QUrl("https://www.subs.example"), QUrl("https://subsrc.example")};
            SubtitleServicesScreen page;
            QCOMPARE(page.osTitle(), QString("www.subs.example"));
            QCOMPARE(page.ssStep1(), QString("1. Open a free account on subsrc.example."));
            page.openSignUp();
            page.openApiKeys();
            page.openSubSource();
        }
        // Put back before the final comparison, which leaves the function on failure. The test's
        // launcher also refers to the local list and must not outlive it.
        SubtitleServicesScreen::launcher() = keep;
        SubtitleServicesScreen::sites() = sites;
        // The sign-up and key pages are paths added to the OpenSubtitles site, while the SubSource
        // address is opened as it is.
        QCOMPARE(opened, (QList<QUrl>{QUrl("https://www.subs.example/users/sign_up"), QUrl("https://www.subs.example/consumers"),
                                      QUrl("https://subsrc.example")}));
    }

    // ----- the search page -----

    void searchesShowTheWantedLanguagesAndTheNewestAnswer()
    {
        auto s = services();
        int asked = 0;
        m_os.routes["/api/v1/subtitles"] = [&](HttpExchange *ex) {
            // The first answer is slow and ends after the second one.
            const int n = ++asked;
            // The two answers share no id, so the list shows which one won. The French entry has
            // by far the most downloads, so it would stand out if the languages were not filtered.
            const QByteArray body = n == 1 ? osReply({{"11", "tr", 5}}) : osReply({{"21", "tr", 1}, {"22", "fr", 900}, {"23", "en", 0}});
            // The exchange is the timer's context object: if it is destroyed before the time is
            // up, the handler is not run on a dead pointer.
            QTimer::singleShot(n == 1 ? 800 : 0, ex, [ex, body] { ex->respond(200, body, "application/json"); });
        };
        OnlineSubtitlesScreen page(movie(), s.get());
        QVERIFY(test::waitFor([&] { return page.accountsLoaded() && page.searching(); }));
        // Waits until the first request has really arrived. Otherwise the second search could get
        // there first and receive the slow answer meant for the first.
        QVERIFY(test::waitFor([&] { return asked == 1; }));
        page.again();
        QVERIFY(test::waitFor([&] { return !page.searching(); }));
        QCOMPARE(idsOf(page.resultList()), (QStringList{"21", "23"}));  // French is not asked for
        // Longer than the 800 ms of the first answer, so by now a late result would have replaced
        // the list if it were still accepted.
        test::settle(1200);
        QCOMPARE(asked, 2);
        QCOMPARE(idsOf(page.resultList()), (QStringList{"21", "23"}));
        const QVariantList rows = page.results();
        QCOMPARE(rows[0].toMap()["info"].toString(), QString("OpenSubtitles · 1 downloads"));
        // A count of 0 is left out of the line altogether, unlike the 1 in the row above.
        QCOMPARE(rows[1].toMap()["info"].toString(), QString("OpenSubtitles"));
        QCOMPARE(rows[0].toMap()["lang"].toString(), QString("tr"));
        // The first search asked for the incoming query with the page's languages.
        QCOMPARE(m_os.to("/api/v1/subtitles").value(0).queryValue("year"), QString("1999"));
        // The page's languages are tr, en, but the request lists them alphabetically.
        QCOMPARE(m_os.to("/api/v1/subtitles").value(0).queryValue("languages"), QString("en,tr"));
    }

    void aSpentQuotaIsThePickError()
    {
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"31", "tr", 3}, {"32", "en", 2}}));
        int downloads = 0;
        m_os.routes["/api/v1/download"] = [&](HttpExchange *ex) {
            ++downloads;
            // The delay keeps the first download open, so the second pick surely falls into it.
            QTimer::singleShot(300, ex, [ex] { ex->respond(406, "{\"message\":\"quota\"}", "application/json"); });
        };
        OnlineSubtitlesScreen page(movie(), s.get());
        QVERIFY(test::waitFor([&] { return page.accountsLoaded() && !page.searching() && page.resultList().size() == 2; }));
        page.pick(0);
        // Checked without waiting: pick() has to set the flag before it returns, since that flag
        // is what turns a second tap away.
        QVERIFY(page.fetching());
        QVERIFY(page.results()[0].toMap()["fetching"].toBool());
        page.pick(1);  // a second tap while one downloads is ignored
        QVERIFY(test::waitFor([&] { return !page.fetching(); }));
        QCOMPARE(downloads, 1);
        QCOMPARE(page.pickError(), QString("OpenSubtitles: today's downloads are used up."));
        QCOMPARE(page.resultList().size(), 2);  // the results stay
        QVERIFY(!page.closed());
    }

    void aPickClosesWithTheSubtitleAndIsCached()
    {
        // Declared before the services, so it is destroyed after them and the directory exists for
        // as long as they may write to it.
        QTemporaryDir cache;
        auto s = services();
        s->setCacheDir(cache.path());
        m_os.json("/api/v1/subtitles", 200, osReply({{"41", "tr", 3}}));
        m_os.routes["/api/v1/download"] = [this](HttpExchange *ex) {
            ex->respond(200, "{\"link\":\"" + m_os.base().toString().toUtf8() + "/f/41.srt\",\"file_name\":\"Matrix.tr.srt\"}",
                        "application/json");
        };
        m_os.routes["/f/41.srt"] = [](HttpExchange *ex) { ex->respond(200, "1\n00:00:00,000 --> 00:00:02,000\nMerhaba\n"); };
        OnlineSubtitlesScreen page(movie(), s.get());
        QSignalSpy finished(&page, &OnlineSubtitlesScreen::finished);
        QVERIFY(test::waitFor([&] { return page.resultList().size() == 1; }));
        page.pick(0);
        QVERIFY(finished.wait(vexo::test::kHangMs));
        QVERIFY(page.result());
        // The name comes from the download answer, not from the "f.srt" of the search result.
        QCOMPARE(page.result()->name, QString("Matrix.tr.srt"));
        QCOMPARE(page.result()->lang, QString("tr"));
        // The pick is the sure choice for the query the page searched.
        QVERIFY(test::waitFor([&] { return test::await(s->readCache(*page.lastQuery())).value_or(std::nullopt).has_value(); }));
    }

    void aSourceWithoutAKeyLeadsToTheAccountsPage()
    {
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"51", "tr", 3}}));
        m_ss.json("/api/v1/movies/search", 200, "{\"data\":[{\"movieId\":7,\"type\":\"movie\",\"releaseYear\":1999}]}");
        // SubSource is asked in two steps: the film search gives a movie, then this route gives
        // its subtitles. Languages are asked by their full names, and only the Turkish request
        // gets an entry, so a single result is expected for the two wanted languages.
        m_ss.routes["/api/v1/subtitles"] = [](HttpExchange *ex) {
            // One list per language asked.
            const bool turkish = ex->request().queryValue("language") == "turkish";
            ex->respond(200, turkish ? "{\"data\":[{\"subtitleId\":61,\"language\":\"turkish\",\"releaseInfo\":[\"SS\"]}]}"
                                     : "{\"data\":[]}",
                        "application/json");
        };
        OnlineSubtitlesScreen page(movie(), s.get());
        QVERIFY(test::waitFor([&] { return page.accountsLoaded() && !page.searching(); }));
        QVERIFY(m_ss.seen.isEmpty());  // all services, and SubSource has no key
        // The entries are reached by position: 0 is "all" and 2 is SubSource, so a change of their
        // order has to be followed here.
        const QVariantMap ssEntry = page.sources()[2].toMap();
        QCOMPARE(ssEntry["name"].toString(), QString("subsource"));
        QVERIFY(ssEntry["needsKey"].toBool());
        QVERIFY(page.sources()[0].toMap()["selected"].toBool());
        // Without a page item the accounts page cannot show; coming back, a key is there.
        QVERIFY(test::await(s->accounts().save(std::nullopt, {}, {}, "sskey")));
        // Drops the requests of the opening search, which did ask OpenSubtitles, so that the later
        // check covers only the search after the choice.
        m_os.seen.clear();
        QVERIFY(test::await(page.pickSourceTask(SubtitleSource::subsource)));
        QCOMPARE(page.chosenSource(), SubtitleSource::subsource);
        QCOMPARE(settings().onlineSubtitleSource(), QString("subsource"));
        QVERIFY(test::waitFor([&] { return !page.searching() && !page.resultList().isEmpty(); }));
        QCOMPARE(idsOf(page.resultList()), QStringList{"61"});
        QVERIFY(m_os.to("/api/v1/subtitles").isEmpty());  // SubSource only
        QVERIFY(page.keyNote().isEmpty());
        QVERIFY(!page.sourceWarning());
    }

    void aChosenSourceThatLostItsKeySearchesAll()
    {
        // Set before the page is built, which takes its source from the settings. init() has
        // emptied the store, so this source has no key.
        settings().setOnlineSubtitleSource(QStringLiteral("subsource"));
        auto s = services();
        m_os.json("/api/v1/subtitles", 200, osReply({{"71", "en", 3}}));
        OnlineSubtitlesScreen page(movie(), s.get());
        QCOMPARE(page.chosenSource(), SubtitleSource::subsource);
        QVERIFY(page.keyNote().isEmpty());  // nothing is said before the accounts are read
        QVERIFY(test::waitFor([&] { return page.accountsLoaded() && !page.searching() && !page.resultList().isEmpty(); }));
        // The chosen source and the one really searched are kept apart: the choice was SubSource,
        // the search covers all, and the label shows the one in use.
        QCOMPARE(page.effectiveSource(), SubtitleSource::all);
        QVERIFY(page.sourceWarning());
        QCOMPARE(page.sourceLabel(), QString("All"));
        QCOMPARE(page.keyNote(), QString("SubSource has no API key yet: searching all services for now."));
    }

    void noServiceAtAll()
    {
        // No built-in key and an empty store leave both services without a key, so the page must
        // not start a search or send anything.
        auto s = services(QString());
        OnlineSubtitlesScreen page(movie(), s.get());
        QVERIFY(test::waitFor([&] { return page.accountsLoaded(); }));
        QVERIFY(!page.anyService());
        QVERIFY(!page.searching());
        QVERIFY(m_os.seen.isEmpty() && m_ss.seen.isEmpty());
    }

    void languagesSearchAgainOnlyOnANewSet()
    {
        auto s = services();
        // The same answer goes to every search, so the German entry can show up only once the page
        // itself wants German.
        m_os.json("/api/v1/subtitles", 200, osReply({{"81", "tr", 3}, {"82", "de", 3}}));
        OnlineSubtitlesScreen page(movie(), s.get());
        QVERIFY(test::waitFor([&] { return page.accountsLoaded() && !page.searching(); }));
        QCOMPARE(m_os.to("/api/v1/subtitles").size(), 1);
        // Unticked and ticked again: the same set, no search (the order alone changed).
        page.languagesOpened();
        // Unticking takes tr out of tr, en, and ticking it again adds it at the end, which gives
        // en, tr. The sets are compared without regard to order, so closing the sheet starts no
        // search.
        page.toggleLang("tr");
        page.toggleLang("tr");
        page.languagesClosed();
        QCOMPARE(page.langs(), (QStringList{"en", "tr"}));
        QVERIFY(!page.searching());
        page.languagesOpened();
        page.toggleLang("de");
        page.languagesClosed();
        // Ticking alone sends nothing; closing the sheet with a new set starts the search at once.
        QVERIFY(page.searching());
        QVERIFY(test::waitFor([&] { return !page.searching(); }));
        QCOMPARE(m_os.to("/api/v1/subtitles").size(), 2);
        QCOMPARE(idsOf(page.resultList()), (QStringList{"81", "82"}));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included below it for its
// signals and slots code to be compiled in.
QTEST_MAIN(TestOnlineSubtitlesScreen)
#include "tst_online_subtitles_screen.moc"
