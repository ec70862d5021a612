#pragma once

#include <QString>

class QWidget;

namespace D7XTest {

// Points the launcher's folder functions at a program folder of this test
// process: Resource/ is the built one (linked), AppData/ is new and private, so
// suites running in parallel share nothing they write. The per-user data (the
// settings store's key and registry) is private to the process as well.
void UsePrivateProgramFolder();

// The folder UsePrivateProgramFolder made.
QString PrivateProgramFolder();

// Writes a PNG of the widget into $D7X_SCREENSHOT_DIR when that is set, so a
// person can look at what a player would see (run the suite under xvfb-run).
void SaveScreenshot(QWidget* widget, const QString& name);

} // namespace D7XTest
