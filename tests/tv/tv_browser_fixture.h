// A fake TV backend whose folders are set by the test, each listing and each server's
// openSession held by a gate of its own when the test closes it.
#pragma once

#include "support/fake_tv_media_backend.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace vexo::test {

// Folders by id ("" is the top), each with an optional gate; openSession answers per server,
// held by its own gate.
class FolderBackend : public FakeTvMediaBackend {
public:
    QHash<QString, QList<TvServerEntry>> folders;
    QStringList failing;
    std::map<QString, std::unique_ptr<HoldGate>> listGates;
    std::map<QString, std::unique_ptr<HoldGate>> sessionGates;
    QHash<QString, bool> outsideOf;

    HoldGate &listGate(const QString &folder) {
        auto &g = listGates[folder];
        if (!g)
            g = std::make_unique<HoldGate>();
        return *g;
    }
    HoldGate &sessionGate(const QString &server) {
        auto &g = sessionGates[server];
        if (!g)
            g = std::make_unique<HoldGate>();
        return *g;
    }
    int count(const QString &call) const { return int(calls.count(call)); }

    QCoro::Task<QList<TvServerEntry>> list(TvServerConnection c, std::optional<QString> folder) override {
        const QString f = folder.value_or(QString());
        calls << QStringLiteral("list:") + c.id + QLatin1Char(':') + f;
        co_await listGate(f).pass();
        if (failing.contains(f))
            throw std::runtime_error("folder gone");
        co_return QList<TvServerEntry>(folders.value(f));
    }
    QCoro::Task<bool> openSession(TvServerConnection c) override {
        calls << QStringLiteral("session:") + c.id;
        co_await sessionGate(c.id).pass();
        co_return bool(outsideOf.value(c.id));
    }
};

inline TvServerEntry folderEntry(const QString &id, const QString &name) {
    TvServerEntry e;
    e.id = id;
    e.name = name;
    e.isFolder = true;
    return e;
}

inline TvServerEntry fileEntry(const QString &id, const QString &name, std::optional<QString> address = std::nullopt) {
    TvServerEntry e;
    e.id = id;
    e.name = name;
    e.address = std::move(address);
    return e;
}

}  // namespace vexo::test
