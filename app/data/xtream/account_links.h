// Splits a pasted Xtream Codes login link into server address, user name and password.
#pragma once

#include <QString>

#include <optional>

namespace vexo {

struct ParsedAccountLink {
    QString server;
    std::optional<QString> username;
    std::optional<QString> password;

    // Both user name and password present and not empty.
    bool hasCredentials() const {
        return username && password && !username->isEmpty() && !password->isEmpty();
    }
};

// Never fails: a text that is no login link comes back (trimmed) as the server.
ParsedAccountLink parseAccountLink(const QString &text);

}  // namespace vexo
