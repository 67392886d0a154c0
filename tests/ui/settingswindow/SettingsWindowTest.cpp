/*
 * Opens a Settings window over an isolated store and checks both directions of the link between
 * them: a stored key changes what the widgets show, and a click or a tab change is written back as
 * a key. The folder panel, the delete question and the opening of links are replaced by callbacks
 * that answer at once, so a check can follow directly on the action. Work that goes through the
 * event loop is waited for with processEvents, qWaitForWindowExposed or QTRY_VERIFY. Each test
 * first makes sure the widget application exists, because Qt allows no widget without one, and
 * then builds its own objects. The Stepper control is also tested alone, through the accessibility
 * interface a screen reader uses.
 */
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "settings/CustomPresets.h"
#include "settingswindow/AboutTabModel.h"
#include "settingswindow/PresetsTabModel.h"
#include "settingswindow/views/AboutTab.h"
#include "settingswindow/views/PresetsTab.h"
#include "settingswindow/views/Stepper.h"
#include "shell/LinkOpener.h"
#include "ui/LayoutChecks.h"
#include "ui/Shots.h"
#include "ui/WheelChecks.h"
#include "ui/WidgetApplication.h"
#include "ui/settingswindow/TestSettingsWindow.h"

using namespace Qt::StringLiterals;

using Window = plumet::test::TestSettingsWindow;

TEST(SettingsWindow, StoredTabSwitchesAnOpenWindow) {
    plumet::test::ensureWidgetApplication();
    Window w;
    w.view.show();
    EXPECT_EQ(w.view.tabs()->currentIndex(), 0);
    // The key is written behind the open window's back, so the tab can only move if the window
    // follows changes in the store. The height is checked afterwards because it belongs to the
    // About tab being shown.
    w.settings.store().setValue(u"settingsSelectedTab"_s, u"about"_s);
    EXPECT_EQ(w.view.tabs()->currentIndex(), 4);
    EXPECT_EQ(w.view.height(), 520);
    // The other direction: index 1 has to come back as the name "presets". The store keeps names,
    // not indexes.
    w.view.tabs()->setCurrentIndex(1);
    EXPECT_EQ(w.settings.store().stringValue(u"settingsSelectedTab"_s), u"presets"_s);
}

TEST(SettingsWindow, TogglesWriteTheirKeysInvertedOnesNegated) {
    plumet::test::ensureWidgetApplication();
    Window w;
    w.view.show();
    QCheckBox* sounds = w.checkBox(u"Play a sound when images are added"_s);
    QCheckBox* warn = w.checkBox(u"Warn before tracing photographs"_s);
    ASSERT_TRUE(sounds && warn);
    // The inverted key: the box is ticked while suppressSuitabilityWarning is not set, so the
    // click below unticks it and must store true. The sounds box is stored as it stands, so its
    // click also stores true.
    EXPECT_TRUE(warn->isChecked());
    sounds->click();
    warn->click();
    EXPECT_TRUE(w.settings.store().boolValue(u"interfaceSounds"_s));
    EXPECT_TRUE(w.settings.store().boolValue(u"suppressSuitabilityWarning"_s));
    // Showing the window stored the palette size and seeded the optimizer.
    EXPECT_EQ(w.settings.store().intValue(u"quantizeColorCount"_s), 192);
    EXPECT_TRUE(w.settings.store().contains(u"svgPrecision"_s));
}

// The field names the folder saving writes to, not the stored label, and
// only "Choose…" changes it; restored from minimised, it still does.
TEST(SettingsWindow, TheFolderFieldShowsTheSavingFolderAndOnlyChooseChangesIt) {
    plumet::test::ensureWidgetApplication();
    Window w;
    // The two folder keys get different values on purpose: the text in the field then tells which
    // of them it was read from.
    w.settings.store().setValue(u"saveLocation"_s, u"custom"_s);
    w.settings.store().setValue(u"customFolderURL"_s, u"/chosen/folder"_s);
    w.settings.store().setValue(u"customSavePath"_s, u"/typed/earlier"_s);
    w.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
    // The window copies the folder into the label as it opens.
    w.settings.store().setValue(u"customSavePath"_s, u"/typed/earlier"_s);
    QLineEdit* path = nullptr;
    for (QLineEdit* edit : w.view.findChildren<QLineEdit*>())
        if (edit->accessibleName() == u"Save path"_s) path = edit;
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), u"/chosen/folder"_s);
    EXPECT_TRUE(path->isReadOnly());
    // With everything selected, typing into an editable field would replace the whole text, so an
    // unchanged text shows that no key got through.
    path->selectAll();
    QTest::keyClicks(path, u"/typed/here"_s);
    EXPECT_EQ(path->text(), u"/chosen/folder"_s);
    EXPECT_EQ(w.settings.store().stringValue(u"customFolderURL"_s), u"/chosen/folder"_s);
    EXPECT_EQ(w.settings.store().stringValue(u"customSavePath"_s), u"/typed/earlier"_s);
    // What the window system sends when the window comes back from minimised.
    QShowEvent restored;
    // Qt marks events from the window system as spontaneous, unlike the one show() causes, and the
    // flag has no public setter. This QtTest helper can set it.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // Goes through notify() because QCoreApplication::sendEvent() would clear the spontaneous flag
    // again before delivery.
    QApplication::instance()->notify(&w.view, &restored);
    EXPECT_EQ(path->text(), u"/chosen/folder"_s);

    QPushButton* choose = nullptr;
    for (QPushButton* button : w.view.findChildren<QPushButton*>())
        if (button->text() == u"Choose\u2026"_s) choose = button;
    ASSERT_NE(choose, nullptr);
    // The scripted panel stores this answer under customFolderURL and reports success inside the
    // click. It never writes customSavePath, so the new value checked below must come from the
    // window's own handling of the choice.
    w.folders.answer = u"/picked/one"_s;
    choose->click();
    EXPECT_EQ(path->text(), u"/picked/one"_s);
    EXPECT_EQ(w.settings.store().stringValue(u"customSavePath"_s), u"/picked/one"_s);
}

TEST(SettingsWindow, TheAboutIconFollowsANewTaskbarIcon) {
    plumet::test::ensureWidgetApplication();
    // The window icon belongs to the whole application, so it is kept and put back at the end for
    // the tests that run later in the same process.
    const QIcon before = QApplication::windowIcon();
    Window w;
    w.view.show();
    QPixmap red(96, 96);
    red.fill(Qt::red);
    // Set after the window was built and shown, so an icon picture made once at construction would
    // still be the old one.
    QApplication::setWindowIcon(QIcon(red));
    w.view.tabs()->setCurrentIndex(4);
    auto* icon = w.view.aboutTab()->findChild<QLabel*>(u"AppIcon"_s);
    ASSERT_NE(icon, nullptr);
    // The label's pixmap must be more than 48 pixels wide and high: outside the image pixelColor()
    // returns an invalid colour, which does not equal red.
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(48, 48), QColor(Qt::red));
    QApplication::setWindowIcon(before);
}

TEST(Stepper, TellsAScreenReaderItsValueAndItsButtonsTakeFocus) {
    plumet::test::ensureWidgetApplication();
    Stepper stepper(u"Precision"_s);
    stepper.setText(u"3"_s);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&stepper);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::SpinBox);
    EXPECT_EQ(reader->text(QAccessible::Name), u"Precision"_s);
    EXPECT_EQ(reader->text(QAccessible::Value), u"3"_s);
    // The same interface is asked again after the change, so it has to report the current value,
    // not the one from when it was created.
    stepper.setText(u"4"_s);
    EXPECT_EQ(reader->text(QAccessible::Value), u"4"_s);
    const auto buttons = stepper.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (QToolButton* button : buttons) EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
}

TEST(SettingsWindow, AboutLinksOpenThroughTheLinkOpener) {
    plumet::test::ensureWidgetApplication();
    QList<QUrl> opened;
    // Declared before the window, and collects the URLs so that the test can compare them.
    LinkOpener::ScopedHandler opener([&](const QUrl& url) { opened.append(url); });
    Window w;
    QList<QUrl> expected;
    for (const AboutTabModel::Link& link : AboutTabModel::links()) expected.append(link.url);
    for (QLabel* label : w.view.aboutTab()->findChildren<QLabel*>()) {
        if (!label->text().startsWith(u"<a "_s)) continue;
        // With openExternalLinks set, QLabel would open the address itself and not emit
        // linkActivated, so the handler would never hear of it.
        EXPECT_FALSE(label->openExternalLinks());
        // The signal carries the word "link" and not an address, so the URL that arrives must come
        // from the tab's own data.
        emit label->linkActivated(u"link"_s);
    }
    // The fixed count keeps the next check from passing on two empty lists. That one also compares
    // the order, so the labels must be found in the order of AboutTabModel::links().
    EXPECT_EQ(opened.size(), 3);
    EXPECT_EQ(opened, expected);
}

TEST(SettingsWindow, RenameFieldEscapeDropsTheTypedName) {
    plumet::test::ensureWidgetApplication();
    Window w;
    // Saved after the models were built, so the Presets tab has to take the preset from the store
    // later on.
    saveCustomPresets({{u"Mine"_s, ConversionSettings::defaults()}}, w.settings.store());
    w.settings.store().setValue(u"settingsSelectedTab"_s, u"presets"_s);
    w.view.show();
    w.presets.startRename(u"Mine"_s);
    QTRY_VERIFY(w.view.presetsTab()->renameField() != nullptr);
    // This pointer is used again after Return, so a refused name must leave the same field in
    // place and not build a new one.
    QLineEdit* field = w.view.presetsTab()->renameField();
    field->clear();
    QTest::keyClicks(field, u"Logo"_s);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(w.presets.renamingPreset().has_value());  // a built-in name is refused
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(w.presets.renamingPreset().has_value());
    EXPECT_TRUE(loadCustomPresets(w.settings.store()).contains(u"Mine"_s));
}

// Writes a picture of each tab, and of the Presets tab renaming and asking to
// delete, when PLUMET_SHOTS_DIR names a folder.
TEST(SettingsWindow, TabsRender) {
    plumet::test::ensureWidgetApplication();
    Window w;
    saveCustomPresets({{u"Poster"_s, ConversionSettings::defaults()}}, w.settings.store());
    w.settings.store().setValue(u"useCustomFilenameTemplate"_s, true);
    w.view.show();
    const QString dir = plumet::test::shotsFolder();
    for (int i = 0; i < w.view.tabs()->count(); ++i) {
        w.view.tabs()->setCurrentIndex(i);
        // Lets the layout and paint work of the newly chosen tab run before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot = w.view.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (!dir.isEmpty()) shot.save(QDir(dir).filePath(u"settings-tab-%1.png"_s.arg(i)));
    }
    w.view.tabs()->setCurrentIndex(1);
    w.presets.startRename(u"Poster"_s);
    QTRY_VERIFY(w.view.presetsTab()->renameField() != nullptr);
    w.view.presetsTab()->renameField()->setText(u"Poster for print"_s);
    // setText() does not emit textEdited as typing does, so the draft is given to the model as
    // well and does not depend on which signal the tab listens to.
    w.presets.setDraftName(u"Poster for print"_s);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    if (auto* scroll = w.view.presetsTab()->findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(w.view.presetsTab()->renameField());
    if (!dir.isEmpty()) w.view.grab().save(QDir(dir).filePath(u"settings-presets-rename.png"_s));
    w.presets.cancelRename();
    bool asked = false;
    // Stands in for the delete question. It answers inside the call, so `asked` can be checked
    // right after the click, and it answers no, so "Poster" must still be stored at the end.
    w.view.presetsTab()->setConfirm([&](const QString& message, std::function<void(bool)> answer) {
        asked = true;
        EXPECT_EQ(message, u"\"Poster\" will be removed. This can't be undone."_s);
        if (!dir.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, u"Delete Preset"_s, message, QMessageBox::Cancel, &w.view);
            box.addButton(u"Delete"_s, QMessageBox::DestructiveRole);
            // Shown with show() and not exec(), which would wait for a user and block the test.
            box.show();
            QCoreApplication::processEvents();
            box.grab().save(QDir(dir).filePath(u"settings-presets-delete.png"_s));
        }
        answer(false);
    });
    // Searches afresh on each call, so that QTRY_VERIFY can poll until the button is there after
    // the rename was cancelled.
    const auto deleteButton = [&]() -> QToolButton* {
        for (QToolButton* button : w.view.presetsTab()->findChildren<QToolButton*>())
            if (button->accessibleName() == u"Delete"_s) return button;
        return nullptr;
    };
    QTRY_VERIFY(deleteButton() != nullptr);
    deleteButton()->click();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(loadCustomPresets(w.settings.store()).contains(u"Poster"_s));
}

TEST(SettingsWindow, ScrolledTabsScrollInsteadOfSqueezingTheirRows) {
    plumet::test::ensureWidgetApplication();
    Window w;
    w.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
    for (int tab = 0; tab < w.view.tabs()->count(); ++tab) {
        w.view.tabs()->setCurrentIndex(tab);
        auto* form = w.view.tabs()->currentWidget()->findChild<QScrollArea*>();
        if (!form) continue;  // the empty Our Apps stand-in
        // Two widths at the short height and one tall size. Rows must keep their height in all
        // three, but only the 300 high ones must scroll.
        for (const QSize size : {QSize(560, 300), QSize(660, 300), QSize(560, 620)}) {
            w.view.resize(size);
            QApplication::processEvents();
            EXPECT_TRUE(plumet::test::nothingSqueezed(form->widget()))
                << "tab " << tab << " at " << size.width() << "x" << size.height();
            // Too short for any tab: it scrolls.
            if (size.height() == 300) {
                // The maximum is the part of the form that does not fit: a form 500 high in a
                // viewport 260 high gives 240, and one that fits gives 0.
                EXPECT_GT(form->verticalScrollBar()->maximum(), 0) << "tab " << tab;
            }
        }
    }
}

TEST(SettingsWindow, TheWheelScrollsTheGeneralTabPastItsSlider) {
    plumet::test::ensureWidgetApplication();
    Window w;
    w.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.view));
    w.view.tabs()->setCurrentIndex(0);
    // Short enough that the form has somewhere to scroll; otherwise the wheel could not move it
    // and the check below would say nothing.
    w.view.resize(560, 300);
    QApplication::processEvents();
    auto* form = w.view.tabs()->currentWidget()->findChild<QScrollArea*>();
    ASSERT_TRUE(form);
    QSlider* concurrency = nullptr;
    for (QSlider* slider : form->findChildren<QSlider*>())
        if (slider->accessibleName() == u"Concurrent operations"_s) concurrency = slider;
    ASSERT_TRUE(concurrency);
    // Both the slider and the stored setting are remembered, so a wheel turn that reaches either
    // of them is noticed.
    const int before = concurrency->value();
    const QVariant stored = w.settings.store().value(u"maxConcurrentOperations"_s);
    EXPECT_TRUE(plumet::test::wheelOverScrollsTheForm(concurrency, form));
    EXPECT_EQ(concurrency->value(), before);
    EXPECT_EQ(w.settings.store().value(u"maxConcurrentOperations"_s), stored);
}
