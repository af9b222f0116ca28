/*
 * Picks at compile time, by ZX_AUTOMATION, between settings read from the environment for tests
 * and fixed ones.
 */
#include "developer_tools.h"

#include <QByteArray>
#include <QtGlobal>

namespace zx {

void configureDeveloperTools() {
#ifdef ZX_AUTOMATION
    const QByteArray port = qgetenv("ZX_DEVTOOLS_PORT");
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + (port.isEmpty() ? QByteArray("9222") : port));
#else
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
#endif
}

int libraryHoldMs() {
#ifdef ZX_AUTOMATION
    // Unset or not a number reads as 0, which means no hold.
    return qEnvironmentVariableIntValue("ZX_TEST_HOLD_LIBRARY_MS");
#else
    return 0;
#endif
}

Json pageTestSwitches() {
    Json switches = Json::object();
#ifdef ZX_AUTOMATION
    // Added only when switched off, so an empty object means no change.
    if (qEnvironmentVariableIntValue("ZX_TEST_NO_RECOVERY_REFRESH") == 1) switches["recoveryRefresh"] = false;
#endif
    return switches;
}

}  // namespace zx
