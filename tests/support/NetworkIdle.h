#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include "shell/FeedFetcher.h"

namespace plumet::test {

// Lets the fetches a test left running end before the program exits: the
// network manager's own thread must not be connecting while static objects
// are torn down. Gives up after a few seconds.
inline void waitForNetworkIdle() {
    const QDeadlineTimer deadline(5000);
    while (FeedFetcher::sharedHasFetchesInFlight() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

}  // namespace plumet::test
