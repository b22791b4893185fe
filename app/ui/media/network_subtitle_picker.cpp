/*
 * Drives a page that walks from the saved servers into a server's folders and ends with one
 * subtitle or none. Moving around goes through begin(), which hands out a step number, and a
 * coroutine that loads and then writes the members that the page's properties read. After an
 * await, a coroutine has to test that the object still exists and that its step is still current
 * before it touches any member. close() ends the page once, and open(), which pushed the page,
 * turns the route's answer back into a subtitle.
 */
#include "ui/media/network_subtitle_picker.h"

#include "features/media/media_source_service.h"
#include "features/subtitles/subtitle_matching.h"
#include "l10n/ui_language.h"
#include "ui/media/file_actions.h"
#include "ui/media/page_result.h"
#include "state/nav/navigator.h"
#include "ui/widgets/feedback.h"

#include <QHash>

#include <algorithm>

namespace vexo {

namespace {

const QUrl kPage(QStringLiteral("qrc:/qt/qml/Vexo/ui/media/NetworkSubtitlePickerScreen.qml"));

QString kindLabel(MediaSourceType type)
{
    switch (type) {
    case MediaSourceType::dlna:
        return QStringLiteral("DLNA");
    case MediaSourceType::webdav:
        return QStringLiteral("WebDAV");
    case MediaSourceType::smb:
        return QStringLiteral("SMB");
    case MediaSourceType::ftp:
        return QStringLiteral("FTP");
    }
    return QString();
}

// The route's answer travels as a QVariant, so open() reads these same three keys back. A key
// changed here has to change there too.
QVariantMap subtitleValue(const ExternalSubtitle &s)
{
    return {{QStringLiteral("name"), s.name}, {QStringLiteral("bytes"), s.bytes}, {QStringLiteral("codepage"), s.codepage}};
}

}  // namespace

// Loading starts inside the constructor, before open() has set a view, so load() comes last, when
// the title, server and crumbs it reads are in place.
NetworkSubtitlePicker::NetworkSubtitlePicker(QString videoTitle, Options options, MediaSourceService *service,
                                             QObject *parent)
    : QObject(parent),
      m_service(service ? service : MediaSourceService::instance()),
      m_title(std::move(videoTitle)),
      m_options(std::move(options))
{
    if (m_options.start) {
        const SubtitleFolder &start = *m_options.start;
        m_server = start.connection;
        m_password = start.password;
        // The first crumb stands for the server itself and has no folder id. A start folder
        // "Films" on server "NAS" gives the crumbs NAS, Films; without a folder id only NAS is
        // there.
        m_crumbs << Crumb{std::nullopt, serverName(start.connection)};
        if (start.folderId)
            m_crumbs << Crumb{start.folderId, start.folderTitle};
    }
    load();
}

NetworkSubtitlePicker::~NetworkSubtitlePicker() = default;

bool NetworkSubtitlePicker::isVobSub(const QString &name) { return name.toLower().endsWith(QLatin1String(".idx")); }

// Ranking works on bare names, so the entries wait in a hash keyed by name and are looked up again
// afterwards. Of two files with exactly the same name the first listed one is kept, as the key
// could not tell them apart.
QList<NetworkSubtitlePicker::Row> NetworkSubtitlePicker::rowsFor(const QString &title, const QList<MediaEntry> &listed)
{
    QList<MediaEntry> folders;
    QStringList names;
    QHash<QString, MediaEntry> files;
    for (const MediaEntry &e : listed) {
        if (e.isDir) {
            folders << e;
        } else if ((isSubtitleFile(e.name, true) || isVobSub(e.name)) && !files.contains(e.name)) {
            names << e.name;
            files.insert(e.name, e);
        }
    }
    // Stable, so folders that compare as equal keep the order in which the server listed them.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const MediaEntry &a, const MediaEntry &b) { return compareMediaEntries(a, b) < 0; });
    QList<Row> rows;
    for (const QString &name : rankSubtitles(title, names))
        rows << Row{files.value(name), isVobSub(name), false};
    // Only a subtitle the player can load is offered as the best match.
    if (!rows.isEmpty() && !rows.first().vobSub && subtitleMatchScore(title, rows.first().entry.name) > 0)
        rows.first().best = true;
    for (const MediaEntry &f : folders)
        rows << Row{f, false, false};
    return rows;
}

QString NetworkSubtitlePicker::serverName(const MediaConnection &conn)
{
    return conn.name().isEmpty() ? conn.host() : conn.name();
}

// The exception is kept and turned into text at each read, so the text follows the interface
// language of that moment.
QString NetworkSubtitlePicker::errorText() const
{
    return m_error ? fileActionErrorText(m_error, UiLanguage::instance()->l10n()) : QString();
}

QString NetworkSubtitlePicker::mode() const
{
    if (!m_server)
        return QStringLiteral("servers");
    return isDlna() ? QStringLiteral("dlna") : QStringLiteral("folder");
}

bool NetworkSubtitlePicker::isDlna() const { return m_server && m_server->type() == MediaSourceType::dlna; }

QStringList NetworkSubtitlePicker::crumbNames() const
{
    QStringList out;
    if (m_server)
        for (const Crumb &c : m_crumbs)
            out << c.name;
    return out;
}

// Read from the store at each call rather than from a copy, so the next changed() also shows
// servers saved in the meantime.
QVariantList NetworkSubtitlePicker::servers() const
{
    QVariantList out;
    for (const MediaConnection &s : m_service->store()->servers())
        out << QVariantMap{{QStringLiteral("id"), s.id()}, {QStringLiteral("name"), serverName(s)}};
    return out;
}

// Row order is the contract with the page: enter() and pick() take an index into this same list.
QVariantList NetworkSubtitlePicker::items() const
{
    QVariantList out;
    for (const Row &i : m_items) {
        const QString kind = i.entry.isDir ? QStringLiteral("folder") : i.vobSub ? QStringLiteral("vobsub") : QStringLiteral("file");
        out << QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("name"), i.entry.name}, {QStringLiteral("best"), i.best}};
    }
    return out;
}

QVariantList NetworkSubtitlePicker::captions() const
{
    QVariantList out;
    for (const ExternalSubtitle &c : m_captions)
        out << QVariantMap{{QStringLiteral("name"), c.name}};
    return out;
}

QVariantList NetworkSubtitlePicker::twins() const
{
    QVariantList out;
    for (const MediaConnection &t : m_twins)
        out << QVariantMap{{QStringLiteral("id"), t.id()},
                           {QStringLiteral("name"), serverName(t)},
                           {QStringLiteral("type"), MediaSourceTypeX::wireName(t.type())},
                           {QStringLiteral("label"), kindLabel(t.type())}};
    return out;
}

// Makes earlier steps stale: if step 3 is still waiting when this returns 4, current(3) is false
// and its answer is dropped. The old rows stay until the new answer replaces them, which is why
// enter() and pick() refuse while m_loading is set.
int NetworkSubtitlePicker::begin()
{
    m_loading = true;
    m_error = nullptr;
    Q_EMIT changed();
    return ++m_step;
}

// ---- loading

void NetworkSubtitlePicker::load() { runLoad(begin()); }

// Loads whatever m_server and m_crumbs point at: the saved servers without a server, captions and
// twins for DLNA, a folder listing otherwise.
QCoro::Task<> NetworkSubtitlePicker::runLoad(int step)
{
    // The page can be destroyed during an await. The pointer is tested before current(), because
    // current() already reads members.
    QPointer<NetworkSubtitlePicker> self(this);
    std::exception_ptr failure;
    try {
        if (!m_server) {
            MediaSourceStore *store = m_service->store();
            if (!store->loaded())
                co_await store->load();
            if (!self || !current(step))
                co_return;
            m_items.clear();
            m_captions.clear();
            m_twins.clear();
        } else if (isDlna()) {
            co_await loadDlna(step);
            if (!self || !current(step))
                co_return;
        } else {
            // Copied, because back() can reset m_server and change m_crumbs while browse() is
            // running.
            const MediaConnection server = *m_server;
            // The server's own crumb carries no id, so at the top of a server this is empty.
            const std::optional<QString> folder = m_crumbs.isEmpty() ? std::nullopt : m_crumbs.last().id;
            const QList<MediaEntry> listed = co_await m_service->browse(server, folder, m_password);
            if (!self || !current(step))
                co_return;
            m_items = rowsFor(m_title, listed);
            m_captions.clear();
            m_twins.clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Repeated here because an exception skips the checks inside the try block; a stale step must
    // not show its failure either.
    if (!self || !current(step))
        co_return;
    if (failure) {
        failStep(failure);
        co_return;
    }
    m_loading = false;
    Q_EMIT changed();
}

// Empties the lists but leaves m_server and m_crumbs alone, so retry() loads the same place again.
// When opening a server failed, they had not been changed yet, and retry() shows the list of
// servers.
void NetworkSubtitlePicker::failStep(std::exception_ptr failure)
{
    m_error = failure;
    m_items.clear();
    m_captions.clear();
    m_twins.clear();
    m_loading = false;
    Q_EMIT changed();
}

// Both answers are gathered in locals and stored together at the end, so a failure of the second
// request never leaves half of the page updated. Exceptions pass to runLoad(), which reports them.
QCoro::Task<> NetworkSubtitlePicker::loadDlna(int step)
{
    QPointer<NetworkSubtitlePicker> self(this);
    const MediaConnection server = *m_server;
    std::optional<MediaEntry> video;
    // Only the start folder's own server knows which item the video is.
    if (m_options.start && m_options.start->connection.id() == server.id())
        video = SubtitleFolder::videoIn(*m_options.start->entries, m_title);
    QList<ExternalSubtitle> captions;
    if (video) {
        const QList<MediaSourceService::Caption> read = co_await m_service->dlnaCaptions(*video);
        if (!self || !current(step))
            co_return;
        for (const MediaSourceService::Caption &c : read)
            captions << ExternalSubtitle{c.fileName, c.bytes, QStringLiteral("utf-8")};
    }
    const QList<MediaConnection> twins = co_await m_service->sameDeviceAs(server);
    if (!self || !current(step))
        co_return;
    m_items.clear();
    m_captions = captions;
    m_twins = twins;
}

void NetworkSubtitlePicker::retry() { load(); }

// ---- moving around

void NetworkSubtitlePicker::openServer(const QString &id)
{
    // Servers open only from the list of saved servers; with one already open the call does
    // nothing.
    if (m_server || m_closed)
        return;
    // An id no longer in the store starts no step, so the page stays as it is.
    const std::optional<MediaConnection> saved = m_service->store()->byId(id);
    if (saved)
        openServerTask(*saved, begin());
}

// The slot that starts this does not await it, so nobody would see an exception. It is caught here
// and shown as the page's error, unless a newer step has taken over.
QCoro::Task<> NetworkSubtitlePicker::openServerTask(MediaConnection saved, int step)
{
    QPointer<NetworkSubtitlePicker> self(this);
    try {
        co_await openServerSteps(std::move(saved), step);
    } catch (...) {
        if (self && current(step))
            failStep(std::current_exception());
    }
}

// The members change only after both awaits have succeeded, so until then the page still counts as
// being on the list of servers.
QCoro::Task<> NetworkSubtitlePicker::openServerSteps(MediaConnection saved, int step)
{
    QPointer<NetworkSubtitlePicker> self(this);
    MediaConnection conn = (co_await m_service->activeEndpoint(saved)).conn;
    // A DLNA server cannot list files; its outside WebDAV view can.
    if (conn.type() == MediaSourceType::dlna)
        if (const std::optional<MediaConnection> view = saved.outsideView())
            conn = *view;
    if (!self || !current(step))
        co_return;
    const std::optional<QString> password = co_await m_service->store()->password(conn);
    if (!self || !current(step))
        co_return;
    m_server = conn;
    m_password = password;
    // Opened from the list, so there is no DLNA server to climb back to.
    m_return.reset();
    // Named after the saved server, even when another endpoint or view of it is the one in use.
    m_crumbs = {Crumb{std::nullopt, serverName(saved)}};
    // Takes a new step number, which makes this step stale; nothing that depends on the step may
    // follow.
    load();
}

void NetworkSubtitlePicker::openTwin(const QString &id)
{
    if (!isDlna() || m_closed)
        return;
    for (const MediaConnection &t : m_twins)
        if (t.id() == id) {
            // Returns at once, because the task may go on to change m_twins, the list being
            // walked. The twin is passed by value for the same reason.
            openTwinTask(t, begin());
            return;
        }
}

QCoro::Task<> NetworkSubtitlePicker::openTwinTask(MediaConnection twin, int step)
{
    QPointer<NetworkSubtitlePicker> self(this);
    try {
        co_await openTwinSteps(std::move(twin), step);
    } catch (...) {
        if (self && current(step))
            failStep(std::current_exception());
    }
}

// Opens the twin at the folder that matches the start folder, so the user need not walk there
// again.
QCoro::Task<> NetworkSubtitlePicker::openTwinSteps(MediaConnection twin, int step)
{
    QPointer<NetworkSubtitlePicker> self(this);
    // Taken before the first await, while m_server is still the DLNA server, but stored only once
    // the twin has opened; a failed attempt leaves no return point.
    ReturnPoint back{*m_server, m_password, m_crumbs};
    const MediaConnection conn = (co_await m_service->activeEndpoint(twin)).conn;
    if (!self || !current(step))
        co_return;
    const std::optional<QString> password = co_await m_service->store()->password(conn);
    if (!self || !current(step))
        co_return;
    // Without a start folder the path is empty.
    const QStringList path = m_options.start ? m_options.start->path : QStringList();
    const QList<MediaEntry> chain = co_await m_service->matchFolder(conn, path, password);
    if (!self || !current(step))
        co_return;
    m_return = std::move(back);
    m_server = conn;
    m_password = password;
    m_crumbs = {Crumb{std::nullopt, serverName(twin)}};
    // Each matched folder becomes a crumb: a chain of Films, Heat on "NAS" gives NAS, Films, Heat,
    // so going up passes through the parents.
    for (const MediaEntry &f : chain)
        m_crumbs << Crumb{f.id, f.name};
    load();
}

void NetworkSubtitlePicker::enter(int index)
{
    // While loading, the rows still belong to the previous place, so an index into them is
    // refused.
    if (m_closed || m_loading || !m_server || isDlna() || index < 0 || index >= m_items.size() || !m_items[index].entry.isDir)
        return;
    const MediaEntry &folder = m_items[index].entry;
    m_crumbs << Crumb{folder.id, folder.name};
    load();
}

void NetworkSubtitlePicker::back()
{
    if (m_closed)
        return;
    if (!m_server) {
        close(std::nullopt);
        return;
    }
    up();
}

// The order of the cases matters. With crumbs NAS, Films, Heat reached through a twin, the first
// call leads to Films, the second to NAS, the third back to the DLNA server and the fourth to the
// list of servers. The return point is cleared when used; otherwise the last call would lead to
// the DLNA server again.
void NetworkSubtitlePicker::up()
{
    if (m_crumbs.size() > 1 && !isDlna()) {
        m_crumbs.removeLast();
    } else if (m_return) {
        m_server = m_return->server;
        m_password = m_return->password;
        m_crumbs = m_return->crumbs;
        m_return.reset();
    } else {
        m_server.reset();
        m_password.reset();
        m_crumbs.clear();
    }
    load();
}

// ---- picking

void NetworkSubtitlePicker::pick(int index)
{
    if (m_closed || m_loading || !m_server || isDlna() || index < 0 || index >= m_items.size())
        return;
    const Row &item = m_items[index];
    // A picture subtitle's index file is listed but cannot be picked.
    if (item.entry.isDir || item.vobSub)
        return;
    pickTask(item.entry);
}

// Takes no step number: only a closed or destroyed page discards the file. The entry is passed by
// value, as m_items may be replaced during the read.
QCoro::Task<> NetworkSubtitlePicker::pickTask(MediaEntry entry)
{
    QPointer<NetworkSubtitlePicker> self(this);
    // The fetch uses these locals instead of members, so it does not depend on the picker still
    // existing. The lambda may capture them by reference because they live in this coroutine's
    // frame until the await ends.
    MediaSourceService *service = m_service;
    const MediaConnection server = *m_server;
    const std::optional<QString> password = m_password;
    QByteArray bytes;
    const FileActionOutcome outcome = co_await runFileAction(
        m_view, tr2(QStringLiteral("Loading the subtitle…"), QString::fromUtf8("Altyazı yükleniyor…")),
        [&]() -> QCoro::Task<> { bytes = co_await service->fetchBytes(server, entry, kLimit, password); });
    const std::exception_ptr failure = outcome.error;
    if (!self || m_closed)
        co_return;
    if (!failure) {
        close(ExternalSubtitle{entry.name, bytes, QStringLiteral("utf-8")});
        co_return;
    }
    bool tooBig = false;
    try {
        // An exception_ptr cannot be inspected directly; rethrowing it is the way to reach the
        // error code.
        std::rethrow_exception(failure);
    } catch (const MediaSourceException &e) {
        tooBig = e.code() == QLatin1String("tooBig");
    } catch (...) {
    }
    // The page stays open after a failure, so another file can be picked.
    toast(tooBig ? tr2(QStringLiteral("This file is too big for a subtitle."), QString::fromUtf8("Bu dosya altyazı için çok büyük."))
                 : tr2(QStringLiteral("This subtitle file couldn't be read."), QString::fromUtf8("Bu altyazı dosyası okunamadı.")),
          true);
}

// The bytes were already read by loadDlna(), so the page closes at once without a further request.
void NetworkSubtitlePicker::pickCaption(int index)
{
    if (m_closed || !isDlna() || index < 0 || index >= m_captions.size())
        return;
    close(m_captions[index]);
}

void NetworkSubtitlePicker::pickOnline()
{
    if (!m_closed && m_options.fromOnline)
        runSource(m_options.fromOnline);
}

void NetworkSubtitlePicker::pickDevice()
{
    if (!m_closed && m_options.fromDevice)
        runSource(m_options.fromDevice);
}

// The source is taken by value, which keeps the function object alive while its coroutine runs. A
// source that throws counts as one that answered nothing: the page stays open.
QCoro::Task<> NetworkSubtitlePicker::runSource(Source source)
{
    QPointer<NetworkSubtitlePicker> self(this);
    std::optional<ExternalSubtitle> got;
    try {
        got = co_await source(m_view);
    } catch (...) {
        got.reset();
    }
    if (self && !m_closed && got)
        close(std::move(*got));
}

// Only the first call counts. m_closed is set before the route is closed, so a call made from
// within that finds the page already closed; with it set, current() also rejects every pending
// step.
void NetworkSubtitlePicker::close(std::optional<ExternalSubtitle> result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    ++m_step;
    closePageRoute(m_view, m_result ? std::optional<QVariant>(subtitleValue(*m_result)) : std::nullopt);
    Q_EMIT finished();
}

QCoro::Task<std::optional<ExternalSubtitle>> NetworkSubtitlePicker::open(QPointer<QQuickItem> context, QString videoTitle,
                                                                        Options options)
{
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    // Has no parent yet, so it must be deleted here if the page cannot be pushed.
    auto *picker = new NetworkSubtitlePicker(std::move(videoTitle), std::move(options));
    QPointer<NavRoute> route =
        nav->pushUrl(kPage, {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(picker)}}, int(NavRoute::Kind::page), true);
    if (!route || !route->item()) {
        delete picker;
        co_return std::nullopt;
    }
    // The page owns its model; back from a server climbs up instead of leaving.
    picker->setParent(route->item());
    picker->setView(route->item());
    QPointer<NetworkSubtitlePicker> guarded(picker);
    // The route may be popped only from the list of servers. With a server open the pop is
    // refused, and the refusal is turned into back(), one step up.
    route->addPopGuard([guarded] { return !guarded || !guarded->server(); });
    QObject::connect(route, &NavRoute::popRefused, picker, [guarded] {
        if (guarded)
            guarded->back();
    });
    const std::optional<QVariant> answer = co_await route->result();
    // A route that ended without a value means nothing was picked. From here on only the answer is
    // used, since the picker may be gone with its page.
    if (!answer || !answer->isValid())
        co_return std::nullopt;
    const QVariantMap m = answer->toMap();
    co_return ExternalSubtitle{m.value(QStringLiteral("name")).toString(), m.value(QStringLiteral("bytes")).toByteArray(),
                               m.value(QStringLiteral("codepage")).toString()};
}

}  // namespace vexo
