#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "trace/records/ExportProfile.h"

// The progress of the one export a preview window runs. Each export gets a
// serial; progress tagged with an older serial (a report that arrives after
// its export finished) is dropped.
//
// Threading: GUI thread only. Signals only on a real change.
class ExportMonitor final : public QObject {
    Q_OBJECT

public:
    explicit ExportMonitor(QObject* parent = nullptr);

    const std::optional<ExportProfile>& profile() const { return m_profile; }
    double fraction() const { return m_fraction; }
    bool isRunning() const { return m_profile.has_value(); }

    // Starts an export and returns its serial.
    quint64 start(ExportProfile profile);
    // Progress of export `serial`, clamped to 0…1; ignored unless it is the
    // running one.
    void report(quint64 serial, double fraction);
    void finish();

    // "Exporting…" for the standard profile, else "Exporting Outline… 42%";
    // empty while idle.
    QString chipText() const;

signals:
    void profileChanged();
    void fractionChanged();

private:
    void setFraction(double fraction);

    std::optional<ExportProfile> m_profile;
    double m_fraction = 0;
    quint64 m_serial = 0;
};
