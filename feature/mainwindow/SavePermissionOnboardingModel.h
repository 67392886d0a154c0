#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class SecurityScopedBookmarkManager;
class SettingsStore;

// The sheet that asks for a save folder before automatic saving can write:
// what will happen for the stored save location, a grant (choose a folder,
// or acknowledge saving alongside the originals) and a way to fall back to
// asking each time.
//
// Sandboxed, a custom folder counts as granted when the bookmark resolves.
// Outside a sandbox it must resolve to a usable folder (an existing folder
// we may write into), else the folder panel opens. A chosen folder's path is
// copied into "customSavePath", which the footer names.
//
// Threading: GUI thread only.
class SavePermissionOnboardingModel final : public QObject {
    Q_OBJECT

public:
    enum class Symbol { folder, folderPerson, docOnDoc, folderPlus, checkmarkCircle, questionmarkCircle };
    struct Row {
        Symbol symbol;
        QString text;
        bool operator==(const Row&) const = default;
    };
    struct Callbacks {
        std::function<void()> onAllow;
        // "Use Ask Each Time".
        std::function<void()> onCancel;
        // Takes the sheet off screen.
        std::function<void()> close;
        // Escape or the window's close: nothing chosen, nothing stored.
        std::function<void()> onDismiss;
    };

    static inline const QString title = QStringLiteral("Save Location Permission Needed");
    static inline const QString sandboxedHeader =
        QStringLiteral("Plumet is sandboxed, so it needs your permission before it can save files.");
    static inline const QString folderHeader =
        QStringLiteral("Plumet needs a folder it can write to before it can save files.");
    static inline const QString locationLabel = QStringLiteral("Save location");
    static inline const QString askEachTimeTitle = QStringLiteral("Use Ask Each Time");
    static inline const QString askEachTimeHelp = QStringLiteral("You'll be asked where to save each file");

    SavePermissionOnboardingModel(QString saveLocation, QString customSavePath, bool sandboxed,
                                  SettingsStore& store, SecurityScopedBookmarkManager& bookmarks,
                                  Callbacks callbacks, QObject* parent = nullptr);

    QString header() const { return m_sandboxed ? sandboxedHeader : folderHeader; }
    QString locationText() const;
    Symbol locationSymbol() const;
    // The explanation rows, top to bottom.
    QList<Row> rows() const;
    QString primaryTitle() const;

    bool isGrantingPermission() const { return m_granting; }
    bool didGrantAccess() const { return m_granted; }

    // The primary button.
    void grant();
    // The "Use Ask Each Time" button.
    void askEachTime();
    // The sheet went away, however: a dismissal unless access was granted or
    // asking each time was chosen.
    void disappeared();
    // The view that shows the sheet takes it off screen.
    void setClose(std::function<void()> close) { m_callbacks.close = std::move(close); }

    // An existing folder this process may create files in.
    static bool isUsableFolder(const QString& path);

signals:
    void grantingChanged();

private:
    void setGranting(bool granting);
    void succeed();
    bool customFolderResolves() const;

    QString m_saveLocation;
    QString m_customSavePath;
    bool m_sandboxed = false;
    SettingsStore& m_store;
    SecurityScopedBookmarkManager& m_bookmarks;
    Callbacks m_callbacks;
    bool m_granting = false;
    bool m_granted = false;
    bool m_reported = false;
};
