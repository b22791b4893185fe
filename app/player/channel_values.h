// Reading the values platform channels send: numbers arrive as any integer or real type.
#pragma once

#include <QVariant>

#include <cmath>

namespace vexo {

// A finite number of any integer or real type (not a text, not a bool).
inline bool isChannelNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(v.toDouble());
    default:
        return false;
    }
}

}  // namespace vexo
