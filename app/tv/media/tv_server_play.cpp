/*
 * Takes an entry of the browser from being chosen to the running player. openEntry() asks for the
 * PIN where the adult lock wants it, then enters the folder or calls play(), which gets the
 * address, offers the stored position and hands a filled TvServerPlayer to the openPlayer step.
 * That page carries functions for queued addresses, subtitles and the adult test, so they can be
 * called while it plays. The lock, dialogs, notes and player are reached through m_steps, whose
 * parts may be empty, and after each wait gone() decides whether to go on.
 */
#include "tv/media/tv_server_play.h"

#include "data/catalog/lang_hints.h"
#include "data/stores/settings_store.h"
#include "features/adult_lock.h"
#include "features/media/tv_media_resume.h"
#include "l10n/ui_language.h"
#include "state/app_state.h"
#include "tv/home/tv_home_open.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_page.h"
#include "tv/toolkit/tv_clock_text.h"
#include "tv/toolkit/tv_adult_pin.h"
#include "tv/toolkit/tv_notices.h"

#include <QQuickItem>
#include <QUrl>

#include <memory>
#include <vector>

namespace vexo {

namespace {

const QUrl &resumeUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvServerResume.qml"));
    return url;
}

}  // namespace

QString tvResumeButtonText(qint64 ms) {
    return tr2(QStringLiteral("Resume ("), QStringLiteral("Devam et (")) + tvClockText(ms) + QLatin1Char(')');
}

std::optional<QString> tvServerPlayAddress(const TvServerConnection &server, const TvServerEntry &entry,
                                           const std::optional<QString> &resolved) {
    std::optional<QString> address = resolved;
    // Without a streamable address the entry's own stands in only where it needs no sign-in:
    // a signed-in server's plain address would either fail or carry the login to the player.
    if (!address && !server.authenticated())
        address = entry.address;
    // An empty address becomes none, so callers have a single missing case to test.
    if (address && address->isEmpty())
        address.reset();
    return address;
}

TvPlayerScreen TvServerPlayer::screen() const {
    TvPlayerScreen s;
    s.fileUrl = fileUrl;
    s.fileTitle = title;
    s.resumeKey = resumeKey;
    s.startMs = startMs;
    s.fileQueue = queue;
    s.subtitleLoader = subtitles;
    s.folder = folder;
    s.adultTest = adultGuard;
    return s;
}

// The functions hold the view weakly: once the item is gone, shown is false, the PIN counts as
// refused and no player opens.
TvServerPlaySteps TvServerPlaySteps::standard(QQuickItem *context) {
    QPointer<QQuickItem> view(context);
    TvServerPlaySteps s;
    s.backend = [] { return tvMediaBackend(); };
    s.shown = [view] { return !view.isNull(); };
    s.note = [](QString text) { TvNotices::instance()->show(text, 4000); };
    s.lock = [] { return AdultLock::instance(); };
    s.askPin = [view](QString message) -> QCoro::Task<bool> {
        if (!view)
            co_return false;
        co_return co_await tvAskAdultPin(view, message);
    };
    // The position travels as a double, the number type of QML, which keeps whole milliseconds
    // exact up to 2 to the power of 53. An answer of 0 is a valid value and differs from none,
    // which stands for a dismissed dialog.
    s.askResume = [view](QString title, qint64 stored) -> QCoro::Task<std::optional<qint64>> {
        const std::optional<QVariant> answer =
            co_await tvPushFor(view, resumeUrl(),
                               {{QStringLiteral("title"), title},
                                {QStringLiteral("resumeText"), tvResumeButtonText(stored)},
                                {QStringLiteral("position"), double(stored)}},
                               NavRoute::Kind::dialog);
        if (!answer)
            co_return std::nullopt;
        co_return qint64(answer->toDouble());
    };
    s.openPlayer = [view](TvServerPlayer page) -> QCoro::Task<> {
        if (view)
            co_await tvPlayUntilClosed(view, page.screen(), [page] { return page.screen(); });
    };
    s.resumeAt = [](const QString &key) { return TvMediaResume::homeMediaResume()->resumeAt(key); };
    return s;
}

TvServerPlay::TvServerPlay(TvMediaBrowser *browser, TvServerPlaySteps steps)
    : m_browser(browser), m_steps(std::move(steps)) {}

// A missing shown step counts as still shown, but the browser itself must exist in any case.
bool TvServerPlay::gone() const { return !m_browser || (m_steps.shown && !m_steps.shown()); }

bool TvServerPlay::guarded(const QString &id, const QString &name, bool isDir) const {
    const AdultLock *lock = m_steps.lock ? m_steps.lock() : nullptr;
    return lock && lock->guardsRecordingFile(id, name, isDir);
}

// The required subtitle languages come first and the interface language last; it stands alone when
// there are no settings or the stored preferences can't be read.
QStringList TvServerPlay::subtitleLanguages() {
    QStringList out;
    AppState *app = AppState::instance();
    if (app && app->hasSettings())
        if (const std::optional<LangPrefs> prefs = LangPrefs::fromJson(app->settings().langPrefsJson()))
            out = prefs->subsRequired;
    out << tr2(QStringLiteral("en"), QStringLiteral("tr"));
    return out;
}

QCoro::Task<> TvServerPlay::openEntry(TvServerEntry entry) {
    if (gone())
        co_return;
    // The lock is asked about folders too, so the PIN comes before either way in. Without an
    // askPin step a guarded entry stays closed.
    if (guarded(entry.id, entry.name, entry.isFolder)) {
        const bool ok = m_steps.askPin &&
                        co_await m_steps.askPin(tr2(QStringLiteral("Enter the PIN for adult content."),
                                                    QString::fromUtf8("Yetişkin içerik için PIN'i girin.")));
        if (!ok || gone())
            co_return;
    }
    if (entry.isFolder)
        co_await m_browser->enterFolder(entry);
    else
        co_await play(entry);
}

QCoro::Task<std::optional<QString>> TvServerPlay::playableUrl(QPointer<TvMediaBackend> backend,
                                                              TvServerConnection server, TvServerEntry entry) {
    if (!backend)
        co_return std::nullopt;
    // A failure reaches the player, which skips the file.
    const std::optional<QString> resolved = co_await backend->resolveUrl(server, entry);
    const std::optional<QString> address = tvServerPlayAddress(server, entry, resolved);
    if (!address || tvPlayabilityOf(address) != TvPlayability::ok)
        co_return std::nullopt;
    co_return address;
}

QCoro::Task<> TvServerPlay::play(TvServerEntry entry) {
    if (gone() || !m_browser->openConnection())
        co_return;
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    if (!backend)
        co_return;
    // A copy, because the browser may open another server during the waits below.
    const TvServerConnection server = *m_browser->openConnection();
    const auto note = [this](const QString &text) {
        if (m_steps.note)
            m_steps.note(text);
    };
    // This first test spares the server a request. The address that comes back is tested again
    // below, as it may differ from what is known here.
    if (m_browser->playability(server, entry) != TvPlayability::ok) {
        note(tvUnplayableReason());
        co_return;
    }
    // An exception and an answer without a usable address end in the same note. The flag is needed
    // because tvServerPlayAddress() could still offer the entry's own address after a failure.
    std::optional<QString> resolved;
    bool failed = false;
    try {
        resolved = co_await backend->resolveUrl(server, entry);
    } catch (...) {
        failed = true;
    }
    if (gone())
        co_return;
    const std::optional<QString> address = failed ? std::nullopt : tvServerPlayAddress(server, entry, resolved);
    if (!address) {
        note(tvCouldNotReachServer());
        co_return;
    }
    if (tvPlayabilityOf(address) != TvPlayability::ok) {
        note(tvUnplayableReason());
        co_return;
    }
    // queueFor() builds its keys from the same two ids, so a file shares one resume point whether
    // it is opened directly or reached through the queue.
    const QString key = TvMediaResume::keyFor(server.id, entry.id);
    qint64 start = 0;
    // The question comes only when a position is stored, and dismissing it cancels the playback.
    // Without an askResume step the file starts at 0.
    if (const std::optional<qint64> stored = m_steps.resumeAt ? m_steps.resumeAt(key) : std::nullopt) {
        const std::optional<qint64> chosen =
            m_steps.askResume ? co_await m_steps.askResume(entry.name, *stored) : std::optional<qint64>(0);
        if (!chosen || gone())
            co_return;
        start = *chosen;
    }
    TvServerPlayer page;
    page.fileUrl = *address;
    page.title = entry.name;
    page.resumeKey = key;
    page.startMs = start;
    page.queue = queueFor(server, entry);
    const std::optional<QString> folder = m_browser->currentFolder();
    page.folder = TvFolderRef{server, folder};
    // The title is an argument because the queue can move on to other files of the folder. The
    // languages are read on each call, so a changed setting applies to the next load. The backend
    // is held weakly, and once it is gone the list is empty.
    page.subtitles = [backend, server, folder](QString title) -> QCoro::Task<QList<TvSubtitleFile>> {
        if (!backend)
            co_return QList<TvSubtitleFile>{};
        co_return co_await backend->subtitlesFor(server, folder, title, subtitleLanguages());
    };
    AdultLock *lock = m_steps.lock ? m_steps.lock() : nullptr;
    QPointer<AdultLock> guard(lock);
    // A null f stands for the entry the player was opened with, so that one is tested by its own
    // id and name.
    page.adultGuard = [guard, entry](const QueuedFile *f) {
        if (!guard)
            return false;
        return f ? guard->guardsRecordingFile(f->id, f->title) : guard->guardsRecordingFile(entry.id, entry.name);
    };
    if (m_steps.openPlayer)
        co_await m_steps.openPlayer(std::move(page));
    // Rows and tiles show the resume points and marks the player stored.
    if (!gone())
        m_browser->entries()->refresh();
}

std::optional<TvFileQueue> TvServerPlay::queueFor(const TvServerConnection &server, const TvServerEntry &entry) const {
    if (!m_browser)
        return std::nullopt;
    const QList<TvServerEntry> &shown = m_browser->shownEntries();
    // current points into this copy, so the vector must stay unchanged until folderQueue() has
    // run. If the entry is no longer listed, current stays null.
    const std::vector<TvServerEntry> entries(shown.begin(), shown.end());
    const TvServerEntry *current = nullptr;
    for (const TvServerEntry &e : entries)
        if (e.id == entry.id) {
            current = &e;
            break;
        }
    QPointer<TvMediaBrowser> browser(m_browser);
    const std::function<bool(const TvServerEntry &)> isVideo = [](const TvServerEntry &e) { return tvEntryIsVideo(e); };
    // The test has no PIN step, so a guarded file counts as not playable here even when its
    // address would play.
    const std::function<bool(const TvServerEntry &)> playable = [this, server](const TvServerEntry &e) {
        return m_browser->playability(server, e) == TvPlayability::ok && !guarded(e.id, e.name, false);
    };
    const std::optional<PlayQueue<TvServerEntry>> q = folderQueue(entries, current, isVideo, playable);
    if (!q)
        return std::nullopt;
    QPointer<TvMediaBackend> backend(m_steps.backend ? m_steps.backend() : nullptr);
    auto files = std::make_shared<std::vector<QueuedFile>>();
    for (const TvServerEntry &e : *q->items()) {
        QueuedFile f;
        f.id = e.id;
        f.title = e.name;
        f.image = e.thumbnail;
        f.resumeKey = TvMediaResume::keyFor(server.id, e.id);
        // The address is asked for only when this is called, not for the whole folder at once. It
        // captures copies and a weak backend pointer, so it doesn't need the browser.
        f.resolve = [backend, server, e](std::function<bool()>) { return playableUrl(backend, server, e); };
        files->push_back(std::move(f));
    }
    // Files are added one for one in the order of the queue, so its index fits as it is: index 2
    // is the third file in both. Skipping an entry in the loop would shift it.
    return TvFileQueue(files, q->index());
}

}  // namespace vexo
