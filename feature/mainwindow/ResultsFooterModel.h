#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class AsyncImageProcessingQueue;
class SecurityScopedBookmarkManager;
class SettingsStore;

// The bar under the results: where converted SVGs are saved (with a menu to
// change it) and, once a result exists, the batch statistics: completed
// count, original and vector sizes, the running clock or the last batch's
// time, and the bytes saved or added.
//
// The running clock shows whole seconds since the batch started and is
// refreshed on those whole seconds by a timer that runs only while a batch
// is timed.
//
// Threading: GUI thread only.
class ResultsFooterModel final : public QObject {
    Q_OBJECT

public:
    struct Stat {
        QString title;
        QString value;
        bool operator==(const Stat&) const = default;
    };
    struct SavingsGroup {
        QString title;        // "Total Saved" / "Total Added"
        QString amount;       // bytes
        QString percent;      // "75.0%"
        bool tinted = false;  // saved: accent colour
        QString accessibleText;
    };
    struct LocationItem {
        QString label;
        QString value;
        bool operator==(const LocationItem&) const = default;
    };
    enum class BatchTime { none, elapsed, summary };

    static inline const QString saveLocationTitle = QStringLiteral("Save Location");
    static inline const QString saveLocationAccessibleName = QStringLiteral("Save location");
    static inline const QString saveLocationHelp = QStringLiteral("Where converted SVGs are written");

    // `openSettingsAtGeneral` defaults to WindowRouter::openSettings(general).
    ResultsFooterModel(AsyncImageProcessingQueue& queue, SettingsStore& store,
                       SecurityScopedBookmarkManager& bookmarks, QObject* parent = nullptr);

    void setOpenSettingsAtGeneral(std::function<void()> open) { m_openSettings = std::move(open); }

    // Statistics show from the first completed result on.
    bool showsStats() const;
    Stat completedStat() const;
    Stat originalStat() const;
    Stat vectorStat() const;
    BatchTime batchTime() const;
    // The running clock (at the last whole second) or the last batch's time.
    Stat batchTimeStat() const;
    SavingsGroup savings() const;

    // "%.1fs" below a minute, then "%dm %02ds".
    static QString formatElapsedBatch(double seconds);
    // The batch's size in the user's locale, then " Image Batch".
    QString batchCountLabel() const;

    // Save location menu.
    QList<LocationItem> locationItems() const;
    // The item of the stored location; -1 when it names none of them.
    int selectedLocationIndex() const;
    // Stores the choice; "custom" without a usable stored folder also opens
    // Settings at General so that one can be chosen.
    void chooseSaveLocation(const QString& value);
    // The custom item's label: the name of the folder saving uses, or
    // "Custom folder" while none is chosen.
    QString customFolderLabel() const;

    // Milliseconds until the running clock's next whole second; none while
    // no batch is timed.
    std::optional<int> nextTickDelay() const;

signals:
    // Counters, settings or the batch time changed.
    void changed();
    // The running clock moved to the next second.
    void elapsedTick();

private:
    void scheduleTick();

    AsyncImageProcessingQueue& m_queue;
    SettingsStore& m_store;
    SecurityScopedBookmarkManager& m_bookmarks;
    std::function<void()> m_openSettings;
    QTimer m_tick;
};
