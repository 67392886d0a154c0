/*
 * Turns the queue's counters and the stored save location into texts for the footer. The getters
 * compute from the queue, the store and the bookmarks on each call, so no copy can go stale;
 * changed() tells the view to ask again. A single-shot timer drives the running clock separately
 * through elapsedTick(), and is armed or stopped whenever the batch's start date changes. Choosing
 * a save location writes the store first and may then open Settings.
 */
#include "mainwindow/ResultsFooterModel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ByteCountText.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/WindowRouter.h"

using namespace Qt::StringLiterals;

namespace {

// The stored value of the custom choice; locationItems() offers it and chooseSaveLocation()
// compares with it, so both must use the same text.
const QString kCustom = u"custom"_s;

}  // namespace

ResultsFooterModel::ResultsFooterModel(AsyncImageProcessingQueue& queue, SettingsStore& store,
                                       SecurityScopedBookmarkManager& bookmarks, QObject* parent)
    : QObject(parent), m_queue(queue), m_store(store), m_bookmarks(bookmarks) {
    m_tick.setSingleShot(true);
    // Each tick works out the next delay from the queue's clock, so a late timer does not make
    // later ticks drift.
    connect(&m_tick, &QTimer::timeout, this, [this] {
        emit elapsedTick();
        scheduleTick();
    });
    for (auto signal :
         {&AsyncImageProcessingQueue::totalCountChanged, &AsyncImageProcessingQueue::completedCountChanged,
          &AsyncImageProcessingQueue::totalOriginalBytesChanged,
          &AsyncImageProcessingQueue::totalVectorBytesChanged,
          &AsyncImageProcessingQueue::batchElapsedTimeChanged,
          &AsyncImageProcessingQueue::batchImageCountChanged})
        connect(&queue, signal, this, &ResultsFooterModel::changed);
    // The start date appears when timing begins and goes when it ends, so this one signal both
    // starts and stops the timer.
    connect(&queue, &AsyncImageProcessingQueue::batchStartDateChanged, this, [this] {
        scheduleTick();
        emit changed();
    });
    // Other settings do not affect the footer, so their keys are ignored.
    connect(&store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == StoredSettings::saveLocation.key || key == StoredSettings::customFolderURL.key)
            emit changed();
    });
    // A batch may already be running when the footer is created, with no signal still to come for
    // its start.
    scheduleTick();
}

bool ResultsFooterModel::showsStats() const {
    return m_queue.completedCount() >= 1;
}

ResultsFooterModel::Stat ResultsFooterModel::completedStat() const {
    return {u"Completed"_s, QString::number(m_queue.completedCount())};
}

ResultsFooterModel::Stat ResultsFooterModel::originalStat() const {
    return {u"Original"_s, ByteCountText::file(m_queue.totalOriginalBytes())};
}

ResultsFooterModel::Stat ResultsFooterModel::vectorStat() const {
    return {u"Vector"_s, ByteCountText::file(m_queue.totalVectorBytes())};
}

ResultsFooterModel::BatchTime ResultsFooterModel::batchTime() const {
    // A running batch comes before the elapsed time, so a time left from an earlier batch is not
    // shown as a summary meanwhile.
    if (m_queue.batchStartDate()) return BatchTime::elapsed;
    const auto elapsed = m_queue.batchElapsedTime();
    // An absent or zero time gives no entry at all, and batchTimeStat() then returns an empty
    // Stat.
    if (elapsed && *elapsed > 0) return BatchTime::summary;
    return BatchTime::none;
}

ResultsFooterModel::Stat ResultsFooterModel::batchTimeStat() const {
    switch (batchTime()) {
        case BatchTime::elapsed: {
            // The clock's entries fall on whole seconds after the start.
            const qint64 ms = std::max<qint64>(0, m_queue.batchStartDate()->msecsTo(m_queue.now()));
            // The integer division drops the part second: 12,700 ms gives 12 and shows "12.0s". A
            // start that lies ahead of the clock counts as 0.
            return {u"Elapsed"_s, formatElapsedBatch(double(ms / 1000))};
        }
        case BatchTime::summary:
            return {batchCountLabel(), formatElapsedBatch(*m_queue.batchElapsedTime())};
        case BatchTime::none:
            break;
    }
    return {};
}

std::optional<int> ResultsFooterModel::nextTickDelay() const {
    const auto start = m_queue.batchStartDate();
    if (!start) return std::nullopt;
    const qint64 ms = start->msecsTo(m_queue.now());
    // A start 250 ms ahead gives 250, so the first tick falls on the start itself.
    if (ms < 0) return int(-ms);
    // At 12,300 ms the next whole second is 700 ms away. At exactly 12,000 the result is 1000, not
    // 0, so the timer cannot fire again at once for the same second.
    return int(1000 - ms % 1000);
}

void ResultsFooterModel::scheduleTick() {
    const auto delay = nextTickDelay();
    if (!delay) {
        m_tick.stop();
        return;
    }
    m_tick.start(*delay);
}

QString ResultsFooterModel::formatElapsedBatch(double seconds) {
    if (seconds < 60) return QString::asprintf("%.1fs", seconds);
    // Part seconds are cut off, not rounded: 125.9 becomes 125, then 2 minutes and 5 seconds,
    // shown as "2m 05s".
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const long long minutes = whole / 60;
    return QString::asprintf("%lldm %02llds", minutes, whole - 60 * minutes);
}

QString ResultsFooterModel::batchCountLabel() const {
    // The larger of the two counts is used, and at least 1: a total of 3 with a batch count of 5
    // reads "5 Image Batch".
    const qint64 n = std::max({m_queue.totalCount(), m_queue.batchImageCount(), qint64(1)});
    return QLocale().toString(n) + u" Image Batch"_s;
}

ResultsFooterModel::SavingsGroup ResultsFooterModel::savings() const {
    const qint64 difference = m_queue.totalOriginalBytes() - m_queue.totalVectorBytes();
    const bool added = difference < 0;
    // The title tells the direction, so amount and percentage are shown without a sign. 1000 bytes
    // turned into 1200 read as 200 under "Total Added"; equal sizes count as saved.
    const QString amount = ByteCountText::file(added ? -difference : difference);
    const double percent = std::abs(m_queue.savingsPercentage());
    SavingsGroup group;
    group.title = added ? u"Total Added"_s : u"Total Saved"_s;
    group.amount = amount;
    group.percent = QString::asprintf("%.1f%%", percent);
    group.tinted = !added;
    group.accessibleText = (added ? u"Total added"_s : u"Total saved"_s) + u": "_s + amount + u", "_s +
                           QString::asprintf("%.1f", percent) + u" percent"_s;
    return group;
}

QString ResultsFooterModel::customFolderLabel() const {
    // The folder saving writes to, never a label that may have drifted from it.
    const QString path = m_bookmarks.customFolderPath().value_or(QString());
    if (path.isEmpty()) return u"Custom folder"_s;
    // Cleaning removes a trailing slash, which would leave the file name empty: "/work/out/" shows
    // as "out". The root has no name and shows its path.
    const QString cleaned = QDir::cleanPath(path);
    const QString name = QFileInfo(cleaned).fileName();
    return name.isEmpty() ? cleaned : name;
}

QList<ResultsFooterModel::LocationItem> ResultsFooterModel::locationItems() const {
    return {{customFolderLabel(), kCustom},
            {u"Alongside original"_s, u"alongside"_s},
            {u"Ask each time"_s, u"ask"_s}};
}

int ResultsFooterModel::selectedLocationIndex() const {
    const QString stored = StoredSettings::saveLocation.read(m_store);
    const QList<LocationItem> items = locationItems();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].value == stored) return int(i);
    return -1;
}

void ResultsFooterModel::chooseSaveLocation(const QString& value) {
    // Written before the folder is checked, and not undone if the user leaves Settings without
    // choosing one.
    StoredSettings::saveLocation.write(m_store, value);
    if (value != kCustom) return;
    // A stored folder that still resolves needs no visit to Settings.
    if (m_bookmarks.resolveCustomFolder()) return;
    if (m_openSettings)
        m_openSettings();
    else
        WindowRouter::shared().openSettings(SettingsTab::general);
}
