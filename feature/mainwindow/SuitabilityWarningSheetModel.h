#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "batch/ProcessingTask.h"

// The sheet shown before a batch starts when some of the images just added
// will not trace well: it lists them with their reasons and asks whether to
// leave them out or convert them anyway, optionally for good.
//
// Every way out of the sheet is an answer: Escape and closing the window
// count as "Skip These", so the held batch always starts.
//
// Threading: GUI thread only.
class SuitabilityWarningSheetModel final : public QObject {
    Q_OBJECT

public:
    enum class Answer { skip, convertAnyway };

    struct Callbacks {
        std::function<void()> onConvertAnyway;
        std::function<void()> onSkip;
        std::function<void()> onSuppress;
        // Takes the sheet off screen (the presenter's flag becomes false).
        std::function<void()> close;
    };

    static inline const QString explanation = QStringLiteral(
        "Plumet traces flat artwork: logos, icons, stickers and illustrations. Photographs and textured "
        "images "
        "come out as thousands of tiny shapes, in a file that is often larger than the original.");
    static inline const QString stopWarningTitle = QStringLiteral("Don't warn me again");
    static inline const QString stopWarningHelp =
        QStringLiteral("Stop checking images before tracing. You can turn it back on in Settings.");
    static inline const QString skipTitle = QStringLiteral("Skip These");
    static inline const QString skipHelp =
        QStringLiteral("Leave these images out and convert the rest of the batch");
    static inline const QString convertTitle = QStringLiteral("Convert Anyway");
    static inline const QString convertHelp = QStringLiteral("Trace every image, including these");

    static constexpr int rowHeight = 56;
    static constexpr int visibleRows = 5;

    SuitabilityWarningSheetModel(QList<ProcessingTaskPtr> tasks, Callbacks callbacks,
                                 QObject* parent = nullptr);

    const QList<ProcessingTaskPtr>& tasks() const { return m_tasks; }
    // The sheet follows the window's list: images added by a later drop join
    // it, removed ones leave. Once none is left there is nothing to warn
    // about: the sheet closes and the batch goes on.
    void setTasks(QList<ProcessingTaskPtr> tasks);
    QString title() const { return title(int(m_tasks.size())); }
    static QString title(int count);
    // The list's greatest height: five rows' worth at most.
    static int listMaxHeight(int count);
    int listMaxHeight() const { return listMaxHeight(int(m_tasks.size())); }
    // A task's reason line (empty without a grade).
    static QString reason(const ProcessingTask& task);

    bool stopWarning() const { return m_stopWarning; }
    void setStopWarning(bool on);

    // A button (or the sheet's other ways out, as skip): the suppress call
    // when ticked, then close, then the answer; only the first answer counts.
    void answer(Answer answer);
    bool isAnswered() const { return m_answered; }
    // The view that shows the sheet takes it off screen.
    void setClose(std::function<void()> close) { m_callbacks.close = std::move(close); }

signals:
    void stopWarningChanged();
    void tasksChanged();

private:
    QList<ProcessingTaskPtr> m_tasks;
    Callbacks m_callbacks;
    bool m_stopWarning = false;
    bool m_answered = false;
};
