// A download facility that takes tasks and transfers nothing, for benchmarks that time the
// queue's own work (they report any progress themselves).
#pragma once

#include "platform/download_facility.h"

namespace vexo::bench {

class QuietFacility : public DownloadFacility {
public:
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<bool> enqueue(DownloadTask) override { co_return true; }
    QCoro::Task<bool> pause(QString) override { co_return true; }
    QCoro::Task<bool> resume(QString) override { co_return true; }
    QCoro::Task<> cancel(QStringList) override { co_return; }
    QCoro::Task<std::optional<DownloadTask>> taskForId(QString) override { co_return std::nullopt; }
    void setFreeSpaceToKeepMb(qint64) override {}
    void setPartialFolder(QString) override {}
};

}  // namespace vexo::bench
