/*
 * Checks the inspector's status header, its stop request, its tab choice and when it tells views
 * to refresh. The header tests hand in a TraceStatus and a fixed time and read back kind, text and
 * stop button, so the outcome does not depend on the clock. The refresh test counts changed
 * signals to show that handing over an equal value is silent.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/inspector/InspectorFixture.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = TraceInspector::Header::Kind;

TEST(TraceInspectorHeader, ShowsTheFirstMatchingStatusRow) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // A positive msAgo puts the start before now, a negative one after it, and no value leaves the
    // status without a start time.
    auto tracing = [&](std::optional<qint64> msAgo, bool proxy = false) {
        TraceStatus status;
        status.isTracing = true;
        status.isProxy = proxy;
        status.proxyMaxDimension = 1024;
        if (msAgo) status.startedAt = now.addMSecs(-*msAgo);
        return status;
    };
    auto settled = [](bool proxy, std::optional<qint64> size, std::optional<double> duration) {
        TraceStatus status;
        status.isProxy = proxy;
        status.proxyMaxDimension = size;
        status.duration = duration;
        return status;
    };
    struct Row {
        TraceStatus status;
        Kind kind;
        QString text;
    };
    // Elapsed time is cut to whole seconds, so 75,900 ms reads 1m 15s, and it is left out at 1.4
    // seconds. The rows also fix the precedence: tracing wins over proxy, and proxy wins over a
    // known duration.
    const Row rows[] = {
        {tracing(400), Kind::tracingSince, u"Tracing…"_s},
        {tracing(1400), Kind::tracingSince, u"Tracing…"_s},
        {tracing(2300), Kind::tracingSince, u"Tracing… 2s"_s},
        {tracing(75'900), Kind::tracingSince, u"Tracing… 1m 15s"_s},
        {tracing(-5000), Kind::tracingSince, u"Tracing…"_s},  // a start in the future
        {tracing(2300, true), Kind::tracingSince, u"Tracing… 2s"_s},
        {tracing(std::nullopt), Kind::tracing, u"Tracing…"_s},
        {settled(true, 1024, 0.3), Kind::proxy, u"Preview at 1024 px"_s},
        {settled(true, std::nullopt, std::nullopt), Kind::proxy, u"Preview at 0 px"_s},
        {settled(false, std::nullopt, 0.42), Kind::traced, u"Traced in 0.4s"_s},
        {settled(false, std::nullopt, 75.9), Kind::traced, u"Traced in 1m 15s"_s},
        {settled(false, std::nullopt, std::nullopt), Kind::idle, u"Changes trace as you make them."_s},
    };
    for (const Row& row : rows) {
        // A new inspector for each row, so no status carries over from the row before.
        InspectorFixture f;
        f.inspector->setStatus(row.status);
        const TraceInspector::Header header = f.inspector->header(now);
        EXPECT_EQ(header.kind, row.kind) << row.text.toStdString();
        EXPECT_EQ(header.text, row.text);
        EXPECT_EQ(header.showsStop, row.status.isTracing);
    }
}

TEST(TraceInspectorHeader, StopAsksOnlyWhileTracing) {
    InspectorFixture f;
    f.seeded();
    // With no trace running the request is swallowed, so the counter must still be 0.
    f.inspector->stop();
    EXPECT_EQ(f.stops, 0);
    TraceStatus tracing;
    tracing.isTracing = true;
    f.inspector->setStatus(tracing);
    f.inspector->stop();
    EXPECT_EQ(f.stops, 1);
}

TEST(TraceInspectorTabs, OnlyTheTwoRawValuesMakeATab) {
    EXPECT_EQ(TraceInspector::tabFromRawValue(u"trace"_s), TraceInspector::Tab::trace);
    EXPECT_EQ(TraceInspector::tabFromRawValue(u"info"_s), TraceInspector::Tab::info);
    // The match is case-sensitive, so this gives no tab at all.
    EXPECT_FALSE(TraceInspector::tabFromRawValue(u"Info"_s));
    InspectorFixture f;
    EXPECT_EQ(f.inspector->currentTab(), TraceInspector::Tab::trace);
    f.inspector->setSelectedTab(u"info"_s);
    EXPECT_EQ(f.inspector->currentTab(), TraceInspector::Tab::info);
    // A stored value that names no tab falls back to the trace tab when it is read.
    f.store().setValue(TraceInspector::tabKey, u"bogus"_s);
    EXPECT_EQ(f.inspector->currentTab(), TraceInspector::Tab::trace);
}

TEST(TraceInspectorInputs, OnlyANewInfoOrStatusRefreshesTheViews) {
    InspectorFixture f;
    f.seeded();
    // Attached after seeding, so signals from the seeding itself are not counted.
    QSignalSpy changed(f.inspector.get(), &TraceInspector::changed);
    TraceInfo info;
    info.sourceName = u"logo.png"_s;
    info.vectorFileSize = 2048;
    f.inspector->setInfo(info);
    EXPECT_EQ(changed.count(), 1);
    // Equal to the info already held, so the count stays at 1.
    f.inspector->setInfo(info);
    EXPECT_EQ(changed.count(), 1);
    info.pathCount = 12;
    f.inspector->setInfo(info);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(f.inspector->info().pathCount, 12);

    TraceStatus status;
    status.duration = 0.4;
    f.inspector->setStatus(status);
    f.inspector->setStatus(status);
    // Two from the info changes plus one for the first status; the repeated status adds nothing.
    EXPECT_EQ(changed.count(), 3);
}

}  // namespace
