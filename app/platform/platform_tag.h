// Which platform the interface runs as: "desktop", or what the TV start sets ("android-tv").
#pragma once

#include <QString>

namespace vexo {

// "desktop" unless the TV start set "android-tv".
const QString &platformTag();
void setPlatformTag(QString tag);
// Whether the TV settings offer subtitle settings: everywhere but on "tizen".
bool tvSubtitleSettings();

}  // namespace vexo
