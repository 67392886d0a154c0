#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <variant>

#include "KilnChangelog/ChangelogFeed.h"
#include "shell/FeedFetcher.h"

// Downloads and decodes a changelog document. The HTTP status is not looked
// at: an error page's body fails in the decoder. No retry, no cache.
//
// Threading: GUI thread; `done` runs there, once, unless `context` is gone.
namespace ChangelogLoader {

using Result = std::variant<ChangelogFeed, QString>;

// Limits of a changelog fetch: 60 s without data fails it.
FeedFetcher::Limits defaultLimits();

void load(const QUrl& url, QObject* context, std::function<void(const Result&)> done,
          const FeedFetcher::Limits& limits = defaultLimits());

}  // namespace ChangelogLoader
