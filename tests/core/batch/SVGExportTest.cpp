/*
 * Runs the export optimization against a shell script that takes the place of the optimizer tool,
 * and compares what comes back with the SVG handed in. Each test writes the script first, sets the
 * stored options, then calls `run`, which blocks until the export's future has ended. The script
 * leaves its arguments in a file, so a test can tell which options were passed and whether the
 * tool ran. When the tool is off, fails, is cancelled or gives a larger result, the input has to
 * come back unchanged.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "CapturedLog.h"
#include "batch/SVGExport.h"
#include "core/IsolatedSettings.h"
#include "core/ToolScripts.h"
#include "settings/SVGOptimizationSettings.h"
#include "trace/records/CancelToken.h"
#include "trace/tools/ExternalSVGOptimizer.h"

using namespace Qt::StringLiterals;

namespace {

// An SVG with room to shrink: a long comment the scripted tool drops.
const QByteArray input = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><!--" +
                         QByteArray(400, 'x') + "--><rect width=\"4\" height=\"4\"/></svg>";
// 73 bytes against the 501 of `input`, so this output counts as smaller.
const QByteArray small = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect/></svg>";

class SVGExportTest : public ::testing::Test {
protected:
    // An optimizer tool that records its arguments and prints `output`.
    void writeTool(const QByteArray& output) {
        // The script reads its standard input to the end before it prints, so whoever feeds it
        // does not write into a closed pipe. `output` stands between single quotes in the shell
        // and must not contain one itself.
        tools.write(u"optimize"_s, "printf '%s\\n' \"$@\" > '" + QFile::encodeName(tools.path(u"args"_s)) +
                                       "'\ncat > /dev/null\nprintf '%s' '" + output + "'");
    }
    QStringList recordedArguments() const {
        QFile file(tools.path(u"args"_s));
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Each argument ends with a newline, so "a\nb\n" splits into "a", "b" and an empty last
        // entry, which is dropped.
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    QByteArray run(ExportProfile profile, const CancelToken& cancel = CancelToken()) {
        QFuture<QByteArray> future =
            SVGExport::optimizedForExport(input, profile, cancel, &optimizer, &settings.store());
        future.waitForFinished();
        return future.result();
    }

    IsolatedSettings settings;
    ToolScripts tools;
    // Built from the folder of `tools`, so it has to be declared after it.
    ExternalSVGOptimizer optimizer{tools.dir()};
};

TEST_F(SVGExportTest, KeepsTheOptimizedSVGOnlyWhenSmaller) {
    writeTool(small);
    const QByteArray smaller = run(ExportProfile::standard);
    EXPECT_LT(smaller.size(), input.size());
    EXPECT_TRUE(smaller.contains("<rect/>"));

    // The 14 added bytes make the output 515 against 501: valid, but not worth keeping.
    writeTool(input + "<!-- grown -->");
    EXPECT_EQ(run(ExportProfile::standard), input);
}

TEST_F(SVGExportTest, StoredOffLeavesTheInputWithoutRunningTheTool) {
    writeTool(small);
    settings.store().setValue(u"autoOptimizeEnabled"_s, false);
    EXPECT_EQ(run(ExportProfile::outline), input);
    // Only a run of the script creates this file, so the check has to come before the option is
    // turned on again below.
    EXPECT_FALSE(QFile::exists(tools.path(u"args"_s)));

    settings.store().setValue(u"autoOptimizeEnabled"_s, true);
    EXPECT_LT(run(ExportProfile::outline).size(), input.size());
}

TEST_F(SVGExportTest, VariantsKeepTheirPathsGroupsAndContainers) {
    writeTool(small);
    // Stored options that would merge and collapse.
    settings.store().setValue(SVGOptimizationSettings::DefaultsKey::mergePaths, true);
    settings.store().setValue(SVGOptimizationSettings::DefaultsKey::removeEmptyContainers, true);
    settings.store().setValue(SVGOptimizationSettings::DefaultsKey::collapseGroups, true);
    const SVGOptimizationSettings stored = SVGOptimizationSettings::loadFromDefaults(settings.store());
    SVGOptimizationSettings variant = stored;
    variant.mergePaths = false;
    variant.removeEmptyContainers = false;
    variant.collapseGroups = false;
    // Were the two lists equal, the comparisons below could not tell a variant from the standard
    // profile.
    ASSERT_NE(stored.optimizerArguments(), variant.optimizerArguments());

    run(ExportProfile::standard);
    EXPECT_EQ(recordedArguments(), stored.optimizerArguments());
    for (ExportProfile profile : ExportProfile::suffixedCases()) {
        run(profile);
        EXPECT_EQ(recordedArguments(), variant.optimizerArguments()) << profile.rawValue().toStdString();
    }
}

TEST_F(SVGExportTest, AFailedOptimizerIsLoggedAndACancelledOneIsNot) {
    // Present but not executable: the tool cannot be started.
    tools.write(u"optimize"_s, "cat", QFile::ReadOwner | QFile::WriteOwner);
    {
        CapturedLog log;
        // A tool that cannot start does not fail the export: the future still gives the input, and
        // one log line tells why.
        EXPECT_EQ(run(ExportProfile::standard), input);
        const QStringList lines = log.texts(u"plumet.files"_s);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(u"Export optimization skipped: "_s)) << lines[0].toStdString();
    }
    writeTool(small);
    CancelToken cancelled;
    // Cancelled before the call, so the input comes back although the script would print the
    // smaller SVG, and no skipped line is logged.
    cancelled.cancel();
    CapturedLog log;
    EXPECT_EQ(run(ExportProfile::standard, cancelled), input);
    EXPECT_TRUE(log.texts(u"plumet.files"_s).isEmpty());
}

}  // namespace
