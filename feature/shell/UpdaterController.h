#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>

#include "shell/UpdateBackend.h"

class UpdateCheckBridge;

// The one owner of the update framework. Made once when the windows are
// first built: with a usable public key it turns automatic checks on and
// asks for one background check 3 s later; in every case it mirrors the
// framework's can-check state and connects UpdateCheckBridge.
//
// Threading: GUI thread only.
class UpdaterController final : public QObject {
    Q_OBJECT

public:
    // Runs `work` once after `milliseconds`.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> work)>;

    static constexpr int backgroundCheckDelayMs = 3000;
    // Marks a key that was never filled in.
    static inline const QString placeholderPrefix = QStringLiteral("PLUMET_UPDATE_KEY_PLACEHOLDER");

    // `publicKey`: the build's key entry (absent when invalid). The default
    // scheduler is a single-shot timer.
    UpdaterController(std::unique_ptr<UpdateBackend> backend, const QVariant& publicKey,
                      UpdateCheckBridge& bridge, Scheduler scheduler = {}, QObject* parent = nullptr);
    ~UpdaterController() override;

    // Only a non-empty text that is not the placeholder counts.
    static bool shouldStartUpdater(const QVariant& publicKey);

    bool canCheckForUpdates() const { return m_canCheck; }
    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    std::shared_ptr<UpdateBackend> m_backend;
    bool m_canCheck = false;
};
