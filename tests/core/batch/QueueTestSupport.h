#pragma once

#include <QLoggingCategory>
#include <QPromise>
#include <QTest>
#include <memory>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/UserCancelledError.h"
#include "core/IsolatedSettings.h"
#include "support/GuiApplication.h"

// A processor the test drives: each conversion waits until the test ends it.
class ScriptedProcessor {
public:
    struct Call {
        ProcessingTaskPtr task;
        ConversionSettings settings;
        QString presetName;
        CancelToken cancel;
        std::shared_ptr<QPromise<void>> done;
    };

    AsyncImageProcessingQueue::Processor processor() {
        return
            [this](AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task,
                   const ConversionSettings& settings, const QString& presetName, const CancelToken& cancel) {
                m_queue = &queue;
                auto done = std::make_shared<QPromise<void>>();
                done->start();
                calls.append({task, settings, presetName, cancel, done});
                return done->future();
            };
    }

    // Ends conversion `index` as processTask would: a task queued again is
    // left alone; else cancelled when its token was cancelled, else
    // completed with `vectorSize` bytes.
    void finish(qsizetype index, qint64 vectorSize = 100) {
        Call& call = calls[index];
        if (call.task->state() == ProcessingState::queued) {
        } else if (call.cancel.isCancelled()) {
            call.task->fail(std::make_exception_ptr(UserCancelledError()));
        } else {
            call.task->complete(ProcessedImage(call.task->sourceURL(), QByteArray(int(vectorSize), 'v'),
                                               std::nullopt, 1000, vectorSize, std::nullopt, call.presetName,
                                               call.settings, false, std::nullopt, std::nullopt));
        }
        m_queue->refreshAggregatesNow();
        call.done->finish();
    }

    QList<Call> calls;

private:
    AsyncImageProcessingQueue* m_queue = nullptr;
};

// Settings, a driven clock and a queue with a scripted processor.
class QueueFixture {
public:
    QueueFixture() {
        plumet::test::ensureGuiApplication();
        // The queue's info and debug lines are checked too.
        QLoggingCategory::setFilterRules(
            QStringLiteral("plumet.queue.info=true\nplumet.queue.debug=true\nplumet.private.debug=false"));
    }
    ~QueueFixture() { QLoggingCategory::setFilterRules({}); }

    QList<QUrl> urls(int count, const QString& prefix = QStringLiteral("img")) const {
        QList<QUrl> list;
        for (int i = 0; i < count; ++i)
            list.append(QUrl::fromLocalFile(QStringLiteral("/pics/%1%2.png").arg(prefix).arg(i)));
        return list;
    }
    void add(int count, bool start = false) {
        queue.addTasks(urls(count, QStringLiteral("t%1-").arg(queue.tasks().size())),
                       ConversionSettings::defaults(), QStringLiteral("Balanced"), start);
    }
    // Runs queued calls and continuations until `done` holds.
    static bool settle(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
    static void drain() { QCoreApplication::processEvents(); }
    // Waits until the processor has been called `count` times.
    bool calledTimes(qsizetype count) {
        return settle([&] { return scripted.calls.size() >= count; });
    }

    IsolatedSettings settings;
    QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9));
    ScriptedProcessor scripted;
    AsyncImageProcessingQueue queue{settings.store(), nullptr, [this] { return now; }, scripted.processor()};
};
