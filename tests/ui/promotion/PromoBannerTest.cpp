/*
 * Checks two promotion banners, their texts, clicks and dismissal, against a real controller and
 * manager working on isolated settings. A button click runs a callback into the controller, which
 * passes it to the manager; the outcome shows up as stored counts or flags, opened links and the
 * controller's show flags. Links land in a list instead of a browser. Most tests hold a banner
 * directly, while the last one lets the banner area create and remove banners as the flags change.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "core/IsolatedSettings.h"
#include "promotion/CrossPromotionManager.h"
#include "promotion/PromoBannerController.h"
#include "promotion/views/PromoBanner.h"
#include "promotion/views/PromoBannerArea.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

namespace {

using Manager = CrossPromotionManager;

// A stand-in for the main window's part: a banner present while its flag is on.
class PromotionTest : public ::testing::Test {
protected:
    // The manager's link opener only records the URL, and its last callback answers true for
    // whatever it is asked. The opener captures the fixture, which is fine because it runs only
    // when a link is opened, after all members are built.
    PromotionTest()
        : manager(
              settings.store(), {}, [this](const QUrl& url) { opened.append(url); },
              [](const QString&) { return true; }) {
        plumet::test::ensureWidgetApplication();
    }

    // Shows the banner at once, whatever the controller's flag says; nothing here ties the two
    // together. The callbacks use the fixture's controller, so the banner must not outlive the
    // fixture.
    std::unique_ptr<PromoBanner> pixmothBanner() {
        auto banner = std::make_unique<PromoBanner>(
            PromoBannerContent::pixmoth(), [this] { controller.pixmothCallToAction(); },
            [this] { controller.pixmothDismissed(); });
        banner->resize(720, banner->sizeHint().height());
        banner->show();
        return banner;
    }

    std::unique_ptr<PromoBanner> tagmothBanner() {
        auto banner = std::make_unique<PromoBanner>(
            PromoBannerContent::tagmoth(), [this] { controller.tagmothCallToAction(); },
            [this] { controller.tagmothDismissed(); });
        banner->show();
        return banner;
    }

    // Collects the labels that have text, in child order, so a label showing only a picture does
    // not disturb the comparison. Button texts are not included, as buttons are not labels.
    static QStringList labelTexts(const QWidget& widget) {
        QStringList texts;
        for (QLabel* label : widget.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) texts.append(label->text());
        }
        return texts;
    }

    // A key that was never written reads as 0, the same as a count of zero.
    qint64 stored(const char* key) { return settings.store().intValue(QString::fromLatin1(key), 0); }

    // The order of these members matters: the manager is built from the settings' store and the
    // controller from the manager. They are destroyed in reverse, so each outlives its user.
    IsolatedSettings settings;
    QList<QUrl> opened;
    Manager manager;
    PromoBannerController controller{manager};
};

}  // namespace

TEST_F(PromotionTest, BannersShowTheirExactTexts) {
    auto pixmoth = pixmothBanner();
    // Compares the whole list, so an extra label, a missing one or a changed order fails as well
    // as a wrong text.
    EXPECT_EQ(
        labelTexts(*pixmoth),
        (QStringList{u"Pixmoth"_s,
                     u"Large photos compress better than they trace — Pixmoth shrinks them losslessly"_s}));
    EXPECT_EQ(pixmoth->ctaButton()->text(), u"Learn More"_s);
    EXPECT_EQ(pixmoth->dismissButton()->toolTip(), u"Don't show again"_s);
    EXPECT_EQ(pixmoth->accessibleName(),
              u"Pixmoth. Large photos compress better than they trace — Pixmoth shrinks them losslessly"_s);
    auto tagmoth = tagmothBanner();
    EXPECT_EQ(labelTexts(*tagmoth),
              (QStringList{
                  u"Tagmoth"_s,
                  u"These images carry EXIF and GPS data — tracing discards it, Tagmoth reads it first"_s}));
    EXPECT_EQ(tagmoth->ctaButton()->text(), u"Inspect Metadata"_s);
    EXPECT_EQ(tagmoth->dismissButton()->accessibleName(), u"Dismiss"_s);
}

TEST_F(PromotionTest, LearnMoreTwiceCountsTwoClicksAndTheBannerStays) {
    // Going from 0 to 5 completed files is what makes this banner due in these tests.
    controller.completedCountChanged(0, 5);
    ASSERT_TRUE(controller.showRasterPromoBanner());
    auto banner = pixmothBanner();
    QTest::mouseClick(banner->ctaButton(), Qt::LeftButton);
    QTest::mouseClick(banner->ctaButton(), Qt::LeftButton);
    EXPECT_EQ(stored(Manager::kPixmothClickCount), 2);
    EXPECT_EQ(opened.size(), 2);
    // Following the link is not a dismissal: the flag stays on, so a second click counts and opens
    // again.
    EXPECT_TRUE(controller.showRasterPromoBanner());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isShownState());
}

TEST_F(PromotionTest, InspectMetadataOpensOnceAndClosesTheBanner) {
    controller.filesAdded({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s});
    ASSERT_TRUE(controller.showTagmothPromoBanner());
    auto banner = tagmothBanner();
    // Plays the window's part by letting the flag drive visibility. With the banner as context
    // object, the connection ends when the banner is destroyed.
    QObject::connect(&controller, &PromoBannerController::showTagmothPromoBannerChanged, banner.get(),
                     [&](bool show) { banner->setVisible(show); });
    QTest::mouseClick(banner->ctaButton(), Qt::LeftButton);
    EXPECT_EQ(stored(Manager::kTagmothClickCount), 1);
    EXPECT_EQ(opened.size(), 1);
    // Unlike the other banner, this one is finished after one click: the controller drops the
    // flag, and the signal connected above hides the banner before the click returns.
    EXPECT_FALSE(controller.showTagmothPromoBanner());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(PromotionTest, DismissAnimatesOutThenStoresTheDismissal) {
    controller.completedCountChanged(0, 5);
    auto banner = pixmothBanner();
    // Created before the click so that the signal cannot be missed.
    QSignalSpy dismissed(banner.get(), &PromoBanner::dismissed);
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isShownState());
    // The strip leaves first; the window's flag follows the manager's.
    EXPECT_TRUE(controller.showRasterPromoBanner());
    // Runs the event loop the animation needs. Only after this signal may the flag be off and the
    // dismissal stored; the checks above would fail if the click stored it directly.
    ASSERT_TRUE(dismissed.wait(5'000));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(controller.showRasterPromoBanner());
    EXPECT_TRUE(settings.store().boolValue(QString::fromLatin1(Manager::kPixmothBannerDismissed)));
}

TEST_F(PromotionTest, ABannerDestroyedMidAnimationStillRecordsTheDismissal) {
    controller.completedCountChanged(0, 5);
    auto banner = pixmothBanner();
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    // Destroys the banner before its exit has finished, as closing a window would. The dismissal
    // must then be recorded during destruction, while the controller still exists.
    banner.reset();
    EXPECT_TRUE(settings.store().boolValue(QString::fromLatin1(Manager::kPixmothBannerDismissed)));
    EXPECT_FALSE(controller.showRasterPromoBanner());
}

TEST_F(PromotionTest, TheAreaStacksPixmothAboveTagmothAndFollowsTheFlags) {
    PromoBannerArea area(controller);
    area.resize(720, 200);
    area.show();
    EXPECT_EQ(area.pixmothBanner(), nullptr);
    // This banner is made due first on purpose: the positions checked below then come from the
    // area's own order and not from the order of arrival.
    controller.filesAdded({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s});
    ASSERT_NE(area.tagmothBanner(), nullptr);
    controller.completedCountChanged(0, 5);
    ASSERT_NE(area.pixmothBanner(), nullptr);
    EXPECT_EQ(area.layout()->indexOf(area.pixmothBanner()), 0);
    EXPECT_EQ(area.layout()->indexOf(area.tagmothBanner()), 1);

    // Both slide in.
    QTRY_COMPARE(area.tagmothBanner()->maximumHeight(), QWIDGETSIZE_MAX);
    QTRY_COMPARE(area.pixmothBanner()->maximumHeight(), QWIDGETSIZE_MAX);

    // "Inspect Metadata" closes its banner; the strip slides out, then goes.
    QPointer<PromoBanner> tagmoth = area.tagmothBanner();
    QTest::mouseClick(tagmoth->ctaButton(), Qt::LeftButton);
    // The area forgets the banner at once, though the widget lives on until it has slid out.
    EXPECT_EQ(area.tagmothBanner(), nullptr);
    QTRY_VERIFY(tagmoth.isNull());

    QPointer<PromoBanner> pixmoth = area.pixmothBanner();
    QTest::mouseClick(pixmoth->dismissButton(), Qt::LeftButton);
    // Here the exit animation runs before the controller hears of the dismissal, so the area's
    // pointer is checked only after the strip is gone.
    QTRY_VERIFY(pixmoth.isNull());
    EXPECT_EQ(area.pixmothBanner(), nullptr);
    EXPECT_TRUE(settings.store().boolValue(QString::fromLatin1(Manager::kPixmothBannerDismissed)));
}
