/*
 * Keeps one process-wide platform tag in a function-local static, so it is built on first use,
 * whoever asks first.
 */
#include "platform/platform_tag.h"

namespace vexo {

namespace {

QString &tagValue() {
    static QString tag = QStringLiteral("desktop");
    return tag;
}

}  // namespace

const QString &platformTag() { return tagValue(); }
void setPlatformTag(QString tag) { tagValue() = std::move(tag); }
bool tvSubtitleSettings() { return platformTag() != QLatin1String("tizen"); }

}  // namespace vexo
