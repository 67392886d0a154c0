/*
 * Puts each widget into a known state, lets it settle, then grabs it and writes a PNG. The fixture
 * starts the local server and picks the output folder first, and a server that fails to start ends
 * the test before its body runs. Content comes from two canned feeds, served over HTTP or written
 * straight into a cache. The assertions cover reaching the state and saving the picture, not how
 * it looks.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "KilnApps/AppsCatalog.h"
#include "KilnApps/views/KilnAppsMenu.h"
#include "KilnApps/views/KilnAppsTab.h"
#include "KilnChangelog/ChangelogViewModel.h"
#include "KilnChangelog/views/ChangelogView.h"
#include "core/IsolatedSettings.h"
#include "promotion/CrossPromotionManager.h"
#include "promotion/PromoBannerController.h"
#include "promotion/views/PromoBanner.h"
#include "promotion/views/PromoBannerArea.h"
#include "support/LocalHttpServer.h"
#include "ui/Shots.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

// Renders each view of the changelog, the catalogue and the banners in its
// main states, so they can be looked at without a desktop. The pictures go
// to $PLUMET_SHOTS_DIR when it is set.
namespace {

// The literal needs its own delimiter: the link in the text ends in a bracket followed by a quote,
// which would close a plain raw string. The items mix bold, italic, code, a link and literal HTML,
// so one picture shows how each is drawn.
const QByteArray kChangelog = R"json({"schema":1,"app":"Plumet","versions":[
  {"version":"1.3","build":130,"date":"2024-03-07","sections":[
    {"name":"New","type":"new","items":["Trace **whole folders** at once","Presets for `logo` art, see [the guide](https://harrowmark.com/plumet)"]},
    {"name":"Improved","type":"improved","items":["Smoother curves on *large* images"]},
    {"name":"Fixed","type":"fixed","items":["Saving to a folder that was removed now says so","<b>not bold</b> stays literal"]}]},
  {"version":"1.2","build":120,"date":"2024-01-15","sections":[
    {"name":"Security","type":"security","items":["Feeds are fetched over https only"]}]}]})json";

// The entries differ on purpose in what they leave out: Tagmoth has an empty tagline and a long
// description, Mailmoth has no colour.
const QByteArray kApps = R"({"schema":1,"apps":[
  {"slug":"plumet","name":"Plumet","url":"https://harrowmark.com/plumet"},
  {"slug":"pixmoth","name":"Pixmoth","url":"https://harrowmark.com/pixmoth","tagline":"Shrink large photos losslessly","color":"#13A89E"},
  {"slug":"tagmoth","name":"Tagmoth","url":"https://harrowmark.com/tagmoth","tagline":"","description":"Read, edit and strip the metadata of your images before you share them with anyone at all","color":"#E07A10"},
  {"slug":"mailmoth","name":"Mailmoth","url":"https://harrowmark.com/mailmoth","tagline":"Mail merge for the desktop"}]})";

class KilnScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        plumet::test::ensureWidgetApplication();
        ASSERT_TRUE(server.start());
        const QString target = plumet::test::shotsFolder();
        // Without a shots folder the pictures go to the temporary one and are deleted with the
        // fixture, so the tests still exercise rendering and saving.
        folder = target.isEmpty() ? temporary.path() : target;
        QDir().mkpath(folder);
    }

    // A failed assertion here returns from this helper only; the test is marked as failed but its
    // body goes on.
    void save(QWidget& widget, const QString& name) {
        const QPixmap picture = widget.grab();
        ASSERT_FALSE(picture.isNull());
        ASSERT_TRUE(picture.save(QDir(folder).filePath(name)));
    }

    IsolatedSettings settings;
    plumet::test::LocalHttpServer server;
    QTemporaryDir temporary;
    QString folder;
};

}  // namespace

TEST_F(KilnScreenshots, WhatsNewLoadedAndFailed) {
    server.serve(u"/ok.json"_s, 200, kChangelog);
    server.serve(u"/missing.json"_s, 404, "<html>Not Found</html>", "text/html");
    for (const auto& [path, name] : {std::pair{u"/ok.json"_s, u"whats-new-loaded.png"_s},
                                     std::pair{u"/missing.json"_s, u"whats-new-failed.png"_s}}) {
        ChangelogView view(server.url(path));
        view.setWindowTitle(u"What's New in Plumet"_s);
        view.resize(480, 560);
        // Attached before show(), because showing the view is what starts the load. The one signal
        // serves both cases, since a failed load changes the state too.
        QSignalSpy changed(&view.model(), &ChangelogViewModel::stateChanged);
        view.show();
        ASSERT_TRUE(changed.wait(10'000));
        // Handles events still pending after the state change, so the grab gets the updated
        // layout.
        QApplication::processEvents();
        save(view, name);
    }
}

TEST_F(KilnScreenshots, AppsMenuAndTab) {
    QTemporaryDir cache;
    AppsLoader loader(cache.path());
    loader.writeCache(kApps);
    AppsCatalog catalog(loader);
    KilnAppsMenu menu(u"plumet"_s, u"More Apps from Harrowmark"_s, nullptr, &catalog);
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    // The menu is grabbed while it is open and hidden afterwards, before the tab is built on the
    // same catalogue.
    save(menu, u"apps-menu.png"_s);
    menu.hide();

    // The served feed equals the cached one, so the tab's picture shows the same apps whether or
    // not a refresh has finished by then. That is why nothing waits for it.
    server.serve(u"/apps.json"_s, 200, kApps);
    KilnAppsTab tab(u"plumet"_s, nullptr, &catalog, server.url(u"/apps.json"_s));
    tab.resize(520, 480);
    tab.show();
    QApplication::processEvents();
    save(tab, u"apps-tab.png"_s);
}

TEST_F(KilnScreenshots, BothBanners) {
    CrossPromotionManager manager(
        settings.store(), {}, [](const QUrl&) {}, [](const QString&) { return true; });
    PromoBannerController controller(manager);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* area = new PromoBannerArea(controller, &window);
    column->addWidget(area);
    column->addStretch();
    window.resize(760, 160);
    window.show();
    // The banners are brought in through the controller's own inputs, with the window already
    // shown, and not by showing them directly.
    controller.filesAdded({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s});
    controller.completedCountChanged(0, 5);
    // Both have slid in once the window's layout settles.
    QTRY_COMPARE(area->tagmothBanner()->maximumHeight(), QWIDGETSIZE_MAX);
    // QWIDGETSIZE_MAX is Qt's value for no height limit, so polling for it waits until the slide
    // no longer holds the banner back. A grab before that could catch it half open.
    QTRY_COMPARE(area->pixmothBanner()->maximumHeight(), QWIDGETSIZE_MAX);
    QApplication::processEvents();
    save(window, u"promo-banners.png"_s);
}
