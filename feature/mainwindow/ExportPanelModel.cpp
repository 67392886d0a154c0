/*
 * Holds the export profile picked in a panel and turns the panel's result into an outcome, along
 * with the file names and progress texts that go with it. The profile starts from the caller's
 * value or the stored one, and changes stay in memory until finish accepts a path and writes the
 * profile to the settings.
 */
#include "mainwindow/ExportPanelModel.h"

#include <algorithm>

#include "shell/SettingsStore.h"

using namespace Qt::StringLiterals;

ExportPanelModel::ExportPanelModel(std::optional<ExportProfile> profile, const SettingsStore& store,
                                   QObject* parent)
    : QObject(parent), m_profile(profile.value_or(storedExportProfile(store))) {}

void ExportPanelModel::setProfile(ExportProfile profile) {
    // Setting the current profile again notifies nobody, so a listener that writes the same value
    // back cannot loop.
    if (profile == m_profile) return;
    m_profile = profile;
    emit profileChanged();
    if (onChange) onChange(profile);
}

ExportProfile ExportPanelModel::storedExportProfile(const SettingsStore& store) {
    // A stored value that matches no profile falls back to the standard one.
    return ExportProfile::fromRawValue(store.stringValue(ExportProfile::defaultsKey))
        .value_or(ExportProfile::standard);
}

void ExportPanelModel::storeExportProfile(SettingsStore& store, ExportProfile profile) {
    store.setValue(ExportProfile::defaultsKey, profile.rawValue());
}

ExportPanelOutcome ExportPanelModel::finish(SettingsStore& store, bool accepted, const QString& path) const {
    // An accepted panel with an empty path counts as cancelled, and the stored profile stays as it
    // was.
    if (!accepted || path.isEmpty()) return ExportPanelOutcome::cancelled();
    storeExportProfile(store, m_profile);
    return ExportPanelOutcome::chosen(path, m_profile);
}

QString ExportPanelModel::folderMessage(int count) {
    if (count == 1) return u"Choose a folder for the exported SVG"_s;
    return u"Choose a folder for the "_s + QString::number(count) + u" exported SVGs"_s;
}

QString ExportPanelModel::baseFileName(const QString& suggestedName) {
    return ExportProfile::strippingSuffix(suggestedName);
}

QString ExportPanelModel::fileNameFor(const QString& base, ExportProfile profile) {
    return profile.outputFileName(base);
}

std::optional<QString> ExportPanelModel::renamedFileName(const QString& current, const QString& base,
                                                         ExportProfile profile) {
    // Renames only while the current name, stripped of its suffix, still equals the base; any
    // other name yields nullopt, so a typed name is not overwritten.
    if (ExportProfile::strippingSuffix(current) != base) return std::nullopt;
    return fileNameFor(base, profile);
}

QString ExportPanelModel::exportProgressTitle(ExportProfile profile, int total) {
    const QString ellipsis = QString(QChar(0x2026));
    const QString count = QString::number(total);
    if (profile == ExportProfile::standard)
        return total == 1 ? u"Exporting"_s + ellipsis : u"Exporting "_s + count + u" files"_s + ellipsis;
    if (total == 1) return u"Exporting as "_s + profile.title() + ellipsis;
    return u"Exporting "_s + count + u" files as "_s + profile.title() + ellipsis;
}

QString ExportPanelModel::progressCountText(int completed, int total) {
    // Counts the file in progress, so 0 completed of 3 reads "1 of 3"; the cap keeps 3 completed
    // at "3 of 3".
    return QString::asprintf("%lld of %lld", static_cast<long long>(std::min(completed + 1, total)),
                             static_cast<long long>(total));
}
