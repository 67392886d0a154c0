/*
 * These tests run the trace inspector's model and view together, sending real mouse, key and wheel
 * events or changing the model, then checking the other side. The fixtures collect what the model
 * sends out: reports of changed settings, each marked editing or committed, and counts of stops
 * and retraces. Many tests clear the reports after setup, so that only the action under test is
 * counted. Tab choice and the advanced curves disclosure live in a settings store, which lets
 * separate inspectors follow each other. The later tests host the view in a narrow column to check
 * that pages scroll and texts reflow.
 */
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextDocumentFragment>
#include <memory>

#include "core/inspector/InspectorFixture.h"
#include "inspector/views/SavePresetSheet.h"
#include "inspector/views/SegmentedPicker.h"
#include "inspector/views/SliderRow.h"
#include "inspector/views/TraceInspectorView.h"
#include "ui/LayoutChecks.h"
#include "ui/Shots.h"
#include "ui/WheelChecks.h"
#include "ui/WidgetApplication.h"

using namespace Qt::StringLiterals;

using CS = ConversionSettings;

namespace {

// An inspector model with its view, shown in a window of inspector size.
struct ViewFixture : InspectorFixture {
    // The view holds on to the model it was made from. As a member of the derived struct it is
    // destroyed before the base that owns the model.
    std::unique_ptr<TraceInspectorView> view;

    ViewFixture() { plumet::test::ensureWidgetApplication(); }

    // Kept apart from the constructor so that a test can set opening settings or info first and
    // see how a new view picks them up. Key events need the window active, hence the wait.
    void show() {
        view = std::make_unique<TraceInspectorView>(*inspector);
        view->resize(320, 900);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
};

// Asks the style where it draws the handle, so that a press lands on it and starts a drag. The
// option is filled by hand because the slider's own method for that is protected. With upsideDown
// false the result fits a slider whose minimum is at the left.
QPoint handleCenter(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = false;
    option.rect = slider->rect();
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

// Sends a move with the left button held. The button argument is NoButton because a move changes
// no button; the held one belongs in the buttons argument, which a slider reads to tell a drag
// from a hover.
void dragWithButton(QWidget* widget, const QPoint& to) {
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST(TraceInspectorView, ADragReportsEditingThenCommitted) {
    ViewFixture f;
    f.show();
    f.reports.clear();
    // Falls back to a slider in another section when this row is absent, since the test needs some
    // visible slider and not a certain one.
    QSlider* slider =
        f.view->sliderRow(u"filterSpeckle"_s) ? f.view->sliderRow(u"filterSpeckle"_s)->slider() : nullptr;
    if (!slider) {
        // The Image section's slider shows once background removal is on.
        f.inspector->setControlValue(u"removeBackground"_s, true);
        // Turning the control on makes reports of its own, which must not count towards the drag.
        f.reports.clear();
        slider = f.view->sliderRow(u"backgroundTolerance"_s)->slider();
    }
    ASSERT_TRUE(slider->isVisible());
    const QPoint start = handleCenter(slider);
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    dragWithButton(slider, start + QPoint(30, 0));
    dragWithButton(slider, start + QPoint(60, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(60, 0));

    // At least one editing report and the final one are needed. This also keeps the index size() -
    // 2 below in range.
    ASSERT_GE(f.reports.size(), 2u);
    for (size_t i = 0; i + 1 < f.reports.size(); ++i) EXPECT_EQ(f.reports[i].change, TraceChange::editing);
    EXPECT_EQ(f.reports.back().change, TraceChange::committed);
    // Releasing the button settles the last dragged value; it does not bring a new one.
    EXPECT_EQ(f.reports.back().settings, f.reports[f.reports.size() - 2].settings);
    EXPECT_FALSE(f.inspector->isInteracting());

    // A keyboard step is a settled change.
    f.reports.clear();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].change, TraceChange::committed);
}

TEST(TraceInspectorView, CtrlPeriodStopsOnlyWhileTracing) {
    ViewFixture f;
    f.show();
    EXPECT_FALSE(f.view->stopButton()->isVisible());
    QTest::keyClick(f.view.get(), Qt::Key_Period, Qt::ControlModifier);
    // With nothing being traced the shortcut must not ask for a stop, just as the stop button is
    // hidden.
    EXPECT_EQ(f.stops, 0);

    TraceStatus tracing;
    tracing.isTracing = true;
    tracing.startedAt = QDateTime::currentDateTime();
    f.inspector->setStatus(tracing);
    EXPECT_TRUE(f.view->stopButton()->isVisible());
    EXPECT_EQ(f.view->stopButton()->toolTip(), u"Stop tracing (Ctrl+.)"_s);
    QTest::keyClick(f.view.get(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(f.stops, 1);

    // A default status means not tracing, so the third key press leaves the count at 1.
    f.inspector->setStatus(TraceStatus{});
    QTest::keyClick(f.view.get(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(f.stops, 1);
}

TEST(TraceInspectorView, TheSheetRefusesABuiltInNameAndEscapeKeepsTheText) {
    ViewFixture f;
    f.show();
    CS edited = f.inspector->settings();
    // Moves the settings away from the preset they came from, so there is something to save. The
    // sheet then suggests the preset's name with "Copy" added.
    edited.filterSpeckle = 14;
    f.inspector->setSettings(edited);
    f.reports.clear();

    QTest::mouseClick(f.view->saveAsPresetButton(), Qt::LeftButton);
    SavePresetSheet* sheet = f.view->sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->nameField()->text(), u"Balanced Copy"_s);
    sheet->nameField()->setFocus();
    // Selecting everything makes the typed text replace the suggestion instead of extending it.
    sheet->nameField()->selectAll();
    QTest::keyClicks(sheet->nameField(), u"Logo"_s);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // Return must obey the same rule as the disabled button, or a built-in name could be saved
    // from the keyboard.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(f.inspector->showingSavePreset());
    EXPECT_TRUE(f.reports.empty());

    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(f.inspector->showingSavePreset());
    // Dismissing the sheet keeps the typed name in the model, though nothing was saved or
    // reported.
    EXPECT_EQ(f.inspector->newPresetName(), u"Logo"_s);
    EXPECT_TRUE(f.reports.empty());
}

TEST(TraceInspectorView, ReturnWithAnAcceptableNameSavesOnce) {
    ViewFixture f;
    f.show();
    CS edited = f.inspector->settings();
    edited.filterSpeckle = 14;
    f.inspector->setSettings(edited);
    f.reports.clear();

    // Opens the sheet through the model instead of the button; the view has to react to the model
    // alone.
    f.inspector->beginSavePreset();
    SavePresetSheet* sheet = f.view->sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->nameField()->setFocus();
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_FALSE(f.inspector->showingSavePreset());
    // Saving gives one report that carries the new preset's name. The picker shows that name too,
    // and there is nothing left to reset.
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].preset, u"Balanced Copy"_s);
    EXPECT_EQ(f.view->presetPicker()->currentText(), u"Balanced Copy"_s);
    EXPECT_FALSE(f.view->resetButton()->isEnabled());
}

TEST(TraceInspectorView, ShowingAnOutOfRangeValueWritesNothing) {
    ViewFixture f;
    CS settings = ConversionSettings::defaults();
    settings.removeBackground = true;
    // The value lies beyond the slider's range. The label must still read 200 while the handle
    // rests at its maximum, and the model must keep 200. If the slider's clamped value were
    // written back, merely opening the inspector would change the user's settings.
    settings.backgroundTolerance = 200;
    f.inspector->setOpeningSettings(settings);
    f.show();
    // One report exists once the view is shown. The same count at the end proves that displaying
    // the value added none.
    ASSERT_EQ(f.reports.size(), 1u);
    SliderRow* row = f.view->sliderRow(u"backgroundTolerance"_s);
    ASSERT_TRUE(row->isVisible());
    EXPECT_EQ(row->valueLabel()->text(), u"200"_s);
    EXPECT_EQ(row->slider()->value(), row->slider()->maximum());
    EXPECT_EQ(f.inspector->settings().backgroundTolerance, 200);
    EXPECT_EQ(f.reports.size(), 1u);
}

TEST(TraceInspectorView, ShowsTheSevenSectionsAndFollowsTheStoredTab) {
    ViewFixture f;
    f.show();
    EXPECT_EQ(f.view->sectionTitles(), (QStringList{u"Preset"_s, u"Image"_s, u"Regions"_s, u"Color"_s,
                                                    u"Curves"_s, u"Output"_s, u"SVG Optimization"_s}));
    EXPECT_EQ(f.view->pages()->currentIndex(), 0);
    EXPECT_EQ(f.view->tabPicker()->accessibleName(), u"Inspector tab"_s);
    // Another window picks the Info tab.
    f.store().setValue(TraceInspector::tabKey, u"info"_s);
    EXPECT_EQ(f.view->pages()->currentIndex(), 1);
    EXPECT_EQ(f.view->tabPicker()->currentIndex(), 1);
    // Calling picked directly stands in for a click on the first segment. The choice has to reach
    // the store as well as the pages.
    f.view->tabPicker()->picked(0);
    EXPECT_EQ(f.store().stringValue(TraceInspector::tabKey), u"trace"_s);
    EXPECT_EQ(f.view->pages()->currentIndex(), 0);
}

// Scrolling the inspector past its controls never edits them; a control
// the user focused takes the wheel.
TEST(TraceInspectorView, TheWheelScrollsPastUnfocusedControls) {
    ViewFixture f;
    f.show();
    // At this height the page is taller than its viewport, which the scroll bar check below
    // depends on.
    f.view->resize(320, 360);
    QApplication::processEvents();
    // The argument is a null pointer used only for its type. isVisibleTo accepts controls that are
    // merely scrolled out of sight but skips those in hidden rows or pages.
    auto firstShown = [&](auto* type) -> decltype(type) {
        for (auto* w : f.view->findChildren<decltype(type)>())
            if (w->isVisibleTo(f.view.get())) return w;
        return nullptr;
    };
    QSlider* slider = firstShown(static_cast<QSlider*>(nullptr));
    QComboBox* combo = firstShown(static_cast<QComboBox*>(nullptr));
    SegmentedPicker* picker = nullptr;
    // The tab picker is left out because the test wants a picker that edits a setting. The loop
    // does not stop early, so the last match is used.
    for (auto* candidate : f.view->findChildren<SegmentedPicker*>())
        if (candidate != f.view->tabPicker() && candidate->isVisibleTo(f.view.get())) picker = candidate;
    ASSERT_TRUE(slider && combo && picker);
    // Climbs the parents to the nearest scroll area, or returns null when the control is not
    // inside one.
    auto formOf = [](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
        return static_cast<QScrollArea*>(nullptr);
    };
    f.reports.clear();
    const int sliderValue = slider->value();
    const int comboIndex = combo->currentIndex();
    const int pickerIndex = picker->currentIndex();
    // Each control is tried without focus: the turn must scroll the form around it and leave its
    // value alone.
    for (QWidget* control : std::initializer_list<QWidget*>{slider, combo, picker}) {
        QScrollArea* form = formOf(control);
        ASSERT_TRUE(form);
        ASSERT_GT(form->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(plumet::test::wheelOverScrollsTheForm(control, form))
            << control->metaObject()->className();
    }
    EXPECT_EQ(slider->value(), sliderValue);
    EXPECT_EQ(combo->currentIndex(), comboIndex);
    EXPECT_EQ(picker->currentIndex(), pickerIndex);
    EXPECT_TRUE(f.reports.empty());

    // Focused by the user, the slider moves.
    formOf(slider)->ensureWidgetVisible(slider);
    // Focus is given with a keyboard reason, as if the user had tabbed to the slider.
    slider->setFocus(Qt::TabFocusReason);
    // Turns one step up, or one step down when the slider is already at its maximum, so there is
    // room to move either way.
    plumet::test::turnWheelOver(slider, slider->value() < slider->maximum() ? 1 : -1);
    EXPECT_NE(slider->value(), sliderValue);
}

TEST(TraceInspectorView, ASegmentForNoHeldValueShowsNoneChecked) {
    ViewFixture f;
    CS settings = ConversionSettings::defaults();
    // No segment stands for 1.5, so the index must be -1 rather than that of a neighbouring
    // choice. Choosing option 1 afterwards checks that segment as usual.
    settings.upscale = 1.5;
    f.inspector->setOpeningSettings(settings);
    f.show();
    SegmentedPicker* upscale = f.view->segments(u"upscale"_s);
    EXPECT_EQ(upscale->currentIndex(), -1);
    f.inspector->chooseOption(u"upscale"_s, 1);
    EXPECT_EQ(upscale->currentIndex(), 1);
}

TEST(TraceInspectorView, CtrlAltCCopiesOnlyOnTheInfoTab) {
    ViewFixture f;
    int copies = 0;
    QObject::connect(f.inspector.get(), &TraceInspector::onCopySVG, [&] { ++copies; });
    f.show();
    // The inspector opens on the trace tab, where the shortcut must do nothing. The same keys
    // count once after the switch to the info tab.
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(copies, 0);
    f.inspector->setSelectedTab(u"info"_s);
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(f.view->copyButton()->toolTip(), u"Copy the whole SVG to the clipboard (Ctrl+Alt+C)"_s);

    int opens = 0;
    QObject::connect(f.inspector.get(), &TraceInspector::onOpenExternally, [&] { ++opens; });
    QTest::mouseClick(f.view->openButton(), Qt::LeftButton);
    EXPECT_EQ(opens, 1);
}

TEST(TraceInspectorView, InfoRowsShowFileNamesAsTyped) {
    ViewFixture f;
    TraceInfo info;
    // A file name may look like markup. Each label with text must be set to plain text, or Qt
    // would guess the format and show a bold "a.png" instead of the typed name.
    info.sourceName = u"<b>a</b>.png"_s;
    info.vectorName = u"a.svg"_s;
    info.vectorFileSize = 2'000;
    info.pathCount = 7;
    // The previous trace had 9 paths against 7 now, which earns an arrow. The file size is 2'000
    // both times and the two other values are empty, so they earn none.
    info.previous = TraceInfo::Previous{9, std::nullopt, std::nullopt, 2'000};
    f.inspector->setInfo(info);
    f.inspector->setSelectedTab(u"info"_s);
    f.show();
    QStringList texts;
    for (const QLabel* label : f.view->infoPage()->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // symbols
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(u"<b>a</b>.png"_s));
    // One changed count: one arrow.
    int arrows = 0;
    for (const QLabel* label : f.view->infoPage()->findChildren<QLabel*>()) {
        // The arrow is recognised by its accessible name, the text a screen reader would speak.
        if (label->accessibleName() == u"changed to"_s) ++arrows;
    }
    EXPECT_EQ(arrows, 1);
}

TEST(TraceInspectorView, ExpandingAdvancedCurvesInOneInspectorExpandsItInAnother) {
    ViewFixture first;
    first.show();
    first.reports.clear();
    // A second preview window over the same settings.
    TraceInspector secondModel(first.store());
    secondModel.setAvailablePresets(ConversionSettings::presetsByName());
    TraceInspectorView second(secondModel);
    second.resize(320, 900);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QToolButton* disclosure = first.view->disclosure(u"previewInspectorAdvancedCurves"_s);
    ASSERT_TRUE(disclosure);
    EXPECT_FALSE(second.controlRow(u"cornerThreshold"_s)->isVisibleTo(&second));
    QTest::mouseClick(disclosure, Qt::LeftButton);
    EXPECT_TRUE(first.store().boolValue(TraceInspector::advancedCurvesKey));
    EXPECT_TRUE(second.disclosure(u"previewInspectorAdvancedCurves"_s)->isChecked());
    EXPECT_TRUE(second.controlRow(u"cornerThreshold"_s)->isVisibleTo(&second));
    EXPECT_TRUE(first.reports.empty());  // a view setting, never reported
}

TEST(TraceInspectorView, TogglingResponsiveAsksForOneRetrace) {
    ViewFixture f;
    f.show();
    f.reports.clear();
    QCheckBox* responsive = f.view->toggle(u"svgResponsive"_s);
    ASSERT_TRUE(responsive);
    // Clicks near the left edge because a check box reacts only over its indicator and label. The
    // middle of a wide row could miss both.
    QTest::mouseClick(responsive, Qt::LeftButton, {}, QPoint(8, responsive->height() / 2));
    EXPECT_TRUE(responsive->isChecked());
    // This setting asks for a new trace directly and does not go through a settings report.
    EXPECT_EQ(f.retraces, 1);
    EXPECT_TRUE(f.reports.empty());
}

TEST(TraceInspectorView, TheAggressiveWarningShowsItsSymbol) {
    ViewFixture f;
    f.show();
    EXPECT_FALSE(f.view->warningIcon()->isVisible());
    // Calls activated because a combo box sends it for a user's choice, not for an index set by
    // code. Index 3 is the fourth entry, stored as "aggressive".
    f.view->menu(u"optimizationLevel"_s)->activated(3);
    EXPECT_TRUE(f.view->warningIcon()->isVisible());
    EXPECT_EQ(f.store().stringValue(u"svgOptimizationPreset"_s), u"aggressive"_s);
}

TEST(TraceInspectorView, HelpTextsShowAsTyped) {
    ViewFixture f;
    f.show();
    for (const QString& id : {u"shapePrimitives"_s, u"groupByFill"_s, u"removeBackground"_s}) {
        const QString tip = f.view->controlRow(id)->toolTip();
        // A tooltip may hold markup so that Qt wraps it or shows special characters. Turning it
        // back into plain text compares what the user reads with the control's help text.
        const QString shown =
            Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
        EXPECT_EQ(shown, TraceInspector::control(id)->helpText) << id.toStdString();
    }
}

// The inspector in a column of a shown window, as the preview hosts it: the
// column shows after the inspector is made.
struct HostedInspector : InspectorFixture {
    // The window owns the column, and the column owns the view, so the two raw pointers are never
    // deleted by hand. The window goes before the base struct, so the view does not outlive its
    // model.
    QWidget window;
    QWidget* column = nullptr;
    TraceInspectorView* view = nullptr;

    // The order matters: the window is shown with the column hidden, the view is made inside the
    // hidden column, and only then does the column appear. No events are processed after that, so
    // a test can check the very first layout.
    explicit HostedInspector(int height) {
        plumet::test::ensureWidgetApplication();
        window.resize(700, height);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        column = new QWidget(&window);
        column->setFixedWidth(300);
        auto* columnLayout = new QVBoxLayout(column);
        columnLayout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        column->hide();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        view = new TraceInspectorView(*inspector, column);
        columnLayout->addWidget(view);
        column->show();
    }

    // Index 0 is the trace page and 1 the info page. The result is null if that page is not a
    // scroll area.
    QScrollArea* page(int index) const { return qobject_cast<QScrollArea*>(view->pages()->widget(index)); }
};

TEST(TraceInspectorView, TheTracePageScrollsInsteadOfSqueezingItsRows) {
    HostedInspector host(700);
    QScrollArea* page = host.page(0);
    ASSERT_TRUE(page);
    // At once, before any queued layout pass, and after one.
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
    QApplication::processEvents();
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
    plumet::test::saveShot(*host.view, u"inspector-trace-page-700.png"_s);

    EXPECT_EQ(host.column->width(), 300);
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    // Content as wide as the viewport means that nothing is cut off sideways and only vertical
    // scrolling is needed.
    EXPECT_EQ(page->widget()->width(), page->viewport()->width());

    // Rows that show later get their room too.
    host.inspector->setControlValue(u"removeBackground"_s, true);
    host.inspector->setControlValue(u"previewInspectorAdvancedCurves"_s, true);
    QApplication::processEvents();
    EXPECT_TRUE(host.view->sliderRow(u"backgroundTolerance"_s)->isVisibleTo(page));
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
}

TEST(TraceInspectorView, WrappedTextsReflowWhenTheColumnWidens) {
    HostedInspector host(700);
    QScrollArea* page = host.page(0);
    QLabel* footer = host.view->sectionFooter(InspectorSection::image);
    ASSERT_TRUE(footer->isVisibleTo(page));
    QApplication::processEvents();
    // The height at the column's first width of 300 is what both later widths are compared with.
    const int narrowHeight = footer->height();

    // The slide moves the inspector by hand, outside any layout.
    for (const int width : {420, 260}) {
        host.column->setFixedWidth(width);
        // The loop processes no events, so setting the geometry must itself reflow the page.
        host.view->setGeometry(0, 0, width, 700);
        EXPECT_EQ(page->widget()->width(), page->viewport()->width()) << width;
        EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget())) << width;
        // At 420 the footer wraps into fewer lines than at 300 and gets shorter; at 260 it needs
        // more lines and gets taller.
        if (width > 300) {
            EXPECT_LT(footer->height(), narrowHeight);
        } else {
            EXPECT_GT(footer->height(), narrowHeight);
        }
    }
}

TEST(TraceInspectorView, TheInfoPageScrollsInsteadOfSqueezingItsRows) {
    // At 320 high the filled info page cannot fit, so it has to scroll. The long file names below
    // test the width: they must not push the content beyond the viewport.
    HostedInspector host(320);
    TraceInfo info;
    info.sourceName = u"a rather long name of a scanned drawing, 2024 edition.png"_s;
    info.vectorName = u"a rather long name of a scanned drawing, 2024 edition.svg"_s;
    info.vectorFileSize = 20'000;
    info.sourcePixelSize = QSizeF(4032, 3024);
    info.sourceFileSize = 2'400'000;
    info.pathCount = 70;
    info.nodeCount = 900;
    info.colorCount = 12;
    info.gradientCount = 2;
    info.preset = u"Illustration"_s;
    info.traceDuration = 1.4;
    info.previous = TraceInfo::Previous{90, std::nullopt, std::nullopt, 24'000};
    host.inspector->setInfo(info);
    host.inspector->setSelectedTab(u"info"_s);
    QScrollArea* page = host.page(1);
    ASSERT_TRUE(page);
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
    QApplication::processEvents();
    EXPECT_TRUE(plumet::test::nothingSqueezed(page->widget()));
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(page->widget()->width(), page->viewport()->width());
    plumet::test::saveShot(*host.view, u"inspector-info-page-320.png"_s);
}

}  // namespace
