#pragma once

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <memory>

#include "batch/URLExpander.h"
#include "core/batch/QueueTestSupport.h"
#include "mainwindow/MainViewModel.h"

// A main-window model on the real queue (conversions scripted), with a
// grader that answers by file name and fakes that count what they see.
class MainWindowFixture : public QueueFixture {
public:
    MainWindowFixture() {
        pastedFolder = dir.filePath(QStringLiteral("tmp/PlumetPastedImages"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QFile::setPermissions(dir.filePath(QStringLiteral("tmp")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    MainViewModel::Services services() {
        MainViewModel::Services made;
        // Runs on the pool; the test reads `expansions` once the intake's
        // future has finished.
        made.expand = [this](const QList<QUrl>& urls, const CancelToken& cancel,
                             const MainViewModel::Services::ExpansionProgress& progress) {
            expansions.append(urls);
            URLExpander::Options options;
            options.extractionDirectory = extractionFolder;
            options.progress = [this, progress](double fraction) {
                progress(fraction);
                if (whileExpanding) whileExpanding(fraction);
            };
            return URLExpander::expandReporting(urls, options, cancel);
        };
        made.playUploadSound = [this] { ++sounds; };
        made.filesAdded = [this](const QStringList& paths) { added.append(paths); };
        made.completedCountRose = [this](qint64 before, qint64 after) { rises.append({before, after}); };
        made.grade = [this, grades = grades](const QString& path, const ConversionSettings&,
                                             const CancelToken&) {
            return QtConcurrent::run(&pool, [this, grades, path]() -> std::optional<Suitability> {
                if (whileGrading) whileGrading();
                const auto found = grades.constFind(QFileInfo(path).fileName());
                if (found == grades.cend()) return std::nullopt;
                return Suitability{found.value(), 0.5, 100,
                                   Suitability::label(found.value()) + QStringLiteral(" reason")};
            });
        };
        made.pool = &pool;
        made.resolveCustomFolder = [this] { return customFolder; };
        made.isSandboxed = [this] { return sandboxed; };
        made.isChoosingCustomFolder = [this] { return choosingFolder; };
        made.markFileQueueReady = [this] { ++readyCalls; };
        made.pastedImagesFolder = pastedFolder;
        return made;
    }

    // The model; made on first use so a test can set the grades first.
    MainViewModel& model() {
        if (!m_model) m_model = std::make_unique<MainViewModel>(settings.store(), queue, services());
        return *m_model;
    }

    // A small image file named `name` in the fixture's folder.
    QUrl image(const QString& name, const QString& subfolder = {}) const {
        const QString folder = subfolder.isEmpty() ? dir.path() : dir.filePath(subfolder);
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        if (name.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>");
        } else if (name.endsWith(QStringLiteral(".txt"))) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("notes");
        } else {
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            picture.save(path, "PNG");
        }
        return QUrl::fromLocalFile(path);
    }
    QUrl missing(const QString& name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    bool finished(const QFuture<void>& future) {
        return settle([&] { return future.isFinished(); });
    }
    // Completes queued tasks by hand, as a finished run would.
    void complete(const ProcessingTaskPtr& task) {
        task->complete(ProcessedImage(task->sourceURL(), QByteArray("<svg/>"), std::nullopt, 1000, 100,
                                      std::nullopt, QStringLiteral("Balanced"),
                                      ConversionSettings::defaults(), false, std::nullopt, std::nullopt));
        queue.refreshAggregatesNow();
    }

    QTemporaryDir dir;
    QString pastedFolder;
    QThreadPool pool;
    QMap<QString, Suitability::Grade> grades;
    // Runs (on the pool) before each image is graded.
    std::function<void()> whileGrading;
    QList<QList<QUrl>> expansions;
    // Where archives are extracted, and what runs (on the pool) at each
    // progress step of an expansion.
    QString extractionFolder = dir.filePath(QStringLiteral("tmp/PlumetZip"));
    std::function<void(double)> whileExpanding;
    // Holds the first expansion step past `fraction` (inside the archive)
    // until releaseExpansion(), at most 30 s.
    void holdExpansionPast(double fraction) {
        whileExpanding = [this, fraction](double at) {
            if (at > fraction && at < 1.0 && !expansionHeld.exchange(true))
                expansionRelease.tryAcquire(1, 30'000);
        };
    }
    void releaseExpansion() { expansionRelease.release(); }
    QSemaphore expansionRelease;
    std::atomic<bool> expansionHeld{false};
    int sounds = 0;
    QList<QStringList> added;
    QList<std::pair<qint64, qint64>> rises;
    std::optional<QString> customFolder;
    bool sandboxed = false;
    bool choosingFolder = false;
    int readyCalls = 0;

private:
    std::unique_ptr<MainViewModel> m_model;
};
