/*
 * Lets the General tab reach the folder bookmarks through the CustomFolderService interface alone,
 * without depending on the manager's type.
 */
#pragma once

#include "settingswindow/CustomFolderService.h"

class SecurityScopedBookmarkManager;

// The General tab's folder service over the folder bookmarks.
class BookmarkFolderService final : public CustomFolderService {
public:
    explicit BookmarkFolderService(SecurityScopedBookmarkManager& bookmarks) : m_bookmarks(bookmarks) {}
    std::optional<QString> resolveCustomFolder() override;
    void selectCustomFolder(std::function<void(bool)> completion) override;

private:
    // Not owned; the manager must outlive this object.
    SecurityScopedBookmarkManager& m_bookmarks;
};
