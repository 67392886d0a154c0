#pragma once

class QApplication;

// SIGINT and SIGTERM end the application through its quit steps, so that
// the instance socket and the settings are cleaned up. Nobody is there to
// answer a question: open dialogs are put away unanswered, every window is
// hidden and none is shown again, and the event loops end even while a
// dialog runs its own.
void quitOnTerminationSignals(QApplication& app);

// True once a signal asked the application to quit: the quit steps then
// only log what they cannot finish.
bool quittingOnSignal();
