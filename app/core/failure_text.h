// The text a failed start step logs: the error's text, a line break and the current stack.
#pragma once

#include <QString>

#include <exception>

namespace vexo {

QString startFailureText(std::exception_ptr error);

// The error's own text (what() of a standard exception), for a log line.
QString failureText(std::exception_ptr error);

}  // namespace vexo
