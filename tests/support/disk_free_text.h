#pragma once
// A free-space figure read off a disk the test shares with the rest of the machine.

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <cmath>

namespace vexo::test {

// The test disks are folders on the machine's own disk, which other programs fill and empty while a
// test runs: the figure shown is right when it reads as formatBytes() does and lies within 1 GiB of
// what is free now.
inline bool readsAsFreeNow(const QString &figure, qint64 freeNow) {
    static const QRegularExpression shape(QStringLiteral("^([0-9]+(?:\\.[0-9])?) (B|KB|MB|GB|TB)$"));
    const QRegularExpressionMatch m = shape.match(figure);
    if (!m.hasMatch())
        return false;
    const QStringList units{"B", "KB", "MB", "GB", "TB"};
    const double shown = m.captured(1).toDouble() * std::pow(1024.0, units.indexOf(m.captured(2)));
    return std::abs(shown - double(freeNow)) <= 1024.0 * 1024 * 1024;
}

} // namespace vexo::test
