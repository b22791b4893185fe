/*
 * Turns the engine's JSON chapter list into MediaChapter values, converting times from seconds to
 * whole microseconds and dropping unusable entries one by one.
 */
#include "player/media_chapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace vexo {

std::optional<QList<MediaChapter>> parseMpvChapterList(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QList<MediaChapter>{};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<MediaChapter> out;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QJsonValue t = o.value(QStringLiteral("time"));
        double seconds = NAN;
        if (t.isDouble()) {
            seconds = t.toDouble();
        } else {
            bool ok = false;
            // A time may also arrive as text, so "12.5" is read as 12.5 seconds; a missing time
            // becomes an empty text and fails the conversion.
            const QString s = t.isString() ? t.toString().trimmed() : t.toVariant().toString().trimmed();
            seconds = s.toDouble(&ok);
            if (!ok)
                continue;
        }
        // NaN needs its own test, because comparing it with 0 is false.
        if (std::isnan(seconds) || seconds < 0)
            continue;
        const QJsonValue title = o.value(QStringLiteral("title"));
        // Rounded, not cut: 1.2345678 seconds becomes 1234568.
        out.append(MediaChapter{title.isString() ? title.toString() : QString(), qint64(std::llround(seconds * 1e6))});
    }
    return out;
}

}  // namespace vexo
