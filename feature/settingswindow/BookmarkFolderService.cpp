/*
 * Forwards both requests unchanged to the bookmark manager; the completion is moved along, so the
 * manager decides when it runs.
 */
#include "settingswindow/BookmarkFolderService.h"

#include "batch/SecurityScopedBookmarkManager.h"

std::optional<QString> BookmarkFolderService::resolveCustomFolder() {
    return m_bookmarks.resolveCustomFolder();
}

void BookmarkFolderService::selectCustomFolder(std::function<void(bool)> completion) {
    m_bookmarks.selectCustomFolder(std::move(completion));
}
