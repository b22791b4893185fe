// A multiview tile's options: the panel at the right edge with the tile's actions and the layout
// chips, whose count and layout act on the page at once while the panel stays open.
#include "tv/multiview/tv_multiview_screen.h"

#include "state/nav/navigator.h"
#include "tv/toolkit/tv_watched.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

using namespace Qt::StringLiterals;

QCoro::Task<std::optional<QString>> showTvMultiviewOptions(QQuickItem *context, TvMultiviewModel *page, int index,
                                                           QList<TvOption> rows) {
    static const QUrl url(u"qrc:/qt/qml/Vexo/tv/multiview/TvMultiviewOptions.qml"_s);
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav || !page)
        co_return std::nullopt;
    const TvMvTile &t = page->tile(index);
    const QVariantMap properties{{u"title"_s, tvMultiviewScreenName(index)},
                                 {u"channelName"_s, t.channel ? t.channel->name : QString()},
                                 {u"rows"_s, tvOptionsValue(rows)},
                                 {u"page"_s, QVariant::fromValue<QObject *>(page)}};
    QPointer<NavRoute> route = nav->pushUrl(url, properties, int(NavRoute::Kind::dialog));
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> answer = co_await route->result();
    if (!answer || answer->typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer->toString();
}

}  // namespace vexo
