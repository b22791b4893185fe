/*
 * Opens the TV settings dialogs as routes on the navigator of the asking item and hands the
 * answers back through coroutines. The language panel works on a list model that reports the whole
 * set after a toggle, while the encoding panel gets plain rows and returns one id when its route
 * ends. Without a context or a navigator a call ends at once with no answer. The functions suspend
 * until the dialog closes, so a caller has to check its own lifetime after awaiting them.
 */
#include "tv/settings/tv_settings_pickers.h"

#include "l10n/l10n_format.h"
#include "l10n/ui_language.h"
#include "player/subtitle_decoding.h"
#include "state/nav/navigator.h"
#include "tv/settings/tv_settings_screen.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace vexo {

TvSettingsLangPicker::TvSettingsLangPicker(QString title, QStringList codes, std::function<void(QStringList)> onChange,
                                           QObject *parent)
    : QAbstractListModel(parent), m_title(std::move(title)), m_codes(std::move(codes)), m_onChange(std::move(onChange)) {
    // The names are looked up once, in the order of the fixed code list, so m_labels and that list
    // share their row numbers. A change of the interface language while the panel is open does not
    // rename the rows.
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    for (const QString &code : tvSettingsLangCodes())
        m_labels.push_back(langName(l10n, code));
}

int TvSettingsLangPicker::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(tvSettingsLangCodes().size());
}

QVariant TvSettingsLangPicker::data(const QModelIndex &index, int role) const {
    const QStringList &all = tvSettingsLangCodes();
    if (!index.isValid() || index.row() >= all.size())
        return {};
    const QString &code = all.at(index.row());
    switch (role) {
    case CodeRole:
        return code;
    case LabelRole:
        return m_labels.at(index.row());
    case TickedRole:
        return m_codes.contains(code);
    default:
        return {};
    }
}

QHash<int, QByteArray> TvSettingsLangPicker::roleNames() const {
    return {{CodeRole, "code"}, {LabelRole, "label"}, {TickedRole, "ticked"}};
}

void TvSettingsLangPicker::toggle(const QString &code) {
    // The position in the fixed list is also the model row. A code outside the list is ignored
    // before the set is touched, so it causes neither a redraw nor a callback.
    const qsizetype row = tvSettingsLangCodes().indexOf(code);
    if (row < 0)
        return;
    // removeAll also clears a code that was stored twice. A newly ticked code goes to the end, so
    // the set keeps the order of ticking and not the order of the rows.
    if (m_codes.contains(code))
        m_codes.removeAll(code);
    else
        m_codes.push_back(code);
    const QModelIndex at = index(int(row));
    Q_EMIT dataChanged(at, at, {TickedRole});
    if (m_onChange)
        m_onChange(m_codes);
}

QVariantList tvSettingsEncodingRows(const QString &current) {
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    QVariantList out;
    // The rows are compared with the id of the entry the lookup returns, not with the stored text
    // itself.
    const QString selected = subtitleEncodingById(current).id;
    for (const SubtitleEncoding &e : subtitleEncodings())
        out.push_back(QVariantMap{{QStringLiteral("id"), e.id},
                                  {QStringLiteral("label"), subtitleEncodingLabel(l10n, e.id)},
                                  {QStringLiteral("selected"), e.id == selected}});
    return out;
}

QCoro::Task<> tvPickLanguages(QQuickItem *context, QString title, QStringList codes,
                              std::function<void(QStringList)> changed) {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsLangPanel.qml"));
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    // The picker has no parent, so this coroutine owns it. It must live until the route has ended
    // because the panel reads its rows, and deleteLater below also covers a push that gave no
    // route.
    auto *picker = new TvSettingsLangPicker(title, std::move(codes), std::move(changed));
    QPointer<NavRoute> route = nav->pushUrl(url, {{QStringLiteral("picker"), QVariant::fromValue<QObject *>(picker)}},
                                            int(NavRoute::Kind::dialog));
    if (route)
        co_await route->result();
    picker->deleteLater();
}

QCoro::Task<std::optional<QString>> tvPickEncoding(QQuickItem *context, QString current) {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsEncodingPanel.qml"));
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return std::nullopt;
    const AppLocalizations &l10n = UiLanguage::instance()->l10n();
    const QVariantList rows = tvSettingsEncodingRows(current);
    // The first row takes the focus when no row is marked as selected.
    int focus = 0;
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).toMap().value(QStringLiteral("selected")).toBool())
            focus = i;
    const QString title = tr2(l10n, QStringLiteral("Character Encoding"), QStringLiteral("Karakter Kodlaması"));
    QPointer<NavRoute> route = nav->pushUrl(url,
                                            {{QStringLiteral("title"), title + QStringLiteral(" (") +
                                                                           QString::number(rows.size()) + QStringLiteral(")")},
                                             {QStringLiteral("rows"), rows},
                                             {QStringLiteral("focusIndex"), focus}},
                                            int(NavRoute::Kind::dialog));
    if (!route)
        co_return std::nullopt;
    const std::optional<QVariant> chosen = co_await route->result();
    // An empty text counts as no choice, just like a route that ends without a result.
    if (!chosen || chosen->toString().isEmpty())
        co_return std::nullopt;
    co_return chosen->toString();
}

QCoro::Task<> showTvPrivacyPolicy(QQuickItem *context) {
    static const QUrl url(QStringLiteral("qrc:/qt/qml/Vexo/tv/settings/TvSettingsPrivacyDialog.qml"));
    Navigator *nav = context ? Navigator::of(context) : nullptr;
    if (!nav)
        co_return;
    const QString address = tvPrivacyPolicyUrl(UiLanguage::instance()->l10n().localeName());
    // The scheme is eight characters long, so mid(8) leaves the host and path for display. The
    // full address travels separately.
    const QString shown = address.startsWith(QLatin1String("https://")) ? address.mid(8) : address;
    QPointer<NavRoute> route = nav->pushUrl(
        url, {{QStringLiteral("address"), address}, {QStringLiteral("shownAddress"), shown}}, int(NavRoute::Kind::dialog));
    if (route)
        co_await route->result();
}

}  // namespace vexo
