#pragma once

#include <QString>
#include <functional>
#include <optional>

// What the General tab needs of the folder bookmarks: the stored custom save
// folder, and the folder panel that lets the user choose and store another.
class CustomFolderService {
public:
    virtual ~CustomFolderService() = default;
    // The stored folder's path, or none when nothing usable is stored.
    virtual std::optional<QString> resolveCustomFolder() = 0;
    // Shows the folder panel without blocking; `completion` gets true once a
    // folder was chosen and stored, false when the user cancelled.
    virtual void selectCustomFolder(std::function<void(bool)> completion) = 0;
};
