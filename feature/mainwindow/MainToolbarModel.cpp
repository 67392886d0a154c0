/*
 * Derives what the toolbar shows from the stored settings, the queue's counters and the running
 * export each time it is asked, and announces possible changes through one signal. Menu choices
 * are written to the store, whose change notice comes back through the constructor's connection
 * and makes views read again. Buttons run the installed actions, two of them with a built-in
 * fallback. The pending offer, the custom presets and the expansion state are pushed in through
 * setters.
 */
#include "mainwindow/MainToolbarModel.h"

#include <QKeySequence>
#include <algorithm>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/ExportCoordinator.h"
#include "batch/URLExpander.h"
#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "settingswindow/OptimizerTabModel.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/WindowRouter.h"

using namespace Qt::StringLiterals;

namespace {

const QString kDefaultPreset = u"Balanced"_s;
const QString kDefaultOptimization = u"balanced"_s;
const QString kOff = u"off"_s;

QString shortcutText(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::NativeText);
}

}  // namespace

MainToolbarModel::MainToolbarModel(AsyncImageProcessingQueue& queue, ExportCoordinator& coordinator,
                                   SettingsStore& store, QObject* parent)
    : QObject(parent), m_queue(queue), m_coordinator(coordinator), m_store(store) {
    // The loop needs all four signals to have the same signature, since a braced list holds a
    // single type.
    for (auto signal :
         {&AsyncImageProcessingQueue::totalCountChanged, &AsyncImageProcessingQueue::completedCountChanged,
          &AsyncImageProcessingQueue::failedCountChanged,
          &AsyncImageProcessingQueue::allTasksCompleteChanged})
        connect(&queue, signal, this, &MainToolbarModel::changed);
    connect(&coordinator, &ExportCoordinator::progressChanged, this, &MainToolbarModel::changed);
    connect(&store, &SettingsStore::changed, this, [this](const QString& key) {
        // Only the keys the menus and the toggle are read from; a write to another key causes no
        // refresh.
        static const QStringList watched{PresetManager::conversionPresetKey, PresetManager::advancedModeKey,
                                         SVGOptimizationSettings::DefaultsKey::preset,
                                         StoredSettings::autoOptimizeEnabled.key,
                                         StoredSettings::quantizeColorsEnabled.key};
        if (watched.contains(key)) emit changed();
    });
}

void MainToolbarModel::setActions(Actions actions) {
    m_actions = std::move(actions);
}

void MainToolbarModel::setCustomPresets(const CustomPresetMap& presets) {
    m_customPresets = presets;
    emit changed();
}

void MainToolbarModel::setHasPendingSettingsChange(bool pending) {
    if (pending == m_pending) return;
    m_pending = pending;
    emit changed();
}

QStringList MainToolbarModel::presetMenuEntries() const {
    QStringList names = ConversionSettings::presetsByName().keys();
    // A custom preset that shares a built-in name gets one entry, not two.
    for (auto it = m_customPresets.cbegin(); it != m_customPresets.cend(); ++it)
        if (!names.contains(it.key())) names.append(it.key());
    // Plain UTF-16 order: upper-case initials before lower-case ones.
    std::sort(names.begin(), names.end());
    // The stored name is kept even when it is advanced-only and advanced mode is off; otherwise
    // selectedPresetIndex would not find the current choice in the list.
    const QString selected = m_store.stringValue(PresetManager::conversionPresetKey, kDefaultPreset);
    const bool advanced = m_store.boolValue(PresetManager::advancedModeKey, false);
    QStringList kept;
    for (const QString& name : std::as_const(names)) {
        if (name == selected || advanced) {
            kept.append(name);
            continue;
        }
        // A name without a built-in preset is a custom one and is kept in either mode.
        const auto builtIn = PresetManager::preset(name);
        if (!builtIn || !builtIn->advancedOnly) kept.append(name);
    }
    return kept;
}

// Searches the same filtered list the menu shows, so the index fits the entries. A stored name
// that belongs to no preset, such as a deleted custom one, gives -1.
int MainToolbarModel::selectedPresetIndex() const {
    return int(
        presetMenuEntries().indexOf(m_store.stringValue(PresetManager::conversionPresetKey, kDefaultPreset)));
}

void MainToolbarModel::selectPreset(const QString& name) {
    m_store.setValue(PresetManager::conversionPresetKey, name);
}

const QList<MainToolbarModel::MenuItem>& MainToolbarModel::optimizationItems() {
    static const QList<MenuItem> items = [] {
        QList<MenuItem> list{{u"Optimize: Off"_s, kOff}};
        // The value is the lower-cased name: "Optimize: Balanced" carries "balanced", the form
        // that is stored and compared.
        for (const QString& name : {u"Conservative"_s, u"Balanced"_s, u"Aggressive"_s})
            list.append({u"Optimize: "_s + name, name.toLower()});
        return list;
    }();
    return items;
}

// The auto-optimize switch outranks the stored level: with it off the Off entry is selected,
// whatever level is stored. The level is lower-cased first, so a stored "Aggressive" still
// matches. An unknown level gives -1.
int MainToolbarModel::selectedOptimizationIndex() const {
    const QString value =
        StoredSettings::autoOptimizeEnabled.read(m_store)
            ? m_store.stringValue(SVGOptimizationSettings::DefaultsKey::preset, kDefaultOptimization)
                  .toLower()
            : kOff;
    const QList<MenuItem>& items = optimizationItems();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].value == value) return int(i);
    return -1;
}

// Off clears only the switch, so the stored level survives for the next time it is turned on. A
// level is written before the switch goes on, so whoever reacts to the switch already reads the
// new level. A value that is not in the menu changes nothing.
void MainToolbarModel::selectOptimization(const QString& value) {
    if (value == kOff) {
        StoredSettings::autoOptimizeEnabled.write(m_store, false);
        return;
    }
    for (const MenuItem& item : optimizationItems()) {
        if (item.value != value) continue;
        m_store.setValue(SVGOptimizationSettings::DefaultsKey::preset, value);
        // Stored option values would otherwise outweigh the level.
        OptimizerTabModel::applyOptimizationPreset(m_store, value);
        StoredSettings::autoOptimizeEnabled.write(m_store, true);
        return;
    }
}

bool MainToolbarModel::isQuantizeOn() const {
    return StoredSettings::quantizeColorsEnabled.read(m_store);
}

void MainToolbarModel::setQuantizeOn(bool on) {
    StoredSettings::quantizeColorsEnabled.write(m_store, on);
}

QString MainToolbarModel::quantizeHelp() const {
    return isQuantizeOn() ? u"Colors are reduced before tracing \u2014 set the count in Settings"_s
                          : u"Reduce colors before tracing for simpler, smaller SVGs"_s;
}

bool MainToolbarModel::showsProgress() const {
    return m_queue.totalCount() >= 1 && !m_queue.allTasksComplete();
}

// Failed tasks count as finished: 3 completed and 1 failed of 8 give 0.5. The early return avoids
// dividing by zero on an empty queue.
double MainToolbarModel::batchProgressFraction() const {
    if (m_queue.totalCount() < 1) return 0.0;
    const double fraction =
        double(m_queue.completedCount() + m_queue.failedCount()) / double(m_queue.totalCount());
    return std::clamp(fraction, 0.0, 1.0);
}

void MainToolbarModel::setExpansion(bool expanding, double fraction) {
    // The fraction is forced to 0 when nothing is expanding, so repeated calls with false compare
    // equal below and stay silent, whatever fraction they pass.
    fraction = expanding ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (expanding == m_expanding && fraction == m_expansionFraction) return;
    m_expanding = expanding;
    m_expansionFraction = fraction;
    emit changed();
}

void MainToolbarModel::cancelExpansion() {
    if (m_actions.cancelExpansion) m_actions.cancelExpansion();
}

bool MainToolbarModel::canReprocessAll() const {
    return m_queue.completedCount() != 0;
}

// Completed results alone are not enough: the command is also off while the coordinator reports
// progress, and comes back through its progressChanged signal.
bool MainToolbarModel::canExportAll() const {
    return m_queue.completedCount() != 0 && !m_coordinator.progress().has_value();
}

bool MainToolbarModel::canClearAll() const {
    return m_queue.totalCount() != 0;
}

QString MainToolbarModel::reprocessHelp() const {
    return m_pending ? u"Re-vectorize everything with the new presets"_s : u"Re-vectorize all images"_s;
}

QString MainToolbarModel::exportHelp() {
    return u"Export all results as outlines, cut files or layered SVGs ("_s +
           shortcutText(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)) + u')';
}

QString MainToolbarModel::addHelp() {
    return u"Add images ("_s + shortcutText(QKeySequence(Qt::CTRL | Qt::Key_O)) + u')';
}

QString MainToolbarModel::settingsHelp() {
    return u"Settings ("_s + shortcutText(QKeySequence(Qt::CTRL | Qt::Key_Comma)) + u')';
}

void MainToolbarModel::reprocessAll() {
    if (m_actions.reprocessAll) m_actions.reprocessAll();
}

void MainToolbarModel::exportAll() {
    if (m_actions.exportAll) m_actions.exportAll();
}

void MainToolbarModel::addImages() {
    if (m_actions.addImages) m_actions.addImages();
}

// The queue is emptied before the window's state is reset, and running intakes are cancelled
// before the folder of extracted archives is removed. Unset hooks are skipped, except that the
// cleanup then falls back to URLExpander.
void MainToolbarModel::clearAll() {
    m_queue.clearAll();
    if (m_actions.clearSelection) m_actions.clearSelection();
    if (m_actions.clearPendingSettingsChange) m_actions.clearPendingSettingsChange();
    // The toolbar holds its own copy of the offer, which is reset here whether or not the hook
    // above is installed.
    setHasPendingSettingsChange(false);
    // An archive still unpacking would be cut off by the cleanup and
    // reported as failed: its intake is stopped instead.
    if (m_actions.cancelExpansion) m_actions.cancelExpansion();
    if (m_actions.cleanupExtractedArchives)
        m_actions.cleanupExtractedArchives();
    else
        URLExpander::cleanup();
}

void MainToolbarModel::openSettings() {
    if (m_actions.openSettings)
        m_actions.openSettings();
    else
        WindowRouter::shared().openSettings();
}
