/*
 * Brings subtitles to the on-demand title that plays: files offered beside it, one automatic
 * online find, or a pick the viewer makes over the player. loadFileSubtitles handles the offered
 * files and turns to maybeFindOnline when there are none; the other ways end in addDecoded, which
 * decodes the bytes on a worker, gives the text to the video and shows a note. The work is done in
 * coroutines that can outlive the page or the title they began for. After a wait they therefore
 * test a weak pointer to this object before touching its page or state, and compare s.openGen or
 * the file title to see whether the same source still plays.
 */
#include "tv/player/tv_player_subtitles.h"

#include "core/clock.h"
#include "core/worker.h"
#include "data/catalog/lang_hints.h"
#include "data/iptv_source.h"
#include "data/stores/settings_store.h"
#include "features/subtitles/player_online_subtitles.h"
#include "features/subtitles/subtitle_matching.h"
#include "features/subtitles/subtitle_services.h"
#include "l10n/ui_language.h"
#include "player/subtitle_decoding.h"
#include "player/tv_video.h"
#include "tv/media/tv_subtitle_picker.h"
#include "tv/player/tv_player_spine.h"
#include "tv/player/tv_player_vod.h"

#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace vexo {

namespace {

QString appLanguage() { return UiLanguage::instance()->l10n().localeName(); }

// The codes in `wanted` must already be in the form normalizeLangCode gives, as they are compared
// as they stand. A track whose language yields no code counts as not wanted, so a title with only
// untagged tracks still leads to a search.
bool anyWanted(const QList<TvTrack> &tracks, const QStringList &wanted) {
    for (const TvTrack &t : tracks) {
        const std::optional<QString> code = normalizeLangCode(t.language);
        if (code && wanted.contains(*code))
            return true;
    }
    return false;
}

}  // namespace

// Keeps references to the page and its state, so both must outlive this object.
TvPlayerSubtitles::TvPlayerSubtitles(TvPlayerSpine &page) : p(page), s(page.state()) {}

// Asked anew at each call, not kept; null when the page was given no getter or the getter has
// nothing.
SubtitleServices *TvPlayerSubtitles::services() const {
    return p.services().subtitleServices ? p.services().subtitleServices() : nullptr;
}

QString TvPlayerSubtitles::encoding() const {
    const SettingsStore *st = p.settings();
    return st ? st->subtitleEncoding() : u"auto"_s;
}

QString TvPlayerSubtitles::addedNote(const QString &name) const {
    return tr2(u"Subtitle added: "_s, u"Altyazı eklendi: "_s) + name;
}

// Also the sign that the engine has read the file's tracks; false while there is no video.
bool TvPlayerSubtitles::hasAudio() const { return s.video && !s.video->audioTracks().isEmpty(); }

void TvPlayerSubtitles::resetSubDelay() {
    // Cleared even without a video, so the shared state does not carry the last title's delay
    // over.
    s.subDelay = 0.0;
    if (s.video)
        s.video->setSubtitleDelay(0.0);
}

void TvPlayerSubtitles::findOnlineSoon() {
    // Outside the video notification that made the tracks known.
    QPointer<TvPlayerSubtitles> self(this);
    // With `this` as the timer's context the shot is dropped if the object dies first; mounted()
    // covers a page that has closed while the object still lives.
    QTimer::singleShot(0, this, [self] {
        if (self && self->p.mounted())
            self->maybeFindOnline();
    });
}

QStringList TvPlayerSubtitles::wantedLangs() const {
    QStringList wishes;
    if (const SettingsStore *st = p.settings())
        if (const std::optional<LangPrefs> prefs = LangPrefs::fromJson(st->langPrefsJson()))
            wishes = prefs->subsRequired;
    // Missing settings or unreadable wishes leave the list empty; the interface language is passed
    // along in either case.
    return wantedSubtitleLanguages(wishes, appLanguage());
}

QCoro::Task<> TvPlayerSubtitles::loadFileSubtitles(QString title) {
    QPointer<TvPlayerSubtitles> self(this);
    const auto stale = [self, title] {
        return !self || !self->p.mounted() || self->s.fileTitle != title || !self->s.video;
    };
    // Copied into the coroutine, so the function object survives the wait even if the page and its
    // description go.
    const auto loader = p.screen().subtitleLoader;
    QList<TvSubtitleFile> offered;
    if (loader) {
        try {
            offered = co_await loader(title);
        } catch (...) {
            co_return;  // a failing loader adds nothing and says nothing
        }
    }
    // The title serves as the ticket here: once s.fileTitle names another file, what was loaded
    // belongs to the one left behind.
    if (stale())
        co_return;
    if (offered.isEmpty()) {
        // maybeFindOnline judges by the languages of the known tracks, so it waits for them. After
        // 30 polls of 500 ms, 15 s, it runs even if no audio track has turned up.
        for (int waits = 0; !hasAudio() && waits < kAudioPolls; ++waits) {
            co_await Clock::delay(kPollMs);
            if (stale())
                co_return;
        }
        maybeFindOnline();
        co_return;
    }
    // Subtitles added before the engine knows the file would go with its open.
    for (int i = 0; i < kDurationPolls && s.video->duration() <= 0; ++i) {
        // The loop condition reads s.video directly; the stale() test after each wait also covers
        // a video that has gone.
        co_await Clock::delay(kPollMs);
        if (stale())
            co_return;
    }
    // Read once, so the files of one batch are decoded with the same settings.
    const QString codePage = encoding();
    const QString language = appLanguage();
    // The last first: each added file becomes the selected one, so the best match ends selected.
    for (qsizetype i = offered.size() - 1; i >= 0; --i) {
        // The index is signed so that the loop can end below zero: three files are added as 2, 1,
        // 0.
        const TvSubtitleFile file = offered[i];
        const QByteArray bytes = file.bytes;
        // The worker gets copies of all it reads and touches neither the page nor the state.
        const DecodedSubtitle decoded =
            co_await runWorker([bytes, codePage, language] { return decodeSubtitle(bytes, codePage, language); });
        if (stale())
            co_return;
        // This shared pointer keeps the video alive through the wait, even if the page replaces it
        // meanwhile.
        std::shared_ptr<TvVideo> video = s.video;
        co_await video->addSubtitle(decoded.text, subtitleFileLang(file.name), file.name);
        if (stale())
            co_return;
    }
    // One note for the whole batch, naming the file that was added last and so ended selected.
    p.vod().showNote(tr2(u"Subtitle found: "_s, u"Altyazı bulundu: "_s) + offered.first().name);
}

QCoro::Task<> TvPlayerSubtitles::maybeFindOnline() {
    if (p.live() || m_autoFindGen == s.openGen)
        co_return;
    // Marked before the checks below, so an attempt that stops at one of them is not repeated
    // within the same open.
    m_autoFindGen = s.openGen;
    const SettingsStore *st = p.settings();
    // Settings not yet loaded mean no search, unlike encoding(), which falls back to a default.
    if (!st || !st->autoOnlineSubtitles() || !s.video)
        co_return;
    const int gen = s.openGen;
    const QStringList wanted = wantedLangs();
    // The viewer already hears or reads a wanted language.
    if (anyWanted(s.video->audioTracks(), wanted) || anyWanted(s.video->subtitleTracks(), wanted))
        co_return;
    QPointer<SubtitleServices> services = this->services();
    if (!services)
        co_return;
    QPointer<TvPlayerSubtitles> self(this);
    const auto current = [self, gen] { return self && self->p.mounted() && self->s.openGen == gen; };
    // Loaded before any() is asked. Without an account the request is not built, which saves
    // hashing the file on a file page.
    co_await services->accounts().load();
    if (!current() || !services || !services->accounts().any())
        co_return;
    const std::optional<SubtitleQuery> query = co_await subtitleQuery();
    if (!current() || !services || !query)
        co_return;
    std::optional<FetchedSubtitle> found;
    try {
        found = co_await services->autoFind(*query);
    } catch (...) {
        co_return;  // a failed search adds nothing and says nothing
    }
    if (!current() || !found)
        co_return;
    // No wait lies between the check above and addDecoded's own reading of s.openGen, so both
    // refer to the same open.
    co_await addFetched(*found, subtitleFoundToast(UiLanguage::instance()->l10n(), *found));
}

QCoro::Task<std::optional<SubtitleQuery>> TvPlayerSubtitles::subtitleQuery() {
    if (p.live())
        co_return std::nullopt;
    // The automatic search and the viewer's search panel share this request within one open.
    if (m_query && m_queryGen == s.openGen)
        co_return m_query;
    const int gen = s.openGen;
    const QStringList wanted = wantedLangs();
    QPointer<TvPlayerSubtitles> self(this);
    std::optional<SubtitleQuery> query;
    if (p.filePage()) {
        const QString url = s.fileUrl.value_or(QString());
        const QString title = s.fileTitle.value_or(QString());
        // Waits at most kHashMs for the hash; the request is built from the file name with or
        // without it.
        const std::optional<QString> hash = url.isEmpty() ? std::nullopt : co_await openSubtitlesHashWithin(url, kHashMs);
        if (!self)
            co_return std::nullopt;
        query = queryFromFileName(title, wanted, hash);
    } else {
        if (!s.item)
            co_return std::nullopt;
        // Keyed by the open: a request is built once per open, whatever its address.
        const OnlineSubtitleTitle title = onlineSubtitleTitleOf(s.item, s.episode, u"open:"_s + QString::number(gen));
        const std::shared_ptr<IptvSource> source = p.services().source ? p.services().source() : nullptr;
        PlayerOnlineSubtitles builder(nullptr);
        query = co_await builder.subtitleQuery(title, wanted, providerInfoLookupOf(source, s.item));
        // Tests the object alone: a request finished after another open is still returned, and the
        // callers decide whether it is current.
        if (!self)
            co_return std::nullopt;
    }
    // A slow build must not replace a newer one: begun at open 4 and finished after open 5 stored
    // its own, it fails 4 >= 5. An empty result is not kept, so the next call tries again.
    if (query && gen >= m_queryGen) {
        m_query = query;
        m_queryGen = gen;
    }
    co_return query;
}

QCoro::Task<> TvPlayerSubtitles::addFetched(FetchedSubtitle fetched, QString note) {
    // An empty code is passed on as no language at all.
    const std::optional<QString> lang = fetched.lang.isEmpty() ? std::nullopt : std::optional<QString>(fetched.lang);
    co_await addDecoded(fetched.bytes, lang, fetched.name, note);
}

QCoro::Task<> TvPlayerSubtitles::addDecoded(QByteArray bytes, std::optional<QString> lang, QString name, QString note) {
    QPointer<TvPlayerSubtitles> self(this);
    const int gen = s.openGen;
    const QString codePage = encoding();
    const QString language = appLanguage();
    const DecodedSubtitle decoded =
        co_await runWorker([bytes, codePage, language] { return decodeSubtitle(bytes, codePage, language); });
    // Nothing goes to a source opened meanwhile.
    if (!self || !p.mounted() || s.openGen != gen || !s.video)
        co_return;
    std::shared_ptr<TvVideo> video = s.video;
    co_await video->addSubtitle(decoded.text, lang, name);
    if (!self || !p.mounted())
        co_return;
    p.vod().showNote(note);
}

QCoro::Task<> TvPlayerSubtitles::pickOnlineSubtitle() {
    if (!onlinePanel || !p.mounted())
        co_return;
    QPointer<TvPlayerSubtitles> self(this);
    // Handed over as a function, so the request is built when the panel asks for it; a panel that
    // outlives this object gets none.
    const QuerySource query = [self]() -> QCoro::Task<std::optional<SubtitleQuery>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->subtitleQuery();
    };
    // Carries the pick out of the dialog, whose own result stays empty.
    auto picked = std::make_shared<std::optional<FetchedSubtitle>>();
    const OnlinePanel panel = onlinePanel;
    QPointer<QQuickItem> context = p.view;
    co_await p.overPlayer([panel, context, query, picked]() -> QCoro::Task<std::optional<QVariant>> {
        *picked = co_await panel(context, query);
        co_return std::nullopt;
    });
    if (!self || !*picked || !p.mounted())
        co_return;
    const FetchedSubtitle fetched = **picked;
    co_await addFetched(fetched, addedNote(fetched.name));
}

QString TvPlayerSubtitles::networkSearchTitle() const {
    if (p.filePage())
        return s.fileTitle.value_or(QString());
    return networkSubtitleTitle(onlineSubtitleTitleOf(s.item, s.episode, QString()));
}

bool TvPlayerSubtitles::canPickNetworkSubtitle() const { return !p.live() && tvMediaBackend() != nullptr; }

QCoro::Task<> TvPlayerSubtitles::pickNetworkSubtitle() {
    TvMediaBackend *backend = tvMediaBackend();
    if (!backend || p.live() || !p.mounted())
        co_return;
    // A catalog title has no saved-server folder, so the picker starts without one.
    const std::optional<TvFolderRef> folder = p.filePage() ? p.screen().folder : std::nullopt;
    const QString videoName = networkSearchTitle();
    const NetworkPicker picker = networkPicker ? networkPicker : NetworkPicker(&showTvSubtitlePicker);
    QPointer<TvPlayerSubtitles> self(this);
    // The backend can go before the dialog runs; the picker is then not called and nothing counts
    // as picked.
    QPointer<TvMediaBackend> alive(backend);
    QPointer<QQuickItem> context = p.view;
    auto picked = std::make_shared<std::optional<TvSubtitleFile>>();
    co_await p.overPlayer([picker, context, alive, folder, videoName, picked]() -> QCoro::Task<std::optional<QVariant>> {
        if (alive)
            *picked = co_await picker(context, alive, folder, videoName);
        co_return std::nullopt;
    });
    if (!self || !*picked || !p.mounted())
        co_return;
    const TvSubtitleFile file = **picked;
    co_await addDecoded(file.bytes, subtitleFileLang(file.name), file.name, addedNote(file.name));
}

}  // namespace vexo
