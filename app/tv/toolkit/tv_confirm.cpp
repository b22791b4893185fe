/*
 * Pushes the confirm dialog as a route on the navigator of the asking item, then suspends until
 * that route delivers its result. Every way of failing to ask ends as a no.
 */
#include "tv/toolkit/tv_confirm.h"

#include "state/nav/navigator.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

QCoro::Task<bool> showTvConfirm(QQuickItem *context, TvConfirm ask) {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/toolkit/TvConfirmDialog.qml"));
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return false;
    const QVariantMap properties{{QStringLiteral("title"), ask.title},
                                 {QStringLiteral("message"), ask.message},
                                 {QStringLiteral("noLabel"), ask.no},
                                 {QStringLiteral("yesLabel"), ask.yes},
                                 {QStringLiteral("yesIcon"), ask.yesIcon}};
    QPointer<NavRoute> route = nav->pushUrl(url, properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return false;
    const std::optional<QVariant> answer = co_await route->result();
    // A missing answer counts as no, and so does one that isn't a bool: QVariant would otherwise
    // turn a text such as "yes" into true.
    co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

}  // namespace vexo
