/*
 * Drives UpdaterController with a fake backend and a scheduler that stores work instead of
 * waiting. The key decides whether the updater is started and checks are scheduled, while the
 * can-check state travels from the backend through the controller to the bridge, and a user's
 * check travels back the other way. The controller owns the backend, so the fake writes to a
 * BackendLog that the test owns and can still read once the controller is gone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "shell/UpdateCheckBridge.h"
#include "shell/UpdaterController.h"
#include "support/GuiApplication.h"

namespace {

struct BackendLog {
    // Optional, so that start(false) can be told from start() never being called.
    std::optional<bool> started;
    bool automaticChecks = false;
    int backgroundChecks = 0;
    int userChecks = 0;
    std::vector<std::function<void(bool)>> observers;
};

class FakeBackend final : public UpdateBackend {
public:
    FakeBackend(BackendLog& log, bool canCheck) : m_log(log), m_canCheck(canCheck) {}
    void start(bool startUpdater) override { m_log.started = startUpdater; }
    void setAutomaticChecks(bool on) override { m_log.automaticChecks = on; }
    void checkInBackground() override { ++m_log.backgroundChecks; }
    void checkForUpdates() override { ++m_log.userChecks; }
    void observeCanCheck(std::function<void(bool)> observer) override {
        // Reports the current state at once, so the controller knows it as soon as it subscribes.
        // This has to come before the move below, after which the observer can no longer be relied
        // on.
        observer(m_canCheck);
        m_log.observers.push_back(std::move(observer));
    }

private:
    BackendLog& m_log;
    bool m_canCheck;
};

// A delayed call held back, so a test can check its delay and run its work by hand.
struct Scheduled {
    int milliseconds;
    std::function<void()> work;
};

}  // namespace

TEST(UpdaterController, AUsableKeyStartsAutomaticChecksAndOneBackgroundCheckAfterThreeSeconds) {
    plumet::test::ensureGuiApplication();
    BackendLog log;
    std::vector<Scheduled> scheduled;
    UpdateCheckBridge bridge;
    UpdaterController controller(std::make_unique<FakeBackend>(log, true), QVariant(QStringLiteral("k")),
                                 bridge, [&scheduled](int ms, std::function<void()> work) {
                                     scheduled.push_back({ms, work});
                                 });
    EXPECT_EQ(log.started, true);
    EXPECT_TRUE(log.automaticChecks);
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].milliseconds, 3000);
    EXPECT_EQ(log.backgroundChecks, 0);
    scheduled[0].work();
    EXPECT_EQ(log.backgroundChecks, 1);

    // Can-check: the controller at once, the bridge on the next turn.
    EXPECT_TRUE(controller.canCheckForUpdates());
    EXPECT_FALSE(bridge.canCheck());
    QCoreApplication::processEvents();
    EXPECT_TRUE(bridge.canCheck());
    // Plays the part of a backend whose state changes later; the bridge again needs a turn of the
    // event loop to follow.
    for (const auto& observer : log.observers) observer(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.canCheckForUpdates());
    EXPECT_FALSE(bridge.canCheck());

    bridge.checkForUpdates();
    EXPECT_EQ(log.userChecks, 1);
}

TEST(UpdaterController, NoUsableKeyNeverChecksButStillConnectsTheBridge) {
    plumet::test::ensureGuiApplication();
    // A missing value, a value that is not a string, an empty string, and a string that begins
    // with the placeholder prefix.
    const QList<QVariant> keys{
        QVariant(), QVariant(5), QVariant(QString()),
        QVariant(UpdaterController::placeholderPrefix + QStringLiteral("-fill-me-in"))};
    for (const QVariant& key : keys) {
        BackendLog log;
        std::vector<Scheduled> scheduled;
        UpdateCheckBridge bridge;
        {
            // The inner scope destroys the controller while the bridge and the log live on, which
            // the last check of the loop needs.
            UpdaterController controller(std::make_unique<FakeBackend>(log, false), key, bridge,
                                         [&scheduled](int ms, std::function<void()> work) {
                                             scheduled.push_back({ms, work});
                                         });
            EXPECT_EQ(log.started, false) << key.toString().toStdString();
            EXPECT_FALSE(log.automaticChecks);
            EXPECT_TRUE(scheduled.empty());
            ASSERT_TRUE(bridge.action());
            // Forwarded even though the backend reported that it cannot check: the can-check state
            // does not hold back a call.
            bridge.checkForUpdates();
            EXPECT_EQ(log.userChecks, 1);
        }
        // The bridge holds the controller weakly.
        bridge.checkForUpdates();
        // Still 1: with the controller gone, the call reaches no backend.
        EXPECT_EQ(log.userChecks, 1);
    }
}

TEST(UpdateCheckBridge, SignalsOnlyRealChanges) {
    UpdateCheckBridge bridge;
    int changes = 0;
    QObject::connect(&bridge, &UpdateCheckBridge::canCheckChanged, [&changes] { ++changes; });
    // False is already the bridge's state, so of the values false, true, true only the second one
    // signals.
    bridge.setCanCheck(false);
    bridge.setCanCheck(true);
    bridge.setCanCheck(true);
    EXPECT_EQ(changes, 1);
    bridge.checkForUpdates();  // no action: nothing happens
}

TEST(UpdaterController, TheShippedBackendNeverOffersACheck) {
    plumet::test::ensureGuiApplication();
    UpdateCheckBridge bridge;
    UpdaterController controller(std::make_unique<NullUpdateBackend>(), QVariant(QString()), bridge);
    // Gives a posted update the chance to arrive, so that the bridge's false is not merely a state
    // not yet delivered.
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.canCheckForUpdates());
    EXPECT_FALSE(bridge.canCheck());
}
