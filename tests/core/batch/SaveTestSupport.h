#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "batch/Alert.h"
#include "batch/SavePanelHelper.h"
#include "batch/SavePanelPresenter.h"

// A save dialog the test answers, installed for as long as it lives.
class ScriptedSavePanel final : public SavePanelPresenter, public Alert {
public:
    ScriptedSavePanel() { SavePanelHelper::setPresenters(this, this); }
    ~ScriptedSavePanel() override { SavePanelHelper::setPresenters(nullptr, nullptr); }

    void present(const SavePanelRequest& request, Completion done) override {
        requests.append(request);
        pending = std::move(done);
        if (autoAnswer) answer(*autoAnswer);
    }
    void show(const Content& content, std::function<void()> closed) override {
        alerts.append(content);
        closed();
    }
    // Answers the open dialog: a path, or none for cancel.
    void answer(std::optional<QString> path) {
        Completion done = std::move(pending);
        pending = nullptr;
        if (done) done(std::move(path));
    }
    bool isOpen() const { return bool(pending); }

    // When set, every dialog is answered at once with it.
    std::optional<std::optional<QString>> autoAnswer;
    QList<SavePanelRequest> requests;
    QList<Content> alerts;
    Completion pending;
};
