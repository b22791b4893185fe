/*
 * Lets the user walk the folders of one server and answers with the folder to move the entries
 * into. A list of crumbs is the shared state: its last element is the current folder, entering
 * appends one, going up removes one, and both then call load() to list that folder again.
 * setArgs() has to come first, since it makes the top crumb that load() reads. The page route is
 * tied in through a pop guard, so a back request climbs the folders before it closes the page.
 */
#include "ui/servers/move_target.h"

#include "features/media/media_source_service.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "ui/media/file_actions.h"
#include "ui/shell/shell_context.h"

#include <QVariantMap>

#include <algorithm>

namespace vexo {

MoveTarget::MoveTarget(QObject *parent) : QObject(parent), m_service(MediaSourceService::instance()) {}

QCoro::Task<std::optional<QString>> MoveTarget::open(ShellCtx ctx, MoveTargetArgs args) {
    if (!ctx)
        co_return std::nullopt;
    PageRoute r;
    r.name = QStringLiteral("moveTarget");
    r.payload = QVariant::fromValue(std::move(args));
    const QVariant answer = co_await ctx->push(std::move(r));
    // An empty string is a real answer, because here() can give one at the top of an SMB server.
    // The type is therefore tested instead of the text, and a page closed without a string gives
    // none.
    if (!answer.isValid() || answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

void MoveTarget::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    // Queued, so the guard is set up after the current call has returned, when the view has had a
    // chance to be placed on its route.
    QMetaObject::invokeMethod(this, &MoveTarget::guardBack, Qt::QueuedConnection);
}

void MoveTarget::guardBack() {
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    // The flag is set only once a route was found, so a later setView() can try again, while a
    // second call on a guarded page adds no second guard or connection.
    if (!route || m_guarded)
        return;
    m_guarded = true;
    QPointer<MoveTarget> self(this);
    // Below the top a back request goes up a folder; at the top the picker closes with none.
    route->addPopGuard([self] { return !self || self->m_crumbs.size() < 2; });
    // With two or more crumbs the guard answers false, and this handler then goes up one folder.
    // With one crumb the guard lets the page go.
    connect(route, &NavRoute::popRefused, this, [this] { goUp(); });
}

void MoveTarget::setArgsValue(const QVariant &args) {
    if (args.canConvert<MoveTargetArgs>())
        setArgs(args.value<MoveTargetArgs>());
}

void MoveTarget::setArgs(MoveTargetArgs args) {
    // The name is read here before the next line moves args away. The top crumb has no id, which
    // tells here() to fall back to the base path.
    m_crumbs = {Crumb{std::nullopt, args.topName}};
    m_args = std::move(args);
    // The task object is dropped at once; a QCoro task starts eagerly and runs on without it.
    // load() therefore has to guard itself against the picker being deleted.
    QCoro::Task<> t = load();
}

QString MoveTarget::subtitle() const {
    if (!m_args)
        return {};
    if (m_args->entries.size() == 1)
        return m_args->entries.first().name;
    return QString::number(m_args->entries.size()) + tr2(QStringLiteral(" items"), QString::fromUtf8(" öğe"));
}

QStringList MoveTarget::crumbNames() const {
    QStringList out;
    for (const Crumb &c : m_crumbs)
        out << c.name;
    return out;
}

QString MoveTarget::errorText() const {
    return m_error ? fileActionErrorText(m_error, UiLanguage::instance()->l10n()) : QString();
}

QVariantList MoveTarget::folderMaps() const {
    QVariantList out;
    int i = 0;
    for (const MediaEntry &f : m_folders)
        out.append(QVariantMap{{QStringLiteral("index"), i++}, {QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}});
    return out;
}

QString MoveTarget::here() const {
    // The order matters: an entered folder wins over the base path, and the base path over the
    // default root of the server kind.
    if (m_crumbs.size() > 1 && m_crumbs.last().id)
        return *m_crumbs.last().id;
    if (!m_args)
        return QStringLiteral("/");
    if (m_args->connection.basePath())
        return *m_args->connection.basePath();
    return m_args->connection.type() == MediaSourceType::smb ? QString() : QStringLiteral("/");
}

bool MoveTarget::allowedHere() const {
    // all_of is true for an empty list, so without this test a move of nothing would be allowed.
    if (!m_args || m_args->entries.isEmpty())
        return false;
    const QString folder = here();
    return std::all_of(m_args->entries.begin(), m_args->entries.end(),
                       [&](const MediaEntry &e) { return MediaSourceService::canMoveInto(e, folder); });
}

QString MoveTarget::reason() const {
    if (m_loading || !m_args)
        return {};
    return reasonFor(m_args->entries, here());
}

QString MoveTarget::reasonFor(const QList<MediaEntry> &entries, const QString &folder) {
    if (entries.isEmpty())
        return {};
    const bool allowed = std::all_of(entries.begin(), entries.end(),
                                     [&](const MediaEntry &e) { return MediaSourceService::canMoveInto(e, folder); });
    if (allowed)
        return {};
    // One entry that already lies in the folder is enough for the first message, even if another
    // entry is refused for a different reason.
    const bool already = std::any_of(entries.begin(), entries.end(),
                                     [&](const MediaEntry &e) { return MediaSourceService::isIn(e, folder); });
    return already ? tr2(QStringLiteral("It's already in this folder."), QString::fromUtf8("Zaten bu klasörde."))
                   : tr2(QStringLiteral("A folder can't go inside itself."), QString::fromUtf8("Bir klasör kendi içine taşınamaz."));
}

QCoro::Task<> MoveTarget::load() {
    if (!m_args)
        co_return;
    QPointer<MoveTarget> self(this);
    MediaSourceService *service = m_service;
    m_loading = true;
    m_error = nullptr;
    Q_EMIT changed();
    // Numbers this load so that a slow answer can be recognised as outdated. If entering a folder
    // is load 2 and going up is load 3, the answer to 2 finds m_generation at 3 and is dropped.
    const int generation = ++m_generation;
    QList<MediaEntry> listed;
    std::exception_ptr failure;
    try {
        listed = co_await service->browse(m_args->connection, m_crumbs.last().id, m_args->password);
    } catch (...) {
        // Kept in a local first: the picker may be gone by now, so m_error may be written only
        // after the check below.
        failure = std::current_exception();
    }
    // self is tested first because m_generation belongs to the picker and can't be read once it is
    // deleted.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        m_error = failure;
        m_folders.clear();
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    QList<MediaEntry> folders;
    for (const MediaEntry &e : listed) {
        if (!e.isDir)
            continue;
        // Folders that are being moved are hidden by id, so the user can't walk into one of them
        // and choose a place inside it.
        const bool moving = std::any_of(m_args->entries.begin(), m_args->entries.end(),
                                        [&](const MediaEntry &m) { return m.id == e.id; });
        if (!moving)
            folders.append(e);
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const MediaEntry &a, const MediaEntry &b) { return compareMediaEntries(a, b) < 0; });
    m_folders = std::move(folders);
    m_loading = false;
    Q_EMIT changed();
}

void MoveTarget::enter(int index) {
    if (index < 0 || index >= m_folders.size())
        return;
    m_crumbs.append(Crumb{m_folders[index].id, m_folders[index].name});
    QCoro::Task<> t = load();
}

bool MoveTarget::goUp() {
    if (m_crumbs.size() < 2)
        return false;
    m_crumbs.removeLast();
    QCoro::Task<> t = load();
    return true;
}

bool MoveTarget::back() { return goUp(); }

void MoveTarget::retry() { QCoro::Task<> t = load(); }

void MoveTarget::moveHere() {
    // Checked again here because QML can call this at any time, also while a folder is loading or
    // after a failed load.
    if (!canMoveHere())
        return;
    const QString folder = here();
    Q_EMIT chosen(folder);
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    // Pops only while this page is the current one, so that a page opened above it isn't closed
    // with the folder as its answer.
    if (route && !route->isDone())
        if (Navigator *nav = route->navigator(); nav && nav->currentRoute() == route)
            nav->popWith(folder, true);
}

}  // namespace vexo
