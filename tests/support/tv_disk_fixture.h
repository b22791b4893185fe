// Disks as the TV's host reports them over "vexotv/storage", scripted on the host side of the
// messenger the app's host link uses: the test lists the volumes, the disk list refreshes.
#pragma once

#include "features/storage/tv_storage.h"
#include "support/test_support.h"

#include <vexo/abi/method_channel.h>

#include <QDir>
#include <QVariantList>
#include <QVariantMap>

namespace vexo::test {

struct TvDiskFixture {
    abi::Messenger &messenger;
    QVariantList records;
    TvStorage storage;

    explicit TvDiskFixture(abi::Messenger &m) : messenger(m) {
        messenger.setHandler(abi::Side::Host, QString::fromLatin1(TvStorage::kChannel),
                             [this](const abi::MethodCall &c, abi::Reply reply) {
                                 if (c.method == QLatin1String("volumes"))
                                     reply(abi::MethodResult::success(records));
                                 else
                                     reply(abi::MethodResult::error("Failed", "not scripted"));
                             });
        storage.setWriteTest([](const QString &dir) { return QDir().mkpath(dir); });
    }
    ~TvDiskFixture() { messenger.setHandler(abi::Side::Host, QString::fromLatin1(TvStorage::kChannel), {}); }

    // A mounted removable disk whose top folder is `top` (its app folder "<top>/Vexo Player").
    static QVariantMap volume(const QString &top, const QString &uuid, const QString &label, const QString &fs,
                              bool readOnly = false) {
        return {{"dir", top + "/Vexo Player"}, {"root", top}, {"state", readOnly ? "mounted_ro" : "mounted"},
                {"removable", true}, {"primary", false}, {"uuid", uuid}, {"label", label}, {"fs", fs},
                {"total", qint64(64) << 30}};
    }
    // Replaces the reported disks and waits for the disk list to take them.
    bool show(QVariantList volumes) {
        records = std::move(volumes);
        return await(storage.refresh());
    }
};

}  // namespace vexo::test
