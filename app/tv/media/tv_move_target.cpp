/*
 * Runs the folder picker as a pushed dialog route and turns its ending into an optional target,
 * and words file-action failures. show() pushes the QML page with the dialog object as its model,
 * starts the first listing and waits for the route to end. The crumb list is the only record of
 * position: enter and up change it first, then load() lists whatever here() now gives. A
 * generation counter ties each listing to the load that asked for it, so answers may arrive in any
 * order.
 */
#include "tv/media/tv_move_target.h"

#include "features/media/tv_media_adapter.h"
#include "l10n/ui_language.h"
#include "state/nav/navigator.h"
#include "tv/media/tv_media_browser.h"
#include "tv/media/tv_server_page.h"

#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace vexo {

namespace {

const QUrl &dialogUrl() {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/media/TvMoveTargetDialog.qml"));
    return url;
}

}  // namespace

// There is no default label, so a compiler can warn when a new failure has no sentence. The
// general failure breaks out to the last return, which also covers a value outside the enum.
QString tvFileActionErrorText(TvFileActionFailure failure) {
    switch (failure) {
    case TvFileActionFailure::forbidden:
        return tr2(QStringLiteral("This server lets you watch but not change files. Give this user read & write access on the server."),
                   QString::fromUtf8("Bu sunucu dosyaları izlemenize izin veriyor ama değiştirmenize izin vermiyor. "
                                     "Sunucuda bu kullanıcıya okuma-yazma izni verin."));
    case TvFileActionFailure::exists:
        return tr2(QStringLiteral("There's already something with this name there."),
                   QString::fromUtf8("Orada bu adda bir öğe zaten var."));
    case TvFileActionFailure::locked:
        return tr2(QStringLiteral("The file is in use right now. Try again later."),
                   QString::fromUtf8("Dosya şu an kullanımda. Biraz sonra yeniden deneyin."));
    case TvFileActionFailure::auth:
        return tr2(QStringLiteral("The server refused the sign-in. Check the user name and password."),
                   QString::fromUtf8("Sunucu girişi reddetti. Kullanıcı adını ve şifreyi kontrol edin."));
    case TvFileActionFailure::unreachable:
        return tr2(QStringLiteral("The server didn't answer. Try again."),
                   QString::fromUtf8("Sunucu yanıt vermedi. Yeniden deneyin."));
    case TvFileActionFailure::invalidTarget:
        return tr2(QStringLiteral("It's already in this folder."), QString::fromUtf8("Zaten bu klasörde."));
    case TvFileActionFailure::readOnly:
        return tr2(QStringLiteral("This server only shares files for playing."),
                   QString::fromUtf8("Bu sunucu dosyaları yalnız oynatmak için paylaşıyor."));
    case TvFileActionFailure::failed:
        break;
    }
    return tr2(QStringLiteral("The server couldn't do it."), QString::fromUtf8("Sunucu bu işlemi yapamadı."));
}

// An exception_ptr can't be inspected directly, so it is rethrown here to reach its type. A null
// pointer skips the throw and gets the general sentence, like a foreign exception.
QString tvFileActionErrorText(const std::exception_ptr &error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TvFileActionException &e) {
        return tvFileActionErrorText(e.failure());
    } catch (...) {
    }
    return tvFileActionErrorText(TvFileActionFailure::failed);
}

TvMoveTargetDialog::TvMoveTargetDialog(TvMediaBackend *backend, TvServerConnection connection, TvServerEntry entry,
                                       QObject *parent)
    : QObject(parent), m_backend(backend), m_connection(std::move(connection)), m_entry(std::move(entry)) {}

// The outer optional says whether a choice was made, the inner id says where. Choosing the start
// folder gives a TvMoveTarget with no id, while cancelling gives no TvMoveTarget at all.
QCoro::Task<std::optional<TvMoveTarget>> TvMoveTargetDialog::show(QQuickItem *context, TvMediaBackend *backend,
                                                                 TvServerConnection connection, TvServerEntry entry) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    auto *dialog = new TvMoveTargetDialog(backend, std::move(connection), std::move(entry));
    QPointer<NavRoute> route = nav->pushUrl(
        dialogUrl(), {{QStringLiteral("model"), QVariant::fromValue<QObject *>(dialog)}}, int(NavRoute::Kind::dialog));
    // Until the route has an item the dialog has no parent, so a failed push must delete it by
    // hand. Afterwards the item owns it and destroys it with the page.
    if (!route || !route->item()) {
        delete dialog;
        co_return std::nullopt;
    }
    dialog->setParent(route->item());
    QPointer<TvMoveTargetDialog> self(dialog);
    QPointer<Navigator> navigator(nav);
    // Shared between this coroutine and onClose, so the choice can still be read after the page
    // and the dialog are gone. It travels here because the popped QVariant is empty.
    auto answer = std::make_shared<std::optional<TvMoveTarget>>();
    dialog->onClose = [navigator, route, answer](std::optional<TvMoveTarget> chosen) {
        // A press counts only while this route is on top; a late one must not pop some other page.
        if (!navigator || !route || navigator->currentRoute() != route)
            return;
        *answer = std::move(chosen);
        navigator->popWith(QVariant(), answer->has_value());
    };
    // Back inside a folder goes up; at the start folder it closes the dialog.
    route->addPopGuard([self] { return !self || !self->up(); });
    dialog->start();
    const std::optional<QVariant> closed = co_await route->result();
    if (!closed)
        co_return std::nullopt;
    co_return *answer;
}

std::optional<QString> TvMoveTargetDialog::here() const {
    if (m_crumbs.isEmpty())
        return std::nullopt;
    return m_crumbs.last().id;
}

QString TvMoveTargetDialog::path() const {
    QStringList parts{m_connection.name};
    for (const Crumb &c : m_crumbs)
        parts << c.name;
    return parts.join(QString::fromUtf8("  \u203A  "));
}

// An empty folder and a failed listing both leave no rows, so the phase tells them apart.
QString TvMoveTargetDialog::phase() const {
    switch (m_phase) {
    case Phase::pending: return QStringLiteral("busy");
    case Phase::failed: return QStringLiteral("error");
    case Phase::done: return m_folders.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    }
    return QStringLiteral("busy");
}

QVariantList TvMoveTargetDialog::folders() const {
    QVariantList out;
    out.reserve(m_folders.size());
    for (const TvServerEntry &f : m_folders)
        out << QVariantMap{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}};
    return out;
}

bool TvMoveTargetDialog::canMoveHere() const {
    if (m_connection.kind == TvServerKind::usb)
        return false;
    // Nothing here looks at the phase: the answer rests on the adapter and the current folder,
    // even while its listing is pending.
    const TvMediaAdapter *adapter = tvManagingAdapter(m_backend);
    return adapter && adapter->canMoveInto(m_connection, m_entry, here());
}

void TvMoveTargetDialog::start() {
    if (m_started)
        return;
    m_started = true;
    // The coroutine runs on after this task object is dropped; load() reports through changed()
    // instead.
    QCoro::Task<> t = load();
}

QCoro::Task<> TvMoveTargetDialog::load() {
    // Example: entering a folder starts load 2 and going up starts load 3. If the answer to 2
    // comes last, 2 differs from 3 and it is dropped, leaving the parent's rows in place.
    const int generation = ++m_generation;
    m_phase = Phase::pending;
    m_folders.clear();
    Q_EMIT changed();
    QPointer<TvMoveTargetDialog> self(this);
    QPointer<TvMediaBackend> backend(m_backend);
    if (!backend) {
        m_phase = Phase::failed;
        Q_EMIT changed();
        co_return;
    }
    QList<TvServerEntry> kept;
    bool failed = false;
    try {
        const QList<TvServerEntry> listed = co_await backend->list(m_connection, here());
        // The dialog may have been destroyed during the wait, so this comes before m_entry is
        // read.
        if (!self)
            co_return;
        for (const TvServerEntry &e : listed)
            // A folder is never offered as its own target.
            if (e.isFolder && e.id != m_entry.id)
                kept << e;
    } catch (...) {
        failed = true;
    }
    // Checked again because a listing that throws skips the check inside the try block.
    if (!self || m_generation != generation)
        co_return;
    m_folders = sortTvEntries(kept);
    m_phase = failed ? Phase::failed : Phase::done;
    Q_EMIT changed();
}

void TvMoveTargetDialog::enter(int index) {
    // Rows are cleared while a listing is pending, so a press in that time finds no valid index
    // and does nothing.
    if (index < 0 || index >= m_folders.size())
        return;
    QCoro::Task<> t = enterNow(m_folders[index]);
}

// The folder is taken by value because load() clears the list it came from. Its crumb stays if the
// listing fails, so the path still names it and Back leaves it.
QCoro::Task<> TvMoveTargetDialog::enterNow(TvServerEntry folder) {
    m_crumbs << Crumb{folder.id, folder.name};
    co_await load();
}

bool TvMoveTargetDialog::up() {
    if (m_crumbs.isEmpty())
        return false;
    m_crumbs.removeLast();
    QCoro::Task<> t = load();
    return true;
}

void TvMoveTargetDialog::moveHere() {
    // Asks canMoveHere() again at the press, so the rule holds whatever the view shows.
    if (canMoveHere() && onClose)
        onClose(TvMoveTarget{here()});
}

void TvMoveTargetDialog::cancel() {
    if (onClose)
        onClose(std::nullopt);
}

}  // namespace vexo
