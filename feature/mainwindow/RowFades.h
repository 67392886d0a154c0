#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <functional>

#include "batch/ProcessingState.h"
#include "mainwindow/TaskRowContent.h"

// The results list's per-row animations, keyed by task id, all on the shared
// quick animation (PL::quickAnimation over PL::standardDurationMs):
// - a row's action strip fades in when the row becomes hovered or selected
//   and out when it stops being either;
// - when a task's state changes, its row cross-fades from what it showed
//   last to its new content.
// Only rows with a fade running need painting again; `advance` names them.
// Time comes from a clock that tests can replace.
//
// Threading: GUI thread only.
class RowFades final {
public:
    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

    // Default clock: a steady timer started here.
    explicit RowFades(Clock clock = {});
    void setClock(Clock clock);
    qint64 now() const;

    // --- The action strip ----------------------------------------------------
    // Sets whether the strip of `id` should show; a change starts a fade from
    // the present opacity. True when a fade began.
    bool setStripShown(const QUuid& id, bool shown);
    bool isStripShown(const QUuid& id) const { return m_shownStrips.contains(id); }
    const QSet<QUuid>& shownStrips() const { return m_shownStrips; }
    // 0…1 at this moment.
    double stripOpacity(const QUuid& id) const;

    // --- State changes -------------------------------------------------------
    // What the row of `id` showed when it was last painted.
    void remember(const QUuid& id, const TaskRowContent& content);
    // The task of `id` is now in `state`. When its row last showed another
    // state, a cross-fade from that content begins (true). A row never
    // painted has nothing to fade from.
    bool stateChanged(const QUuid& id, ProcessingState state);
    // The content fading out of the row, or null when none is.
    const TaskRowContent* fadingFrom(const QUuid& id) const;
    // How far the new content has faded in, eased: 0…1, 1 without a fade.
    double changeProgress(const QUuid& id) const;

    // --- Running -------------------------------------------------------------
    bool isAnimating() const { return !m_strips.isEmpty() || !m_changes.isEmpty(); }
    // The rows to paint again now: every row with a fade. Fades that have
    // reached their end are dropped after this call names them once more.
    QSet<QUuid> advance();
    // The row has left the list.
    void forget(const QUuid& id);
    void clear();

private:
    struct StripFade {
        double from = 0;
        double to = 0;
        qint64 start = 0;
    };
    struct ChangeFade {
        TaskRowContent from;
        qint64 start = 0;
    };

    // Linear progress 0…1 of a fade that began at `start`.
    double linear(qint64 start) const;

    Clock m_clock;
    QEasingCurve m_curve;
    QSet<QUuid> m_shownStrips;
    QHash<QUuid, StripFade> m_strips;
    QHash<QUuid, ChangeFade> m_changes;
    QHash<QUuid, TaskRowContent> m_lastShown;
};
