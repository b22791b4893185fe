// The clock text of a duration on TV pages: mm:ss under one hour, h:mm:ss from one hour.
#pragma once

#include <QString>

namespace vexo {

QString tvClockText(qint64 ms);

}  // namespace vexo
