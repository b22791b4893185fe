/*
 * Turns the engine's subtitle text into the text to show, and a style map into text style values.
 * New engine text, a track change, or another player, encoding or language all end in refresh(),
 * which runs the held lines through m_repair and signals only if the result differs. A change of
 * player, track or encoding also calls m_repair.forget() first; new text or a language change does
 * not.
 */
#include "ui/widgets/subtitle_overlay.h"
#include "ui/ui_types.h"

#include "player/engine_player.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>

namespace vexo {

namespace {

// Accepts the engine itself or a VideoOutput showing one; any other object, or null, gives null,
// which leaves the overlay without lines.
EnginePlayer *engineOf(QObject *object)
{
    if (auto *engine = qobject_cast<EnginePlayer *>(object))
        return engine;
    if (auto *output = qobject_cast<VideoOutput *>(object))
        return output->player();
    return nullptr;
}

}  // namespace

SubtitleOverlayModel::SubtitleOverlayModel(QObject *parent)
    : QObject(parent), m_textStyle(m_style.textStyle())
{
}

void SubtitleOverlayModel::setPlayer(QObject *player)
{
    if (m_playerObject == player)
        return;
    m_playerObject = player;
    listen();
    Q_EMIT playerChanged();
}

void SubtitleOverlayModel::listen()
{
    // Cut first, or the previous engine would go on overwriting m_lines after the switch.
    disconnect(m_textConnection);
    disconnect(m_trackConnection);
    m_repair.forget();
    m_engine = engineOf(m_playerObject);
    m_lines.clear();
    if (m_engine) {
        // The signal reports only later changes, so the current text is read here. Splitting an
        // empty text gives one empty line, not an empty list.
        m_lines = m_engine->subtitleText().split(u'\n');
        m_textConnection = connect(m_engine, &EnginePlayer::subtitleTextChanged, this, [this](const QString &text) {
            m_lines = text.split(u'\n');
            refresh();
        });
        m_trackConnection = connect(m_engine, &EnginePlayer::tracksChanged, this, [this] {
            m_repair.forget();
            refresh();
        });
    }
    refresh();
}

void SubtitleOverlayModel::setEncoding(const QString &encoding)
{
    if (m_encoding == encoding)
        return;
    m_encoding = encoding;
    m_repair.forget();
    Q_EMIT encodingChanged();
    refresh();
}

void SubtitleOverlayModel::setStyle(const QVariantMap &style)
{
    if (m_styleMap == style)
        return;
    m_styleMap = style;
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(style)).toJson(QJsonDocument::Compact);
    // With exceptions off, text that does not parse yields a discarded value instead of throwing.
    m_style = SubtitleStyle::fromJson(Json::parse(json.toStdString(), nullptr, false));
    m_textStyle = m_style.textStyle();
    Q_EMIT styleChanged();
}

void SubtitleOverlayModel::setLanguage(const QString &language)
{
    if (m_language == language)
        return;
    m_language = language;
    refresh();
}

QVariantList SubtitleOverlayModel::shadows() const
{
    return shadowMaps(m_textStyle.shadows);
}

void SubtitleOverlayModel::refresh()
{
    const std::optional<QString> hint = m_language.isEmpty() ? std::nullopt : std::optional(m_language);
    const QString text = m_repair.text(m_lines, m_encoding, hint);
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void registerOverlay() { qmlRegisterType<SubtitleOverlayModel>("Vexo.Widgets", 1, 0, "SubtitleOverlayModel"); }

}  // namespace vexo
