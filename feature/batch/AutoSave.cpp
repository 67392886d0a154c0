// Automatic saving of a finished SVG: the target, the way of writing it
// (by the sandbox flag and the save location), and the save dialog when the
// user asked for it or every automatic way failed.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileError.h"
#include "batch/OutputFileName.h"
#include "batch/SavePanelHelper.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/TaskPools.h"

using namespace Qt::StringLiterals;

namespace {

using Written = std::variant<QString, FileError>;

std::optional<FileError> makeFolder(const QString& folder) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    if (error) return FileError::fromErrno(error.value(), folder);
    return std::nullopt;
}

// The SVG written whole next to `target`, its folder made first: to be a new
// file when the name was freshly chosen, else to replace the file there
// (a path the user confirmed, or a preserved one).
std::variant<StagedFile, FileError> stageSVG(const QString& target, const QByteArray& svg, bool fresh) {
    if (auto failure = makeFolder(QFileInfo(target).absolutePath())) return *failure;
    return fresh ? StagedFile::toCreate(target, svg) : StagedFile::toReplace(target, svg);
}

// Gives the staged SVG its name: a fresh one is claimed (when anything
// appeared there since it was chosen, `next` names another), never written
// over.
Written commitSVG(StagedFile staged, const QString& target, bool fresh,
                  const std::function<QString()>& next) {
    if (fresh) return staged.claim(next);
    if (auto failure = staged.replace()) return *failure;
    return target;
}

// The whole of it at once, for a path the user just confirmed (or in a
// folder the user chose).
Written writeSVG(const QString& target, const QByteArray& svg, bool fresh,
                 const std::function<QString()>& next) {
    if (auto failure = makeFolder(QFileInfo(target).absolutePath())) return *failure;
    if (fresh) return writeNewFileAtomically(target, svg, next);
    if (auto failure = writeFileAtomically(target, svg)) return *failure;
    return target;
}

// A failure that the next file into the same folder would meet again: the
// folder is not writable, gone or full. A file the user protected refuses
// alone: its folder still takes the others.
bool willFailAgain(const FileError& failure, const QString& target) {
    if (failure.isOutOfSpace()) return true;
    const QString folder = QFileInfo(target).absolutePath();
    const bool folderRefuses =
        !QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0;
    if (failure.domain() == u"POSIX"_s) {
        switch (failure.code()) {
            case EACCES:
            case EPERM:
                return folderRefuses || !QFileInfo::exists(target);
            case EROFS:
            case ENOENT:
            case ENOTDIR:
            case ENOSPC:
            case EDQUOT:
                return true;
            default:
                break;
        }
    }
    return folderRefuses;
}

FileError noCustomFolderError() {
    return FileError(QString::fromLocal8Bit(std::strerror(EACCES)), u"POSIX"_s, EACCES, QString());
}

}  // namespace

bool AsyncImageProcessingQueue::contains(const ProcessingTaskPtr& task) const {
    return std::any_of(m_tasks.cbegin(), m_tasks.cend(),
                       [&](const ProcessingTaskPtr& listed) { return listed == task; });
}

void AsyncImageProcessingQueue::holdAutoSaves(bool hold) {
    if (hold == m_autoSavesHeld) return;
    m_autoSavesHeld = hold;
    if (hold) return;
    for (const std::function<void()>& resume : std::exchange(m_heldAutoSaves, {})) resume();
}

QFuture<AsyncImageProcessingQueue::SaveOutcome> AsyncImageProcessingQueue::autoSave(
    const QByteArray& svg, const ProcessingTaskPtr& task, const QString& presetName,
    const CancelToken& cancel) {
    // A save that waited goes on only for the run that made the SVG: a task
    // cancelled, removed, cleared or queued again meanwhile gets no file.
    const bool running = task->isInProgress();
    const auto wanted = [self = QPointer(this), task, running] {
        return self && self->contains(task) &&
               (!running || task->isInProgress() || self->m_stoppedAtQuit.contains(task->id()));
    };
    if (m_autoSavesHeld) {
        // Nothing is written before the user has said where.
        qCInfo(Log::queue()).noquote()
            << u"Auto-save of %1 waits for the save location"_s.arg(Log::privateText(task->fileName()));
        if (running) task->setAwaitsSaveLocation(true);
        auto outcome = std::make_shared<QPromise<SaveOutcome>>();
        outcome->start();
        QPointer<AsyncImageProcessingQueue> self(this);
        m_heldAutoSaves.append([self, svg, task, presetName, cancel, outcome, wanted] {
            // Resumed from the event loop, after the answer has been stored.
            QMetaObject::invokeMethod(
                guiThreadContext(),
                [self, svg, task, presetName, cancel, outcome, wanted] {
                    task->setAwaitsSaveLocation(false);
                    if (!self || !wanted()) {
                        outcome->addResult(self ? SaveOutcome::droppedOutcome()
                                                : SaveOutcome{std::nullopt, kNotSavedText});
                        outcome->finish();
                        return;
                    }
                    self->autoSave(svg, task, presetName, cancel)
                        .then(guiThreadContext(), [outcome](const SaveOutcome& saved) {
                            outcome->addResult(saved);
                            outcome->finish();
                        });
                },
                Qt::QueuedConnection);
        });
        return outcome->future();
    }
    const QUrl source = task->sourceURL();
    // The user already chose a file for this task in a dialog answered after
    // its earlier run was superseded: that answer holds, no second dialog.
    if (m_chosenSavePaths.contains(task->id())) {
        const QUrl chosen = m_chosenSavePaths.take(task->id());
        const Written written = writeSVG(chosen.toLocalFile(), svg, false, {});
        if (const auto* path = std::get_if<QString>(&written)) {
            qCInfo(Log::queue()).noquote() << u"Auto-saved SVG to: %1"_s.arg(Log::privateText(*path));
            return QtFuture::makeReadyFuture(SaveOutcome{QUrl::fromLocalFile(*path), std::nullopt});
        }
        qCCritical(Log::queue()).noquote() << u"Auto-save failed: %1"_s.arg(
            Log::privateText(std::get<FileError>(written).errorDescription()));
    }
    const bool fresh = !task->preservedSavePath();
    const std::pair<QString, QString> place =
        fresh ? outputPlace(source, presetName) : std::pair<QString, QString>{};
    const QString target = fresh ? OutputFileName::firstFree(place.first, place.second)
                                 : task->preservedSavePath()->toLocalFile();
    qCInfo(Log::queue()).noquote() << u"Attempting auto-save to: %1"_s.arg(Log::privateText(target));

    // The dialog opens in the source's folder (Downloads for a source in the
    // private temporary root) with the target's name.
    const QString near = QDir(OutputFileName::sourceFolder(source.toLocalFile()))
                             .filePath(QFileInfo(source.toLocalFile()).fileName());
    const QString suggestedName = QFileInfo(target).fileName();
    // A task queued again while its dialog was open belongs to its next run:
    // this answer writes nothing and is kept for that run.
    const auto stillWanted = [self = QPointer(this), task, running,
                              wanted](const std::optional<QString>& chosen) {
        if (running && task->state() == ProcessingState::queued) {
            if (chosen && self) self->m_chosenSavePaths.insert(task->id(), QUrl::fromLocalFile(*chosen));
            return false;
        }
        return wanted();
    };
    const auto askUser = [svg, suggestedName, near, stillWanted, wanted](const QString& cancelledText) {
        return SavePanelHelper::save(svg, suggestedName, near, kAskMessage, stillWanted)
            .then(guiThreadContext(), [cancelledText, wanted](const std::optional<QString>& path) {
                SaveOutcome outcome;
                if (path)
                    outcome.savedPath = QUrl::fromLocalFile(*path);
                else if (!wanted())
                    outcome = SaveOutcome::droppedOutcome();
                else
                    outcome.saveError = cancelledText;
                return outcome;
            });
    };

    const QString location = defaults().stringValue(u"saveLocation"_s, u"downloads"_s);
    // Never sandboxed here: "ask" still asks, as the setting says.
    if (location == u"ask"_s) return askUser(kSaveCancelledText);

    // Another free name in the same place, when the chosen one was taken meanwhile.
    const auto next = [place] { return OutputFileName::firstFree(place.first, place.second); };
    enum class Way { direct, alongside, custom };
    const Way way = !m_sandboxed || (location != u"alongside"_s && location != u"custom"_s) ? Way::direct
                    : location == u"alongside"_s                                            ? Way::alongside
                                                                                            : Way::custom;
    QPointer<AsyncImageProcessingQueue> self(this);
    // Every automatic way failed: the save dialog, or the question about the folder.
    const auto afterFailure = [self, task, target, svg, suggestedName, near, askUser,
                               wanted](const FileError& failure) -> QFuture<SaveOutcome> {
        qCCritical(Log::queue()).noquote()
            << u"Auto-save failed: %1"_s.arg(Log::privateText(failure.errorDescription()));
        qCCritical(Log::queue()).noquote() << u"Auto-save failed: %1"_s.arg(failure.errorDescription());
        qCCritical(Log::queue()).noquote() << u"Error domain: %1"_s.arg(failure.domain());
        qCCritical(Log::queue()).noquote() << u"Error code: %1"_s.arg(failure.code());
        qCCritical(Log::queue()).noquote() << u"User info: %1"_s.arg(Log::privateText(failure.userInfo()));
        // Nothing asks the user once the quit has begun: the conversion it
        // stopped keeps no file.
        if (TaskPools::quitBegun()) {
            qCCritical(Log::queue()).noquote()
                << u"Quitting: %1 is not saved"_s.arg(Log::privateText(task->fileName()));
            return QtFuture::makeReadyFuture(SaveOutcome::droppedOutcome());
        }
        qCCritical(Log::queue()).noquote() << u"All automatic save options failed - showing save panel..."_s;
        if (!self) return QtFuture::makeReadyFuture(SaveOutcome{std::nullopt, kNotSavedText});
        // Only a folder that refused the write is asked about: a missing grant
        // for the custom folder names no path.
        const QString failedFolder = QFileInfo(target).absolutePath();
        if (!failure.userInfo().isEmpty() && willFailAgain(failure, target))
            return self->saveAfterFolderFailure(failedFolder, failure.errorDescription(), svg, suggestedName,
                                                near, task, wanted);
        return askUser(kNotSavedText);
    };

    std::optional<QString> heldFolder;  // the custom folder, held open while it is written to
    if (way == Way::custom) {
        const auto [folder, usable] = m_bookmarks
                                          ? m_bookmarks->startAccessingCustomFolder()
                                          : std::pair<std::optional<QString>, bool>{std::nullopt, false};
        if (!folder || !usable) {
            qCCritical(Log::queue()).noquote() << u"No valid bookmark for custom folder"_s;
            return afterFailure(noCustomFolderError());
        }
        heldFolder = *folder;
    }
    // The write and its flush to disk run off the GUI thread: with several
    // workers a batch finishes images faster than one thread can flush them.
    // The worker waits for it, so it runs with the pipeline's other steps,
    // never queued behind low-priority work such as result metrics.
    // A write still waiting for a thread when its task is cancelled, removed
    // or cleared (each cancels the token) is not made. The quit cancels the
    // token too, but it stops only the conversions that have not reached
    // their save: a save begun before it is made all the same, and never
    // dropped from the pool's queue (the quit runs it if no thread took it).
    // Which cancel came is known where it is made: `stopped` is set only by
    // one before the quit. (The callback holds only the flag and goes with
    // the token: removing it could wait for a cancel running elsewhere.)
    // A write that began gets its name only back here, where the task is
    // decided (its run completes in this same step of the GUI thread): a task
    // cancelled, removed or cleared while its file was written gets none, so
    // its row and the disk agree (and a preserved file keeps what it held).
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    cancel.onCancel([stopped] {
        if (!TaskPools::quitBegun()) *stopped = true;
    });
    using Staged = std::variant<StagedFile, FileError>;
    return TaskPools::runNeverDropped(TaskPools::userInitiated(),
                                      [target, svg, fresh, stopped]() -> std::optional<Staged> {
                                          if (*stopped) return std::nullopt;
                                          return stageSVG(target, svg, fresh);
                                      })
        .then(guiThreadContext(),
              [self, task, way, heldFolder, afterFailure, wanted, target, fresh,
               next](const std::optional<Staged>& made) -> QFuture<SaveOutcome> {
                  std::optional<Written> outcome;
                  if (made) {
                      if (const auto* staged = std::get_if<StagedFile>(&*made)) {
                          if (wanted()) {
                              outcome = commitSVG(*staged, target, fresh, next);
                              if (std::holds_alternative<QString>(*outcome)) {
                                  if (self && self->m_stoppedAtQuit.contains(task->id()))
                                      self->m_savedAtQuit.insert(task->id());
                                  // The name's flush stays off the GUI thread,
                                  // and quitting still makes it.
                                  TaskPools::startNeverDropped(
                                      TaskPools::userInitiated(),
                                      [folder = staged->folder()] { syncFolder(folder); });
                              }
                          } else {
                              staged->discard();
                          }
                      } else {
                          outcome = std::get<FileError>(*made);
                      }
                  }
                  if (heldFolder && self && self->m_bookmarks) self->m_bookmarks->stopAccessing(*heldFolder);
                  if (!outcome) return QtFuture::makeReadyFuture(SaveOutcome::droppedOutcome());
                  const Written& written = *outcome;
                  if (const auto* path = std::get_if<QString>(&written)) {
                      const QString shown = Log::privateText(*path);
                      switch (way) {
                          case Way::direct:
                              qCInfo(Log::queue()).noquote() << u"Auto-saved SVG to: %1"_s.arg(shown);
                              break;
                          case Way::alongside:
                              qCInfo(Log::queue()).noquote() << u"Auto-saved SVG successfully"_s;
                              break;
                          case Way::custom:
                              qCInfo(Log::queue()).noquote()
                                  << u"Auto-saved SVG to custom folder: %1"_s.arg(shown);
                              break;
                      }
                      return QtFuture::makeReadyFuture(SaveOutcome{QUrl::fromLocalFile(*path), std::nullopt});
                  }
                  const FileError& failure = std::get<FileError>(written);
                  if (way == Way::direct) {
                      qCCritical(Log::queue()).noquote()
                          << u"Direct write failed: %1"_s.arg(failure.errorDescription());
                  } else if (way == Way::alongside) {
                      qCCritical(Log::queue()).noquote()
                          << u"Save failed: %1"_s.arg(failure.errorDescription());
                      qCCritical(Log::queue()).noquote()
                          << u"Error details - Domain: %1, Code: %2"_s.arg(failure.domain())
                                 .arg(failure.code());
                  }
                  if (!wanted()) return QtFuture::makeReadyFuture(SaveOutcome::droppedOutcome());
                  return afterFailure(failure);
              })
        .unwrap();
}

QFuture<AsyncImageProcessingQueue::SaveOutcome> AsyncImageProcessingQueue::saveAfterFolderFailure(
    const QString& folder, const QString& reason, const QByteArray& svg, const QString& name,
    const QString& near, const ProcessingTaskPtr& task, const std::function<bool()>& wanted) {
    // Answers hold for one batch.
    if (m_folderAnswersBatch != m_batchStartDate) {
        m_folderAnswers.clear();
        m_folderAnswersBatch = m_batchStartDate;
    }
    // The row says why its file is missing.
    const QString notSaved = reason + u". "_s + kNotSavedText;
    auto outcome = std::make_shared<QPromise<SaveOutcome>>();
    outcome->start();
    const auto settle = [outcome, task](const SaveOutcome& saved) {
        task->setAwaitsSaveLocation(false);
        outcome->addResult(saved);
        outcome->finish();
    };
    if (task->isInProgress()) task->setAwaitsSaveLocation(true);
    std::shared_ptr<FolderAnswer>& answer = m_folderAnswers[folder];
    if (!answer) {
        // The first file of the folder asks, naming the folder and the reason;
        // the folder it is put in takes the batch's later files.
        answer = std::make_shared<FolderAnswer>();
        const QString message =
            u"Plumet cannot save into \u201C%1\u201D (%2). Choose where to save this file; the other files "
            u"of this batch meant for that folder go to the same place. Cancel keeps them unsaved."_s.arg(
                QDir::toNativeSeparators(folder), reason);
        // The question is the batch's, its own file this task's: a task gone
        // before it opens leaves it to the next file; one gone before the
        // answer gets no file, but the answer still holds for the others.
        auto chosenFolder = std::make_shared<std::optional<QString>>();
        auto gone = std::make_shared<bool>(false);
        const auto stillWanted = [wanted, chosenFolder, gone](const std::optional<QString>& chosen) {
            if (chosen) *chosenFolder = QFileInfo(*chosen).absolutePath();
            *gone = !wanted();
            return !*gone;
        };
        SavePanelHelper::save(svg, name, near, message, stillWanted)
            .then(guiThreadContext(), [self = QPointer(this), folder, answer, settle, chosenFolder, gone,
                                       notSaved](const std::optional<QString>& path) {
                if (*gone && !*chosenFolder) {
                    // Never asked: the next waiting file asks instead.
                    if (self && self->m_folderAnswers.value(folder) == answer)
                        self->m_folderAnswers.remove(folder);
                    answer->abandoned = true;
                } else {
                    answer->answered = true;
                    answer->folder = *chosenFolder;
                }
                for (const auto& waiting : std::exchange(answer->waiting, {})) waiting();
                if (*gone) return settle(SaveOutcome::droppedOutcome());
                settle(path ? SaveOutcome{QUrl::fromLocalFile(*path), std::nullopt}
                            : SaveOutcome{std::nullopt, notSaved});
            });
        return outcome->future();
    }
    // Held by the answer it waits for: it must not hold that answer in turn.
    const auto apply = [self = QPointer(this), weak = std::weak_ptr<FolderAnswer>(answer), settle, svg, name,
                        folder, reason, near, task, wanted, notSaved] {
        if (!wanted()) return settle(SaveOutcome::droppedOutcome());
        const std::shared_ptr<FolderAnswer> given = weak.lock();
        if (given && given->abandoned && self) {
            // The file that was to ask went first: this one asks.
            self->saveAfterFolderFailure(folder, reason, svg, name, near, task, wanted)
                .then(guiThreadContext(), settle);
            return;
        }
        if (!given || !given->folder) return settle({std::nullopt, notSaved});
        const QString chosen = *given->folder;
        const Written written = writeSVG(OutputFileName::firstFree(chosen, name), svg, true,
                                         [chosen, name] { return OutputFileName::firstFree(chosen, name); });
        if (const auto* path = std::get_if<QString>(&written)) {
            qCInfo(Log::queue()).noquote() << u"Auto-saved SVG to: %1"_s.arg(Log::privateText(*path));
            return settle({QUrl::fromLocalFile(*path), std::nullopt});
        }
        const QString why = std::get<FileError>(written).errorDescription();
        qCCritical(Log::queue()).noquote() << u"Save failed: %1"_s.arg(why);
        settle({std::nullopt, why + u". "_s + kNotSavedText});
    };
    if (answer->answered)
        apply();
    else
        answer->waiting.append(apply);
    return outcome->future();
}
