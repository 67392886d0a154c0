#pragma once

class QCoreApplication;

// SIGINT and SIGTERM end the application through its normal quit, so that
// the instance socket and the settings are cleaned up.
void quitOnTerminationSignals(QCoreApplication& app);
