// A PIN record store in memory that always succeeds, for tests of the adult lock's users.
#pragma once

#include "features/adult_lock.h"

#include <QHash>
#include <QString>

namespace vexo::test {

class MemoryPinStore : public PinRecordStore {
public:
    QHash<QString, QString> values;
    QCoro::Task<ReadResult> read(QString key) override {
        ReadResult r{.ok = true, .value = {}};
        if (values.contains(key))
            r.value = values.value(key);
        co_return r;
    }
    QCoro::Task<bool> write(QString key, QString value) override {
        values.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override {
        values.remove(key);
        co_return true;
    }
};

}  // namespace vexo::test
