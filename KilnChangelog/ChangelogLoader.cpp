/*
 * Joins FeedFetcher and ChangelogFeed::decode() into one asynchronous call whose callback gets
 * either a feed or an error text.
 */
#include "KilnChangelog/ChangelogLoader.h"

namespace ChangelogLoader {

FeedFetcher::Limits defaultLimits() {
    FeedFetcher::Limits limits;
    limits.inactivity = std::chrono::seconds(60);
    limits.deadline = std::chrono::seconds(120);
    return limits;
}

void load(const QUrl& url, QObject* context, std::function<void(const Result&)> done,
          const FeedFetcher::Limits& limits) {
    FeedFetcher::shared().get(
        url, limits, context, [done = std::move(done)](const FeedFetcher::Result& fetched) {
            // A failed fetch is passed on as text and skips the decoder, so callers handle it just
            // like a decoding error.
            if (!fetched.ok()) {
                done(Result(fetched.error));
                return;
            }
            std::variant<ChangelogFeed, QString> decoded = ChangelogFeed::decode(fetched.body);
            done(std::move(decoded));
        });
}

}  // namespace ChangelogLoader
