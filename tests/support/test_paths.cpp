#include "support/test_support.h"

// The only file built with the checkout's paths: everything else compiles the same in any
// folder and so is shared through the compiler cache.
namespace vexo::test {

QString sourceDir() { return QStringLiteral(VEXO_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(VEXO_BINARY_DIR); }

}  // namespace vexo::test
