/*
 * Formats the message once, at construction, so what() can return a pointer without allocating.
 */
#include "core/coded_exception.h"

namespace vexo {

// m_what must be initialised last, because text() reads the other two members.
CodedException::CodedException(const char *type, QString code)
    : m_type(type), m_code(std::move(code)), m_what(text().toUtf8()) {}

QString CodedException::text() const { return QLatin1String(m_type) + QLatin1Char('(') + m_code + QLatin1Char(')'); }

}  // namespace vexo
