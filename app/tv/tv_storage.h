// The TV's disks as the TV interface sees them: the start-up's init and the stream of disks
// attached and removed. Until the TV's disk service arrives this knows no volumes of its own;
// `announce` is the one door the disk watch (and tests) use to report a change.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vexo {

struct TvVolume {
    QString label;
    QString path;      // the folder the volume is mounted on
    bool readOnly = false;
    QString fileSystem;  // as the system names it ("vfat", "exfat", "ntfs3", "ext4"); empty: unknown
};

// "FAT32", "exFAT", "NTFS", another file system's name in capitals; none when not recognised.
std::optional<QString> tvDiskFormatName(const TvVolume &volume);

class TvStorage : public QObject {
    Q_OBJECT
public:
    static TvStorage *instance();

    // Once per process; later calls return at once.
    QCoro::Task<> init();
    bool initialized() const { return m_initialized; }
    const QList<TvVolume> &volumes() const { return m_volumes; }

    // A volume came or went: updates the list and tells the listeners.
    void announce(bool added, const TvVolume &volume);

Q_SIGNALS:
    void changes(bool added, const vexo::TvVolume &volume);

private:
    bool m_initialized = false;
    QList<TvVolume> m_volumes;
};

}  // namespace vexo
