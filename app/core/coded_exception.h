// An error told apart by a short code ("auth", "tooBig", ...); `text()` and `what()` read
// "<Type>(<code>)".
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vexo {

class CodedException : public std::exception {
public:
    const QString &code() const { return m_code; }
    QString text() const;
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    CodedException(const char *type, QString code);

private:
    const char *m_type;
    QString m_code;
    QByteArray m_what;
};

}  // namespace vexo
