// Test programs use the library without its entries: they register its types the same way,
// once their application object exists.
#include "app_entry.h"

#include <QCoreApplication>

namespace {
void registerForTests() { vexo::registerAppTypes(); }
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(registerForTests)
