/*
 * Checks three things the shell derives from stored settings: whether the program shows in the
 * taskbar, which icon it restores at launch, and whether a new version is announced. Each test
 * writes keys into its own IsolatedSettings store, calls the shell code with that store and
 * compares the result, the callbacks or the captured log lines. The visibility controller reacts
 * to a settings change through the event loop, so its test has to process events before it reads
 * the new policy.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "core/IsolatedSettings.h"
#include "core/shell/LogCapture.h"
#include "settingswindow/DockIconPickerModel.h"
#include "shell/DockIcons.h"
#include "shell/DockVisibilityController.h"
#include "shell/PlumetChangelog.h"
#include "support/GuiApplication.h"

using Policy = DockVisibilityController::Policy;

TEST(DockVisibility, OnlyBothKeysTrueHideTheTaskbarPresence) {
    IsolatedSettings settings;
    struct Case {
        QVariant hide, showInTray;
        Policy policy;
    };
    // Hiding needs both keys to hold true. An empty QVariant stands for no value, and the text "x"
    // does not count as true, so both fall back to the regular policy.
    const QList<Case> cases{
        {true, true, Policy::accessory}, {true, false, Policy::regular},
        {false, true, Policy::regular},  {{}, {}, Policy::regular},
        {true, {}, Policy::regular},     {QStringLiteral("x"), true, Policy::regular},
    };
    for (const Case& c : cases) {
        settings.store().setValue(QStringLiteral("hideFromDock"), c.hide);
        settings.store().setValue(QStringLiteral("showInMenuBar"), c.showInTray);
        EXPECT_EQ(DockVisibilityController::wantedPolicy(settings.store()), c.policy)
            << c.hide.toString().toStdString() << " " << c.showInTray.toString().toStdString();
    }
}

TEST(DockVisibility, IsReappliedAfterChangesAndSignalsOnlyRealChanges) {
    plumet::test::ensureGuiApplication();
    IsolatedSettings settings;
    DockVisibilityController controller(settings.store());
    QList<Policy> seen;
    QObject::connect(&controller, &DockVisibilityController::policyChanged,
                     [&seen](Policy p) { seen.append(p); });
    // Applying twice with nothing stored leaves the policy at its regular start value, so neither
    // call may emit policyChanged.
    controller.apply();
    controller.apply();
    EXPECT_EQ(controller.policy(), Policy::regular);
    settings.store().setValue(QStringLiteral("hideFromDock"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.isEmpty()) << "the tray is not shown";
    settings.store().setValue(QStringLiteral("showInMenuBar"), true);
    EXPECT_EQ(controller.policy(), Policy::regular) << "re-applied queued, not inside the change";
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.policy(), Policy::accessory);
    // A key the policy does not depend on must add no signal. The list compared below therefore
    // holds a single accessory, although apply ran twice and three keys were written.
    settings.store().setValue(QStringLiteral("unrelated"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QList<Policy>{Policy::accessory}) << "one observation, one change";
}

TEST(DockIcon, RestoresTheChosenVariantFromItsAssetOrItsIconSet) {
    IsolatedSettings settings;
    QTemporaryDir resources;
    const QString set = resources.filePath(QStringLiteral("Assets.xcassets/AppIconNeon.appiconset"));
    QDir().mkpath(set);
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(set + QStringLiteral("/512-mac.png")));
    QStringList assetsAsked;
    // Runs on through all the blocks below: 0 after the unknown name, 1 after the icon set file, 2
    // after the named asset.
    int set_calls = 0;
    // This lookup notes each asset name it is asked for and returns a null image, which forces the
    // fallback to the icon set folder below resources.
    DockIcons::Lookup noAssets{[&assetsAsked](const QString& asset) {
                                   assetsAsked.append(asset);
                                   return QImage();
                               },
                               resources.path()};
    const auto setIcon = [&set_calls](const QImage& icon) {
        ++set_calls;
        EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::green));
    };

    {
        LogCapture log;
        DockIcons::restoreDockIcon(settings.store(), noAssets, setIcon);
        EXPECT_EQ(log.texts(), QStringList{QStringLiteral("Restoring custom dock icon: default")});
    }
    {
        LogCapture log;
        // Variant names are case sensitive. "Neon" is logged as the stored value, but no asset is
        // asked for and no icon is set.
        settings.store().setValue(QStringLiteral("dockIcon"), QStringLiteral("Neon"));
        DockIcons::restoreDockIcon(settings.store(), noAssets, setIcon);
        EXPECT_EQ(log.texts(), QStringList{QStringLiteral("Restoring custom dock icon: Neon")});
        EXPECT_EQ(set_calls, 0);
        EXPECT_TRUE(assetsAsked.isEmpty());
    }
    {
        LogCapture log;
        // The known spelling first asks for AppIconNeon, gets the null image and then loads
        // 512-mac.png from the folder written above.
        settings.store().setValue(QStringLiteral("dockIcon"), QStringLiteral("neon"));
        DockIcons::restoreDockIcon(settings.store(), noAssets, setIcon);
        EXPECT_EQ(set_calls, 1);
        EXPECT_EQ(assetsAsked, QStringList{QStringLiteral("AppIconNeon")});
        EXPECT_EQ(
            log.texts(),
            (QStringList{QStringLiteral("Restoring custom dock icon: neon"),
                         QStringLiteral("Successfully loaded custom dock icon from file: AppIconNeon")}));
    }
    {
        LogCapture log;
        // With an image from the lookup itself the file path is not needed, so the resource folder
        // stays empty and the log line says set, not loaded from file.
        DockIcons::Lookup assets{[&image](const QString&) { return image; }, {}};
        DockIcons::restoreDockIcon(settings.store(), assets, setIcon);
        EXPECT_EQ(set_calls, 2);
        EXPECT_EQ(log.texts().last(), QStringLiteral("Successfully set custom dock icon: AppIconNeon"));
    }
    // The shipped artwork is found for every variant.
    for (const char* variant : {"white", "black", "blue", "neon"})
        EXPECT_FALSE(DockIcons::applicationLookup()
                         .namedAsset(DockIconPickerModel::dockIconAssetName(QString::fromLatin1(variant)))
                         .isNull())
            << variant;
}

TEST(WhatsNew, TheLaunchedVersionIsStoredAndADifferentOneAnnounced) {
    IsolatedSettings settings;
    struct Case {
        QVariant stored;
        QString running;
        bool shows;
    };
    // Versions are compared for being different, not for being newer: going from 1.3 back to 1.2
    // announces, and so does 1.2 to 1.2.0. Without a stored version, as on a first launch, nothing
    // is announced.
    const QList<Case> cases{
        {{}, QStringLiteral("1.2"), false},
        {QStringLiteral("1.2"), QStringLiteral("1.2"), false},
        {QStringLiteral("1.2"), QStringLiteral("1.3"), true},
        {QStringLiteral("1.3"), QStringLiteral("1.2"), true},
        {QStringLiteral("1.2"), QStringLiteral("1.2.0"), true},
    };
    for (const Case& c : cases) {
        settings.store().setValue(PlumetChangelog::lastSeenVersionKey, c.stored);
        EXPECT_EQ(PlumetChangelog::recordLaunchedVersion(c.running, settings.store()), c.shows)
            << c.stored.toString().toStdString() << " -> " << c.running.toStdString();
        // The running version is stored in each case, also where nothing is shown, so the next
        // launch compares with this one.
        EXPECT_EQ(settings.store().stringValue(PlumetChangelog::lastSeenVersionKey), c.running);
    }
}
