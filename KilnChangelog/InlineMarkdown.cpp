#include "KilnChangelog/InlineMarkdown.h"

#include <QUrl>

#include "shell/AllowedUrl.h"

using namespace Qt::StringLiterals;

namespace {

bool isAsciiSymbolOrPunct(QChar c) {
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// Text as rich text: the HTML specials as entities, line breaks as <br/>.
QString escaped(QStringView text) {
    return text.toString().toHtmlEscaped().replace(u'\n', u"<br/>"_s);
}

// Limits on what a feed can make the renderer do: the parsing rescans for
// closers, so its work grows with the square of an item's length and with
// its nesting (each level one call deeper on the stack).
constexpr qsizetype kMaxFormattedLength = 2000;
constexpr int kMaxNesting = 8;

class Renderer {
public:
    QString render(QStringView s) {
        QString out;
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n) {
            const QChar c = s[i];
            if (c == u'\\' && i + 1 < n && isAsciiSymbolOrPunct(s[i + 1])) {
                out += escaped(s.mid(i + 1, 1));
                i += 2;
                continue;
            }
            if (c == u'`') {
                if (qsizetype used = codeSpan(s, i, out)) {
                    i += used;
                    continue;
                }
                // An unmatched run of backticks is literal.
                qsizetype run = 1;
                while (i + run < n && s[i + run] == u'`') ++run;
                out += s.mid(i, run).toString();
                i += run;
                continue;
            }
            if (c == u'!' && i + 1 < n && s[i + 1] == u'[') {
                // Images are not shown: their description stands in.
                if (qsizetype used = link(s, i + 1, out, false)) {
                    i += used + 1;
                    continue;
                }
            }
            if (c == u'[') {
                if (qsizetype used = link(s, i, out, true)) {
                    i += used;
                    continue;
                }
            }
            if (c == u'~' || c == u'*' || c == u'_') {
                if (qsizetype used = delimited(s, i, out)) {
                    i += used;
                    continue;
                }
            }
            out += escaped(s.mid(i, 1));
            ++i;
        }
        return out;
    }

private:
    // The text inside a link or a delimiter pair; literal below the deepest level.
    QString renderInner(QStringView inner) {
        if (m_depth >= kMaxNesting) return escaped(inner);
        ++m_depth;
        QString html = render(inner);
        --m_depth;
        return html;
    }

    // `code`: the content between two equal runs of backticks, literally.
    static qsizetype codeSpan(QStringView s, qsizetype at, QString& out) {
        qsizetype run = 0;
        while (at + run < s.size() && s[at + run] == u'`') ++run;
        const QStringView fence = s.mid(at, run);
        qsizetype search = at + run;
        while (true) {
            const qsizetype close = s.indexOf(fence, search);
            if (close < 0) return 0;
            qsizetype end = close + run;
            if (end < s.size() && s[end] == u'`') {
                // A longer run is no closing fence.
                while (end < s.size() && s[end] == u'`') ++end;
                search = end;
                continue;
            }
            QStringView content = s.mid(at + run, close - at - run);
            if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                !content.trimmed().isEmpty()) {
                content = content.mid(1, content.size() - 2);
            }
            out += u"<code>"_s + escaped(content) + u"</code>"_s;
            return end - at;
        }
    }

    // [text](destination)
    qsizetype link(QStringView s, qsizetype at, QString& out, bool linked) {
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype j = at; j < s.size(); ++j) {
            if (s[j] == u'\\') {
                ++j;
                continue;
            }
            if (s[j] == u'[') ++depth;
            if (s[j] == u']' && --depth == 0) {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= s.size() || s[close + 1] != u'(') return 0;
        const qsizetype end = s.indexOf(u')', close + 2);
        if (end < 0) return 0;
        QString destination = s.mid(close + 2, end - close - 2).trimmed().toString();
        if (destination.startsWith(u'<') && destination.endsWith(u'>')) {
            destination = destination.mid(1, destination.size() - 2);
        }
        if (destination.contains(u' ')) return 0;
        const QString text = renderInner(s.mid(at + 1, close - at - 1));
        const QUrl url(destination, QUrl::StrictMode);
        if (linked && AllowedUrl::isAllowed(url)) {
            out += u"<a href=\""_s + escaped(url.toString(QUrl::FullyEncoded)) + u"\">"_s + text + u"</a>"_s;
        } else {
            out += text;
        }
        return end + 1 - at;
    }

    // **strong**, __strong__, *emphasis*, _emphasis_, ~~strikethrough~~.
    qsizetype delimited(QStringView s, qsizetype at, QString& out) {
        const QChar marker = s[at];
        qsizetype run = 0;
        while (at + run < s.size() && s[at + run] == marker) ++run;
        qsizetype width = 0;
        if (marker == u'~') {
            if (run != 2 && run != 1) return 0;
            width = run;
        } else {
            width = run >= 2 ? 2 : 1;
        }
        const qsizetype open = at + width;
        // A left-flanking delimiter is followed by a non-space.
        if (open >= s.size() || s[open].isSpace()) return 0;
        // Intraword underscores stay literal.
        if (marker == u'_' && at > 0 && s[at - 1].isLetterOrNumber()) return 0;
        const QString fence(width, marker);
        qsizetype search = open;
        while (true) {
            const qsizetype close = s.indexOf(fence, search);
            if (close < 0) return 0;
            if (close == open || s[close - 1].isSpace() || s[close - 1] == u'\\') {
                search = close + 1;
                continue;
            }
            const qsizetype after = close + width;
            if (marker == u'_' && after < s.size() && s[after].isLetterOrNumber()) {
                search = close + 1;
                continue;
            }
            // "*" must not close on the first half of a "**".
            if (width == 1 && marker != u'~' && after < s.size() && s[after] == marker) {
                search = after + 1;
                continue;
            }
            const QString inner = renderInner(s.mid(open, close - open));
            if (marker == u'~') {
                out += u"<s>"_s + inner + u"</s>"_s;
            } else if (width == 2) {
                out += u"<b>"_s + inner + u"</b>"_s;
            } else {
                out += u"<i>"_s + inner + u"</i>"_s;
            }
            return after - at;
        }
    }

    int m_depth = 0;
};

}  // namespace

namespace InlineMarkdown {

QString toHtml(const QString& markdown) {
    // No real change note is this long; one that is shows as written.
    const QString body =
        markdown.size() > kMaxFormattedLength ? escaped(markdown) : Renderer().render(markdown);
    return u"<span style=\"white-space: pre-wrap;\">"_s + body + u"</span>"_s;
}

}  // namespace InlineMarkdown
