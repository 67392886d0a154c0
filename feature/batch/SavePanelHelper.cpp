/*
 * Runs save requests one at a time: queues them, shows a dialog for the first, writes the chosen
 * file and delivers the outcome through a future. Shared state holds the queue and a busy flag,
 * which is set when a dialog opens and cleared once that request has finished. Each dialog outcome
 * leads to finish, which settles the future and starts the next request. The presenters have to be
 * installed before a save for its dialog to appear.
 */
#include "batch/SavePanelHelper.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QQueue>
#include <memory>

#include "batch/Alert.h"
#include "batch/FileError.h"
#include "batch/SavePanelPresenter.h"
#include "shell/Log.h"

using namespace Qt::StringLiterals;

namespace {

using Promise = QPromise<std::optional<QString>>;

struct Request {
    QByteArray data;
    SavePanelHelper::StillWanted stillWanted;
    SavePanelRequest panel;
    // Shared because QPromise can only be moved, while the callbacks holding a Request are stored
    // in std::function, which needs copyable captures.
    std::shared_ptr<Promise> promise;
};

// GUI-thread state: the installed dialogs and the requests waiting for them.
struct State {
    SavePanelPresenter* panel = nullptr;
    Alert* alert = nullptr;
    QQueue<Request> waiting;
    bool busy = false;
};

State& state() {
    static State instance;
    return instance;
}

void runNext();

void finish(const Request& request, const std::optional<QString>& path) {
    request.promise->addResult(path);
    request.promise->finish();
    // Cleared only after the promise has finished: a continuation run by finish() may call save
    // again, and that request then just joins the queue until runNext below.
    state().busy = false;
    runNext();
}

void writeChosen(const Request& request, const QString& path) {
    if (const std::optional<FileError> error = writeFileAtomically(path, request.data)) {
        const QString description = error->errorDescription();
        qCCritical(Log::savePanelHelper()).noquote()
            << u"Failed to save file via save panel: %1"_s.arg(Log::privateText(description));
        Alert* alert = state().alert;
        if (!alert) {
            finish(request, std::nullopt);
            return;
        }
        // The request finishes in the alert's callback, so busy stays set and no further save
        // dialog opens before then.
        alert->show(
            {u"Save Failed"_s, u"Unable to save the file: "_s + description, u"OK"_s, Alert::Style::critical},
            [request] { finish(request, std::nullopt); });
        return;
    }
    qCInfo(Log::savePanelHelper()).noquote()
        << u"Successfully saved file via save panel to: %1"_s.arg(Log::privateText(path));
    finish(request, path);
}

void runNext() {
    State& s = state();
    if (s.busy || s.waiting.isEmpty()) return;
    const Request request = s.waiting.dequeue();
    // Requests settled before a dialog opens never set busy, so runNext calls itself to reach the
    // next one instead of going through finish.
    if (!s.panel) {
        qCCritical(Log::savePanelHelper()).noquote() << u"No save panel is available"_s;
        request.promise->addResult(std::nullopt);
        request.promise->finish();
        runNext();
        return;
    }
    // Its work was superseded while it waited: no dialog for it.
    if (request.stillWanted && !request.stillWanted(std::nullopt)) {
        request.promise->addResult(std::nullopt);
        request.promise->finish();
        runNext();
        return;
    }
    s.busy = true;
    s.panel->present(request.panel, [request](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            qCInfo(Log::savePanelHelper()).noquote() << u"User cancelled save panel"_s;
            finish(request, std::nullopt);
            return;
        }
        if (request.stillWanted && !request.stillWanted(path)) {
            finish(request, std::nullopt);
            return;
        }
        writeChosen(request, *path);
    });
}

}  // namespace

void SavePanelHelper::setPresenters(SavePanelPresenter* panel, Alert* alert) {
    state().panel = panel;
    state().alert = alert;
}

QFuture<std::optional<QString>> SavePanelHelper::save(const QByteArray& data, const QString& suggestedName,
                                                      const QString& near,
                                                      const std::optional<QString>& message,
                                                      StillWanted stillWanted) {
    Request request;
    request.data = data;
    request.stillWanted = std::move(stillWanted);
    request.panel.title = title;
    request.panel.prompt = prompt;
    request.panel.suggestedName = suggestedName;
    // path() drops the last component: /out/logo.svg opens the dialog in /out.
    request.panel.directory = QFileInfo(near).path();
    request.panel.message = message.value_or(defaultMessage);
    request.promise = std::make_shared<Promise>();
    request.promise->start();
    // Taken before the request moves into the queue, since runNext may settle it before save
    // returns, for example when no panel is installed.
    QFuture<std::optional<QString>> future = request.promise->future();
    state().waiting.enqueue(std::move(request));
    runNext();
    return future;
}
