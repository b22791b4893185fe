/*
 * Tracks whether a home media page is still on the navigator's stack and closes it with a value.
 * setView() records the item, shown() judges from it, and leave() asks shown() first so that a
 * closed page isn't closed again. tvPushFor() is the opener's side and waits for the route's
 * result.
 */
#include "tv/media/tv_server_page.h"

#include "l10n/ui_language.h"

namespace vexo {

QString tvKindWord(TvServerKind kind, const QString &otherWord) {
    switch (kind) {
    case TvServerKind::dlna: return QStringLiteral("DLNA");
    case TvServerKind::webdav: return QStringLiteral("WebDAV");
    case TvServerKind::ftp: return QStringLiteral("FTP");
    case TvServerKind::smb: return QStringLiteral("SMB");
    case TvServerKind::usb: return QStringLiteral("USB");
    case TvServerKind::other: break;
    }
    return otherWord;
}

// Compares with tvServerKindName(), so it undoes that function for the kinds listed; a new kind
// must join the list to be found.
std::optional<TvServerKind> tvKindFromName(const QString &name) {
    for (TvServerKind k : {TvServerKind::dlna, TvServerKind::webdav, TvServerKind::ftp, TvServerKind::smb,
                           TvServerKind::usb, TvServerKind::other})
        if (tvServerKindName(k) == name)
            return k;
    return std::nullopt;
}

QString tvCouldNotReachServer() {
    return tr2(QStringLiteral("Couldn't reach this server."), QString::fromUtf8("Bu sunucuya ulaşılamadı."));
}

TvServerPage::TvServerPage(QObject *parent) : QObject(parent) {}

TvServerPage::~TvServerPage() { m_closed = true; }

void TvServerPage::setView(QQuickItem *view) {
    if (view == m_view)
        return;
    m_view = view;
    m_hadView = m_hadView || view;
    Q_EMIT viewChanged();
}

bool TvServerPage::shown() const {
    if (m_closed)
        return false;
    // m_view turns null when the item is destroyed; m_hadView tells that case from a page that
    // never had a view.
    if (!m_view)
        return !m_hadView;
    NavRoute *route = Navigator::routeOf(m_view);
    Navigator *nav = Navigator::of(m_view);
    return !route || !nav || nav->contains(route);
}

void TvServerPage::leave(const QVariant &result) {
    if (!shown())
        return;
    Q_EMIT left(result);
    NavRoute *route = m_view ? Navigator::routeOf(m_view) : nullptr;
    Navigator *nav = m_view ? Navigator::of(m_view) : nullptr;
    // The first route stays: only left is emitted and the page still counts as shown.
    if (route && nav && route->isFirst())
        return;
    // Set before the navigator acts, so a second leave() during the closing does nothing.
    m_closed = true;
    if (!route || !nav)
        return;
    // The route may not be on top (a note above it): it leaves in any case.
    if (nav->currentRoute() == route)
        nav->popWith(result, result.isValid());
    else
        nav->remove(route);
}

QCoro::Task<std::optional<QVariant>> tvPushFor(QQuickItem *context, QUrl url, QVariantMap properties,
                                               NavRoute::Kind kind, bool dismissible) {
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    QPointer<NavRoute> route = nav->pushUrl(url, properties, int(kind), dismissible);
    if (!route)
        co_return std::nullopt;
    std::optional<QVariant> result = co_await route->result();
    if (result && !result->isValid())
        result.reset();
    co_return result;
}

}  // namespace vexo
