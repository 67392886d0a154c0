/*
 * Backs the General tab: settings are read from the store on each call and written straight back,
 * and the store's change signal returns as changed() so that a view can read again. Only the save
 * location takes more steps. A switch to "custom" while the tab is shown passes through
 * saveLocationChanged() to the folder panel, whose answer either updates the folder label or puts
 * the previous location back. m_shown and m_lastSaveLocation serve that path, so setShown() has to
 * follow the tab's visibility.
 */
#include "settingswindow/GeneralTabModel.h"

#include <algorithm>

#include "settings/ConversionSettings.h"
#include "settings/PresetManager.h"
#include "settings/SVGOptimizationSettings.h"
#include "settingswindow/CustomFolderService.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

namespace SS = StoredSettings;

namespace {

// Ties a toggle to its stored flag. `inverted` marks flags that store the opposite of what the
// toggle says, such as "suppress" for a toggle that reads "warn".
struct ToggleBinding {
    const StoredSetting<bool>* setting;
    bool inverted;
};

ToggleBinding binding(GeneralTabModel::Toggle toggle) {
    using T = GeneralTabModel::Toggle;
    switch (toggle) {
        case T::interfaceSounds:
            return {&SS::interfaceSounds, false};
        case T::exportCompletedSound:
            return {&SS::exportCompletedSound, false};
        case T::showInMenuBar:
            return {&SS::showInMenuBar, false};
        case T::hideFromDock:
            return {&SS::hideFromDock, false};
        case T::installReminder:
            return {&SS::suppressInstallLocationNotice, true};
        case T::autoSave:
            return {&SS::autoSaveEnabled, false};
        case T::useCustomFilenameTemplate:
            return {&SS::useCustomFilenameTemplate, false};
        case T::autoOptimize:
            return {&SS::autoOptimizeEnabled, false};
        case T::warnBeforePhotographs:
            return {&SS::suppressSuitabilityWarning, true};
        case T::quantizeColors:
            return {&SS::quantizeColorsEnabled, false};
    }
    // Reached only by a value outside the enumeration; it keeps the pointer non-null, since isOn()
    // and setOn() dereference it unchecked.
    return {&SS::interfaceSounds, false};
}

}  // namespace

// The store and the folder service are held by reference and must outlive the model. The location
// is read before connecting, so the first change signal already has a value to compare with.
GeneralTabModel::GeneralTabModel(SettingsStore& store, CustomFolderService& folders,
                                 ChoosingNotice noteChoosing, QObject* parent)
    : QObject(parent), m_store(store), m_folders(folders), m_noteChoosing(std::move(noteChoosing)) {
    m_lastSaveLocation = SS::saveLocation.read(m_store);
    connect(&m_store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == SS::saveLocation.key) {
            const QString value = SS::saveLocation.read(m_store);
            // The store signals every write: act only on a real change seen
            // while the tab shows.
            if (m_shown && value != m_lastSaveLocation) {
                // The old value is needed for undoing: going from "alongside" to "custom" passes
                // "alongside" on, to be restored if the panel is cancelled. The new value is
                // recorded before the call, which may open the panel.
                const QString previous = std::exchange(m_lastSaveLocation, value);
                saveLocationChanged(value, previous);
            }
            // Also runs while the tab is hidden, so changes made then are not taken for new ones
            // later.
            m_lastSaveLocation = value;
        }
        // Sent for every key, not just the save location, because the other getters depend on
        // other settings.
        emit changed();
    });
}

// Labels describe the toggle as the user sees it; for the two inverted flags that is the opposite
// of the stored value, so wording and binding() must change together.
QString GeneralTabModel::toggleLabel(Toggle toggle) {
    switch (toggle) {
        case Toggle::interfaceSounds:
            return QStringLiteral("Play a sound when images are added");
        case Toggle::exportCompletedSound:
            return QStringLiteral("Play a sound when conversion finishes");
        case Toggle::showInMenuBar:
            return QStringLiteral("Show Plumet in the system tray");
        case Toggle::hideFromDock:
            return QStringLiteral("Hide from the taskbar");
        case Toggle::installReminder:
            return QStringLiteral("Remind me when Plumet isn't in Applications");
        case Toggle::autoSave:
            return QStringLiteral("Save converted files automatically");
        case Toggle::useCustomFilenameTemplate:
            return QStringLiteral("Use a custom filename template");
        case Toggle::autoOptimize:
            return QStringLiteral("Optimize SVGs after tracing");
        case Toggle::warnBeforePhotographs:
            return QStringLiteral("Warn before tracing photographs");
        case Toggle::quantizeColors:
            return QStringLiteral("Reduce colors before tracing");
    }
    return {};
}

bool GeneralTabModel::isOn(Toggle toggle) const {
    const ToggleBinding b = binding(toggle);
    // For an inverted flag, stored true gives true != true, so a suppressed warning shows as off.
    return b.setting->read(m_store) != b.inverted;
}

void GeneralTabModel::setOn(Toggle toggle, bool on) {
    const ToggleBinding b = binding(toggle);
    // The same comparison turned round: switching an inverted toggle on stores true != true, which
    // is false, and isOn() then reads back true.
    b.setting->write(m_store, on != b.inverted);
}

bool GeneralTabModel::isEnabled(Toggle toggle) const {
    // Hiding from the taskbar is offered only while the tray icon is on. This governs availability
    // alone: the stored flag is untouched, so isOn() can be true for a disabled toggle.
    if (toggle == Toggle::hideFromDock) return SS::showInMenuBar.read(m_store);
    return true;
}

bool GeneralTabModel::isSaveLocationEnabled() const {
    return SS::autoSaveEnabled.read(m_store);
}
bool GeneralTabModel::isPaletteEnabled() const {
    return SS::quantizeColorsEnabled.read(m_store);
}

// Runs parallel to saveLocationValues(): the same index must mean the same choice in both, so
// reorder or extend them together.
const QStringList& GeneralTabModel::saveLocationTitles() {
    static const QStringList titles{QStringLiteral("Custom folder"), QStringLiteral("Alongside original"),
                                    QStringLiteral("Ask each time")};
    return titles;
}

const QStringList& GeneralTabModel::saveLocationValues() {
    static const QStringList values{QStringLiteral("custom"), QStringLiteral("alongside"),
                                    QStringLiteral("ask")};
    return values;
}

// Gives -1 when the stored text is none of the three values; "alongside" gives 1.
int GeneralTabModel::saveLocationIndex() const {
    return saveLocationValues().indexOf(SS::saveLocation.read(m_store));
}

// The text is not checked against saveLocationValues(). Opening the folder panel is not done here
// but by the store's change signal, so a write from elsewhere has the same effect.
void GeneralTabModel::setSaveLocation(const QString& value) {
    SS::saveLocation.write(m_store, value);
}

bool GeneralTabModel::showsFolderRow() const {
    return SS::saveLocation.read(m_store) == u"custom" && SS::autoSaveEnabled.read(m_store);
}

QString GeneralTabModel::customFolder() const {
    // Where the bookmark manager keeps the chosen folder's path; the
    // "customSavePath" copy is only a label.
    return SS::customFolderURL.read(m_store);
}

void GeneralTabModel::setShown(bool shown) {
    m_shown = shown;
    // Takes the present value as the baseline, so showing the tab with "custom" already stored
    // opens no panel; only a later change does.
    m_lastSaveLocation = SS::saveLocation.read(m_store);
}

void GeneralTabModel::saveLocationChanged(const QString& value, const QString& previous) {
    if (value != u"custom") return;
    // A folder that still resolves is reused without asking. The panel opens only when there is
    // none, with the previous location to fall back on.
    if (m_folders.resolveCustomFolder()) return;
    chooseFolder(previous);
}

void GeneralTabModel::chooseFolder() {
    // Without an undo value, cancelling leaves the save location as it is.
    chooseFolder(std::nullopt);
}

void GeneralTabModel::chooseFolder(const std::optional<QString>& undo) {
    // The panel may answer after the tab has gone; the store outlives it.
    SettingsStore* store = &m_store;
    // A copy, because the member is destroyed with the model; the callback captures no `this` for
    // the same reason. The notice gets true before the panel is requested and false when it
    // answers, whatever the answer.
    ChoosingNotice notice = m_noteChoosing;
    if (notice) notice(true);
    m_folders.selectCustomFolder([store, notice, undo](bool chosen) {
        if (notice) notice(false);
        if (!chosen) {
            // The panel's answer decides: no folder, no custom location.
            if (undo && SS::saveLocation.read(*store) == u"custom") SS::saveLocation.write(*store, *undo);
            return;
        }
        // The folder is already stored when the answer is true. The raw value is checked, so a
        // missing or non-text entry leaves the old label alone.
        if (store->contains(SS::customFolderURL.key)) {
            if (const auto path = SettingsStore::scalarText(store->value(SS::customFolderURL.key)))
                SS::customSavePath.write(*store, *path);
        }
    });
}

QString GeneralTabModel::filenameTemplate() const {
    return SS::filenameTemplate.read(m_store);
}
void GeneralTabModel::setFilenameTemplate(const QString& text) {
    SS::filenameTemplate.write(m_store, text);
}
bool GeneralTabModel::showsTemplateRows() const {
    return SS::useCustomFilenameTemplate.read(m_store);
}

// Supplies the stored template and preset names to the static overload, which needs no store and
// depends only on its arguments.
QString GeneralTabModel::filenameTemplatePreview(const QDateTime& now) const {
    return filenameTemplatePreview(
        filenameTemplate(),
        m_store.stringValue(PresetManager::conversionPresetKey, QStringLiteral("Balanced")),
        m_store.stringValue(SVGOptimizationSettings::DefaultsKey::preset, QStringLiteral("balanced")), now);
}

QString GeneralTabModel::filenameTemplatePreview(const QString& templateText, const QString& preset,
                                                 const QString& optimizer, const QDateTime& now) {
    // toString with a pattern formats in the C locale: digits stay ASCII.
    const QDateTime local = now.toLocalTime();
    // Tokens are replaced one after another over the whole text, and unknown ones stay as typed.
    // The name and counter are fixed samples.
    QString result = templateText;
    result.replace(QStringLiteral("{name}"), QStringLiteral("example"));
    result.replace(QStringLiteral("{ext}"), QStringLiteral("svg"));
    result.replace(QStringLiteral("{date}"), local.toString(QStringLiteral("yyyy-MM-dd")));
    // Hyphens separate the time parts because Windows file names cannot contain colons.
    result.replace(QStringLiteral("{time}"), local.toString(QStringLiteral("HH-mm-ss")));
    result.replace(QStringLiteral("{preset}"), preset);
    result.replace(QStringLiteral("{optimizer}"), optimizer);
    result.replace(QStringLiteral("{counter}"), QStringLiteral("1"));
    // Any dot counts as an extension: "{name}_{preset}" with "Balanced" becomes
    // "example_Balanced.svg", while "{name}.v2" stays "example.v2". An empty template gives
    // ".svg".
    if (!result.contains(u'.')) result += QStringLiteral(".svg");
    return result;
}

QString GeneralTabModel::fileNamesFooter() const {
    return showsTemplateRows()
               ? QStringLiteral("Tokens: {name}, {ext}, {date}, {time}, {preset}, {optimizer}, {counter}.")
               : QStringLiteral("Converted files keep the original file name, with an .svg extension.");
}

qint64 GeneralTabModel::paletteCount() const {
    return SS::quantizeColorCount.read(m_store);
}

void GeneralTabModel::stepPalette(int direction) {
    // Like a stepper over 16...256: a step clamps to the range, and nothing
    // moves past either end.
    const qint64 current = paletteCount();
    // Returning early also leaves a stored value beyond the limit alone: at 300 a step up writes
    // nothing, while a step down gives 284, clamped to 256.
    if ((direction > 0 && current >= 256) || (direction < 0 && current <= 16)) return;
    // Near an end the step is shortened: 250 plus 16 is 266, which becomes 256.
    const qint64 target = std::clamp<qint64>(current + 16 * direction, 16, 256);
    SS::quantizeColorCount.write(m_store, ConversionSettings::normalizedColorCount(target, 192));
}

qint64 GeneralTabModel::concurrentOperations() const {
    return SS::maxConcurrentOperations.read(m_store);
}

void GeneralTabModel::setConcurrentOperations(double sliderValue) {
    // The cast drops the fraction, so 3.9 is stored as 3; no range is applied here.
    SS::maxConcurrentOperations.write(m_store, static_cast<qint64>(sliderValue));
}

// Built on the first call and shared afterwards, so the texts cannot follow a setting. The File
// Names text depends on the template toggle and therefore comes from fileNamesFooter(), leaving
// its entry here empty.
const QList<GeneralTabModel::Section>& GeneralTabModel::sections() {
    static const QList<Section> list{
        {QStringLiteral("Feedback"), QString()},
        {QStringLiteral("System Tray & Taskbar"),
         QStringLiteral("Plumet stays reachable from the system tray while it is hidden from the taskbar.")},
        {QStringLiteral("Install Location"),
         QStringLiteral(
             "Run from a read-only location or straight out of Downloads, Plumet is given a new temporary "
             "home on "
             "every launch and the system forgets the folders you allow. This offers to move it to "
             "Applications, once per launch, where permissions stick.")},
        {QStringLiteral("Saving"), QStringLiteral("Where converted SVGs go when auto-save is on.")},
        {QStringLiteral("File Names"), QString()},
        {QStringLiteral("Processing"),
         QStringLiteral(
             "Every image is checked on the way in. Photographs and textured art trace into thousands of "
             "tiny shapes, so Plumet asks before starting on them. Flattening the palette before tracing "
             "gives the tracer cleaner edges to follow, in steps of 16 up to 256 colors.")},
        {QStringLiteral("Performance"), QStringLiteral("How many images Plumet traces at the same time.")},
        {QStringLiteral("Taskbar Icon"),
         QStringLiteral("Takes effect immediately, and again on the next launch.")},
    };
    return list;
}
