/*
 * Runs the save-folder sheet as a small state machine whose wording and grant step both follow the
 * stored save location. A grant ends in succeed(), either at once or later from the folder panel's
 * answer, while the other two ways out report through their own callbacks. The granted and
 * reported flags are set before any callback runs, so the sheet closing as a result isn't reported
 * as a dismissal too.
 */
#include "mainwindow/SavePermissionOnboardingModel.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"

using namespace Qt::StringLiterals;

namespace {
const QString kAlongside = u"alongside"_s;
const QString kCustomLocation = u"custom"_s;
}  // namespace

SavePermissionOnboardingModel::SavePermissionOnboardingModel(QString saveLocation, QString customSavePath,
                                                             bool sandboxed, SettingsStore& store,
                                                             SecurityScopedBookmarkManager& bookmarks,
                                                             Callbacks callbacks, QObject* parent)
    : QObject(parent),
      m_saveLocation(std::move(saveLocation)),
      m_customSavePath(std::move(customSavePath)),
      m_sandboxed(sandboxed),
      m_store(store),
      m_bookmarks(bookmarks),
      m_callbacks(std::move(callbacks)) {}

QString SavePermissionOnboardingModel::locationText() const {
    if (m_saveLocation == kAlongside) return u"Alongside original files"_s;
    if (m_saveLocation == kCustomLocation)
        return m_customSavePath.isEmpty() ? u"A custom folder"_s : m_customSavePath;
    return u"Custom folder"_s;
}

SavePermissionOnboardingModel::Symbol SavePermissionOnboardingModel::locationSymbol() const {
    return m_saveLocation == kCustomLocation ? Symbol::folderPerson : Symbol::folder;
}

QList<SavePermissionOnboardingModel::Row> SavePermissionOnboardingModel::rows() const {
    // Alongside yields three rows, the custom location two, and any other stored value just the
    // row about remembering.
    QList<Row> rows;
    if (m_saveLocation == kAlongside)
        rows.append({Symbol::docOnDoc, u"Converted SVGs land next to the originals when possible"_s});
    else if (m_saveLocation == kCustomLocation)
        rows.append({Symbol::folderPlus, u"You'll be asked to choose a folder Plumet may write to"_s});
    rows.append({Symbol::checkmarkCircle, u"This permission is remembered for future saves"_s});
    if (m_saveLocation == kAlongside)
        rows.append({Symbol::questionmarkCircle,
                     u"If saving alongside fails, you'll be asked where to put the file"_s});
    return rows;
}

QString SavePermissionOnboardingModel::primaryTitle() const {
    if (m_saveLocation == kAlongside) return u"Got It"_s;
    if (m_saveLocation == kCustomLocation) return u"Choose Folder\u2026"_s;
    return u"Continue"_s;
}

bool SavePermissionOnboardingModel::isUsableFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.isDir()) return false;
    // Creating a file in a folder takes search permission as well as write permission, so both are
    // tested.
    return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

bool SavePermissionOnboardingModel::customFolderResolves() const {
    const auto folder = m_bookmarks.resolveCustomFolder();
    if (!folder) return false;
    // In a sandbox a resolved bookmark is enough and the folder itself isn't tested.
    return m_sandboxed || isUsableFolder(*folder);
}

void SavePermissionOnboardingModel::setGranting(bool granting) {
    if (granting == m_granting) return;
    m_granting = granting;
    emit grantingChanged();
}

void SavePermissionOnboardingModel::grant() {
    // Ignores a second press while the folder panel is open or after access was granted.
    if (m_granting || m_granted) return;
    setGranting(true);
    if (m_saveLocation == kCustomLocation) {
        if (customFolderResolves()) {
            succeed();
            return;
        }
        // The answer may come after this object is destroyed; the guarded pointer then reads null
        // and the callback stops.
        QPointer<SavePermissionOnboardingModel> self(this);
        m_bookmarks.selectCustomFolder([self](bool chosen) {
            // Answered after the sheet went away: too late to count.
            if (!self || self->m_reported) return;
            self->setGranting(false);
            // With no folder chosen the sheet stays up, no longer granting, so the button can be
            // pressed again.
            if (!chosen) return;
            // The footer names the folder by this display copy.
            const auto path =
                SettingsStore::scalarText(self->m_store.value(StoredSettings::customFolderURL.key));
            if (path && !path->isEmpty()) StoredSettings::customSavePath.write(self->m_store, *path);
            self->succeed();
        });
        // Granting stays true from here until the panel answers.
        return;
    }
    if (m_saveLocation == kAlongside) StoredSettings::hasSeenAlongsideExplanation.write(m_store, true);
    succeed();
}

void SavePermissionOnboardingModel::succeed() {
    setGranting(false);
    // Set before the callbacks: close takes the sheet away, and disappeared() must then find
    // access granted and stay silent.
    m_granted = true;
    if (m_callbacks.onAllow) m_callbacks.onAllow();
    if (m_callbacks.close) m_callbacks.close();
}

void SavePermissionOnboardingModel::askEachTime() {
    if (m_granted || m_reported) return;
    // Marks the outcome as reported, so the sheet's later disappearance adds no dismissal and a
    // late folder answer is ignored.
    m_reported = true;
    if (m_callbacks.onCancel) m_callbacks.onCancel();
}

void SavePermissionOnboardingModel::disappeared() {
    if (m_granted || m_reported) return;
    m_reported = true;
    if (m_callbacks.onDismiss) m_callbacks.onDismiss();
}
