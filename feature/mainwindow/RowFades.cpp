/*
 * Works out each fade from its stored start time and the clock whenever a value is asked for, so
 * nothing is stepped from frame to frame. A state change copies the row's remembered content into
 * a running fade, and advance() drops fades that have ended. Whether a strip should show is kept
 * apart from its fade and decides the opacity once the fade is gone.
 */
#include "mainwindow/RowFades.h"

#include <QElapsedTimer>
#include <algorithm>
#include <memory>

#include "shell/PL.h"

RowFades::RowFades(Clock clock) : m_curve(PL::quickAnimation()) {
    setClock(std::move(clock));
}

void RowFades::setClock(Clock clock) {
    if (clock) {
        m_clock = std::move(clock);
        return;
    }
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
}

qint64 RowFades::now() const {
    return m_clock();
}

double RowFades::linear(qint64 start) const {
    return std::clamp(double(now() - start) / PL::standardDurationMs, 0.0, 1.0);
}

bool RowFades::setStripShown(const QUuid& id, bool shown) {
    if (id.isNull() || isStripShown(id) == shown) return false;
    // Read before the set changes, because without a running fade the opacity comes from the set
    // itself. Hiding a strip that has reached 0.4 stores a fade from 0.4 to 0.0, so it doesn't
    // jump, and that fade takes the full duration.
    const double current = stripOpacity(id);
    if (shown)
        m_shownStrips.insert(id);
    else
        m_shownStrips.remove(id);
    m_strips.insert(id, {current, shown ? 1.0 : 0.0, now()});
    return true;
}

double RowFades::stripOpacity(const QUuid& id) const {
    const auto fade = m_strips.constFind(id);
    if (fade == m_strips.cend()) return isStripShown(id) ? 1.0 : 0.0;
    return fade->from + (fade->to - fade->from) * m_curve.valueForProgress(linear(fade->start));
}

void RowFades::remember(const QUuid& id, const TaskRowContent& content) {
    m_lastShown.insert(id, content);
}

bool RowFades::stateChanged(const QUuid& id, ProcessingState state) {
    const auto shown = m_lastShown.constFind(id);
    if (shown == m_lastShown.cend() || shown->state == state) return false;
    // Holds a copy, so a later remember() for the new content leaves the fading content as it was.
    m_changes.insert(id, {*shown, now()});
    return true;
}

const TaskRowContent* RowFades::fadingFrom(const QUuid& id) const {
    const auto fade = m_changes.constFind(id);
    return fade == m_changes.cend() ? nullptr : &fade->from;
}

double RowFades::changeProgress(const QUuid& id) const {
    const auto fade = m_changes.constFind(id);
    if (fade == m_changes.cend()) return 1.0;
    return m_curve.valueForProgress(linear(fade->start));
}

QSet<QUuid> RowFades::advance() {
    QSet<QUuid> rows;
    for (auto it = m_strips.begin(); it != m_strips.end();) {
        rows.insert(it.key());
        // The row is already in the result, so it is still named once for its end value.
        if (linear(it->start) >= 1)
            it = m_strips.erase(it);
        else
            ++it;
    }
    for (auto it = m_changes.begin(); it != m_changes.end();) {
        rows.insert(it.key());
        if (linear(it->start) >= 1)
            it = m_changes.erase(it);
        else
            ++it;
    }
    return rows;
}

void RowFades::forget(const QUuid& id) {
    m_shownStrips.remove(id);
    m_strips.remove(id);
    m_changes.remove(id);
    m_lastShown.remove(id);
}

void RowFades::clear() {
    m_shownStrips.clear();
    m_strips.clear();
    m_changes.clear();
    m_lastShown.clear();
}
