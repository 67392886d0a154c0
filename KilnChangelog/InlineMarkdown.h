#pragma once

#include <QString>

// Inline Markdown of changelog items as Qt rich text: *emphasis*, **strong**,
// `code`, ~~strikethrough~~ and [links](https://...), with backslash escapes.
// Block syntax ("# h", "- item") and images are not interpreted, line breaks
// and runs of spaces are kept. All text is escaped, so HTML in an item shows
// as written; links keep only allowed (https) targets, others show as text.
// Formatting nests at most 8 levels deep (deeper text is literal), and an
// item longer than 2000 characters is shown as plain text.
//
// Threading: pure; any thread.
namespace InlineMarkdown {

QString toHtml(const QString& markdown);

}  // namespace InlineMarkdown
