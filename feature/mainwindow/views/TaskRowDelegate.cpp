/*
 * Draws one row of the results list and answers clicks and tooltips on it, working the geometry
 * out afresh on each call. The task read from the model becomes a TaskRowContent, `layout` turns
 * that into a thumbnail, pieces and buttons, and painting draws them while mouse and tooltip
 * handling look the pointer up in them. No rectangles are kept between calls, so all three have to
 * build the content from the same selection flag and settings. `sizeHint` only picks a height, and
 * the sum in `rowHeight` has to follow the lines that `layout` stacks. With fades set, painting
 * also lays out the earlier content and blends the two.
 */
#include "mainwindow/views/TaskRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "batch/ProcessingTask.h"
#include "mainwindow/ResultsListModel.h"
#include "mainwindow/RowFades.h"
#include "mainwindow/SuitabilityChip.h"
#include "mainwindow/views/MainSymbols.h"
#include "settings/PresetManager.h"
#include "shell/PL.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/views/Checkerboard.h"

using namespace Qt::StringLiterals;

namespace {

using Piece = TaskRowDelegate::Piece;

// Laid out as a piece of its own between two status texts, so it can have a fainter tone and its
// own spacing.
const QString middleDot = u"\u00B7"_s;

// Replaces the colour's alpha, it does not scale it. The colour is a copy, so the palette it came
// from is untouched.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// There is no default case, which lets a compiler warn when a new tone is left out here. The
// invalid colour after the switch is reached only by a value outside the enum.
QColor toneColor(Piece::Tone tone, const QPalette& palette) {
    switch (tone) {
        case Piece::Tone::primary:
            return palette.color(QPalette::WindowText);
        case Piece::Tone::secondary:
            return palette.color(QPalette::PlaceholderText);
        case Piece::Tone::tertiary:
            return withAlpha(palette.color(QPalette::WindowText), 0.3);
        case Piece::Tone::tint:
            return palette.color(QPalette::Highlight);
        case Piece::Tone::warning:
            return PL::warningColor(palette);
        case Piece::Tone::error:
            return PL::errorColor(palette);
    }
    return {};
}

// Chips are both measured and drawn in this font. Using another one on either side would make
// labels overrun their chip or sit off centre.
QFont mediumCaption(const QFont& font) {
    QFont caption = TaskRowDelegate::captionFont(font);
    caption.setWeight(QFont::Medium);
    return caption;
}

// Both side insets, the label and, with an icon, a slot of 9 plus the gap after it. `paintPiece`
// moves the label right by the same 9 plus spacing, so the two places have to change together.
double chipWidth(const QFont& font, const QString& text, bool withIcon) {
    const QFontMetricsF metrics(mediumCaption(font));
    return 2 * SuitabilityChip::horizontalInset + metrics.horizontalAdvance(text) +
           (withIcon ? 9 + SuitabilityChip::spacing : 0);
}

MainSymbols::Symbol placeholderSymbol(const TaskRowContent& content) {
    return content.failed ? MainSymbols::Symbol::warningTriangle : MainSymbols::Symbol::photo;
}

// `remove` leaves the switch and shares the cross after it with any value outside the enum.
MainSymbols::Symbol buttonSymbol(TaskRowContent::Button button) {
    switch (button) {
        case TaskRowContent::Button::revectorize:
            return MainSymbols::Symbol::arrowClockwise;
        case TaskRowContent::Button::preview:
            return MainSymbols::Symbol::eye;
        case TaskRowContent::Button::reveal:
            return MainSymbols::Symbol::folder;
        case TaskRowContent::Button::saveAs:
            return MainSymbols::Symbol::arrowDownTray;
        case TaskRowContent::Button::remove:
            break;
    }
    return MainSymbols::Symbol::xmark;
}

// The same part in the same place.
bool hasPiece(const QList<Piece>& pieces, const Piece& piece) {
    // The tooltip is not compared because it is not painted. The rectangle is, so a text that
    // grows also makes the unchanged pieces after it count as new, since they have moved, and they
    // fade too.
    return std::any_of(pieces.cbegin(), pieces.cend(), [&piece](const Piece& other) {
        return other.kind == piece.kind && other.rect == piece.rect && other.text == piece.text &&
               other.tone == piece.tone && other.caption == piece.caption;
    });
}

// Draws one part of a row at the painter's present opacity.
void paintPiece(QPainter& painter, const Piece& piece, const QStyleOptionViewItem& option,
                const std::optional<Suitability>& grade, bool selected, const QDateTime& now) {
    const QPalette& palette = option.palette;
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor color = toneColor(piece.tone, palette);
    switch (piece.kind) {
        case Piece::Kind::text: {
            const QFont font = piece.caption ? TaskRowDelegate::captionFont(option.font) : option.font;
            painter.setFont(font);
            painter.setPen(color);
            // The half unit of slack, on top of the 1 that `layout` adds to a text's measured
            // width, keeps rounding from eliding a text that fits.
            const QString text =
                QFontMetricsF(font).elidedText(piece.text, piece.elide, piece.rect.width() + 0.5);
            painter.drawText(piece.rect, Qt::AlignLeft | Qt::AlignVCenter, text);
            break;
        }
        case Piece::Kind::dot:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(piece.rect);
            break;
        case Piece::Kind::arrow:
            MainSymbols::paint(painter, MainSymbols::Symbol::arrowRight, piece.rect, color);
            break;
        case Piece::Kind::progressBar: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(primary, 0.1));
            painter.drawRoundedRect(piece.rect, 2, 2);
            // Indeterminate: a segment sweeping across the track.
            const double phase = double(now.time().msecsSinceStartOfDay() % 1500) / 1500.0;
            // For the 110 wide bar the segment is 38.5 wide. At phase 0 it starts 38.5 left of the
            // track, just out of sight; at 0.5 it starts 35.75 inside, which is the middle; near 1
            // it leaves at the right edge. The jump back to 0, every 1.5 seconds, therefore does
            // not show.
            const double width = piece.rect.width() * 0.35;
            const double left = piece.rect.left() - width + phase * (piece.rect.width() + width);
            // The clip cuts off the part of the segment that lies outside the track. It has to be
            // undone here, or the pieces painted after the bar would be clipped away.
            painter.save();
            painter.setClipRect(piece.rect);
            painter.setBrush(palette.color(QPalette::Highlight));
            painter.drawRoundedRect(QRectF(left, piece.rect.top(), width, piece.rect.height()), 2, 2);
            painter.restore();
            break;
        }
        case Piece::Kind::presetChip: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(primary, 0.06));
            painter.drawRoundedRect(piece.rect, piece.rect.height() / 2, piece.rect.height() / 2);
            painter.setFont(mediumCaption(option.font));
            painter.setPen(toneColor(Piece::Tone::secondary, palette));
            painter.drawText(piece.rect, Qt::AlignCenter, piece.text);
            break;
        }
        case Piece::Kind::suitabilityChip: {
            // The piece holds only the label, so the caller has to pass the grade from the same
            // content the piece was laid out from. Without a grade nothing is drawn.
            if (!grade) break;
            const SuitabilityChip chip{*grade, selected};
            painter.setPen(Qt::NoPen);
            painter.setBrush(chip.fillColor(palette));
            painter.drawRoundedRect(piece.rect, piece.rect.height() / 2, piece.rect.height() / 2);
            // The part of the chip between its side insets. An icon then moves its left edge on,
            // so the label starts after the icon, or at the inset when there is none.
            QRectF inside = piece.rect.adjusted(SuitabilityChip::horizontalInset, 0,
                                                -SuitabilityChip::horizontalInset, 0);
            if (chip.icon() == SuitabilityChip::Icon::dot) {
                painter.setBrush(chip.iconColor(palette));
                painter.drawEllipse(QRectF(inside.left(), inside.center().y() - 3.5, 7, 7));
                inside.setLeft(inside.left() + 9 + SuitabilityChip::spacing);
            } else if (chip.icon() == SuitabilityChip::Icon::warningTriangle) {
                MainSymbols::paint(painter, MainSymbols::Symbol::warningTriangle,
                                   QRectF(inside.left(), inside.center().y() - 5, 10, 10),
                                   chip.iconColor(palette));
                inside.setLeft(inside.left() + 9 + SuitabilityChip::spacing);
            }
            painter.setFont(mediumCaption(option.font));
            painter.setPen(chip.labelColor(palette));
            painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, piece.text);
            break;
        }
    }
}

// Lays pieces out left to right on one line; the last text piece with
// `stretch` takes what is left up to `right`.
class LineBuilder {
public:
    // `m_x` is where the last piece ended. It only grows, so the order of the calls is the order
    // on the line.
    LineBuilder(double left, double right, double top, double height, const QFont& font)
        : m_x(left), m_right(right), m_top(top), m_height(height), m_metrics(font) {}

    // Cuts the piece to the room left before `m_right`, down to 0; painting then elides the text
    // to that width. With 10 left and a spacing of 6, a text 50 wide gets 4. The returned
    // reference is good only until the next piece is added, because the list may move its items
    // when it grows.
    Piece& text(const QString& text, Piece::Tone tone, double spacing, bool caption = true) {
        const double width = m_metrics.horizontalAdvance(text) + 1;
        return add(Piece::Kind::text, std::min(width, std::max(0.0, m_right - m_x - spacing)), spacing, tone,
                   text, caption);
    }
    // Keeps the full width asked for even when the line is short of room; only texts shrink. `add`
    // first gives the piece the whole line height, then the rectangle is replaced by one centred
    // on the line: a dot of 7 in a line of 15 starts 4 below its top.
    Piece& fixed(Piece::Kind kind, double width, double height, double spacing,
                 Piece::Tone tone = Piece::Tone::secondary, const QString& text = {}) {
        Piece& piece = add(kind, width, spacing, tone, text, true);
        piece.rect = QRectF(piece.rect.left(), m_top + (m_height - height) / 2, width, height);
        return piece;
    }
    QList<Piece> pieces;

private:
    Piece& add(Piece::Kind kind, double width, double spacing, Piece::Tone tone, const QString& text,
               bool caption) {
        // The first piece ignores its spacing and starts flush with the left edge.
        if (!pieces.isEmpty()) m_x += spacing;
        Piece piece;
        piece.kind = kind;
        piece.rect = QRectF(m_x, m_top, width, m_height);
        piece.text = text;
        piece.tone = tone;
        piece.caption = caption;
        m_x += width;
        pieces.append(piece);
        return pieces.last();
    }
    double m_x;
    double m_right;
    double m_top;
    double m_height;
    QFontMetricsF m_metrics;
};

}  // namespace

TaskRowDelegate::TaskRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// An empty function tests false, so without a source each call reads the shared store. Nothing is
// cached here, and a changed setting shows at the next paint, click or tooltip.
TaskRowContent::Settings TaskRowDelegate::settings() const {
    if (m_settings) return m_settings();
    const SettingsStore& store = SettingsStore::shared();
    return {StoredSettings::autoSaveEnabled.read(store),
            store.stringValue(PresetManager::conversionPresetKey, u"Balanced"_s)};
}

QDateTime TaskRowDelegate::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QFont TaskRowDelegate::captionFont(const QFont& font) {
    QFont caption = font;
    // The point size is -1 for a font set in pixels, and scaling that would give an invalid size,
    // so such a font gets 9 points. A 13 point font gives 11.18.
    caption.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.86 : 9);
    return caption;
}

// Works inwards from both ends: the thumbnail from the left, the buttons from the right, the text
// in what remains. The result depends on the arguments alone, which is what lets a click find the
// button that was painted.
TaskRowDelegate::Layout TaskRowDelegate::layout(const QRectF& rect, const TaskRowContent& content,
                                                const QFont& font, const QDateTime& now) {
    Layout layout;
    // In a row 400 by 60 at the origin this spans 12 to 388 across and 6 to 54 down, so the
    // thumbnail covers 12 to 56 and 8 to 52.
    const QRectF inner = rect.adjusted(horizontalInset, 6, -horizontalInset, -6);
    layout.thumbnail =
        QRectF(inner.left(), inner.center().y() - thumbnailSide / 2, thumbnailSide, thumbnailSide);

    // The strip from the right edge, 2 apart; it keeps its place when hidden.
    double x = inner.right();
    // Walks backwards and prepends, so the result has the order of `content.buttons`; `helpEvent`
    // pairs the two lists by index. With an inner right edge of 388 and two buttons, the last
    // spans 368 to 388 and the first 346 to 366. That leaves `x` at 344 and the text ending at
    // 332.
    for (auto it = content.buttons.crbegin(); it != content.buttons.crend(); ++it) {
        x -= buttonSide;
        layout.buttons.prepend(
            {it->button, QRectF(x, inner.center().y() - buttonSide / 2, buttonSide, buttonSide)});
        x -= 2;
    }
    const double textLeft = layout.thumbnail.right() + 12;
    const double textRight = x - 12;

    const QFont caption = captionFont(font);
    const double titleHeight = QFontMetricsF(font).height();
    const double captionHeight = QFontMetricsF(caption).height();
    const bool hasStatus = content.statusLine != TaskRowContent::StatusLine::none;
    const bool hasHint = !content.heavyHint.isEmpty();
    // The height of the lines that are present, with their gaps, so that the block as a whole is
    // centred in the row. A title without other lines sits in the middle.
    const double total =
        titleHeight + (hasStatus ? 3 + captionHeight : 0) + (hasHint ? 2 + captionHeight : 0);
    double top = inner.center().y() - total / 2;
    layout.text = QRectF(textLeft, top, std::max(0.0, textRight - textLeft), total);

    // Title line: the title elided in the middle, then the chip.
    {
        // Includes the gap of 8 before the chip, which is taken off again for the chip's own
        // width. Reserving it first makes a long title give way and not the chip: with 264 of text
        // width and a chip of 70, the title gets at most 186.
        const double chip = content.chip ? chipWidth(font, Suitability::label(content.chip->grade),
                                                     content.chip->grade != Suitability::Grade::good) +
                                               8
                                         : 0;
        const double available = std::max(0.0, textRight - textLeft - chip);
        Piece title;
        title.kind = Piece::Kind::text;
        title.text = content.title;
        title.tone = Piece::Tone::primary;
        title.caption = false;
        title.elide = Qt::ElideMiddle;
        // No wider than the title needs, so the chip follows the text directly and does not stand
        // at the right edge.
        title.rect = QRectF(textLeft, top,
                            std::min(available, QFontMetricsF(font).horizontalAdvance(content.title) + 1),
                            titleHeight);
        layout.pieces.append(title);
        if (content.chip) {
            Piece badge;
            badge.kind = Piece::Kind::suitabilityChip;
            badge.text = Suitability::label(content.chip->grade);
            badge.tooltip = content.chip->reason;
            const double width = chip - 8;
            const double height =
                QFontMetricsF(mediumCaption(font)).height() + 2 * SuitabilityChip::verticalInset;
            badge.rect = QRectF(title.rect.right() + 8, top + (titleHeight - height) / 2, width, height);
            layout.pieces.append(badge);
        }
        top += titleHeight + 3;
    }

    if (hasStatus) {
        LineBuilder line(textLeft, textRight, top, captionHeight, caption);
        switch (content.statusLine) {
            case TaskRowContent::StatusLine::queued:
                line.fixed(Piece::Kind::dot, 7, 7, 0, Piece::Tone::secondary);
                line.text(content.stateText, Piece::Tone::secondary, 6);
                if (!content.queuedReason.isEmpty()) {
                    line.text(middleDot, Piece::Tone::tertiary, 6);
                    line.text(content.queuedReason, Piece::Tone::secondary, 6);
                }
                break;
            case TaskRowContent::StatusLine::running:
                line.fixed(Piece::Kind::progressBar, 110, 4, 0);
                line.fixed(Piece::Kind::dot, 7, 7, 8, Piece::Tone::warning);
                line.text(content.stateText, Piece::Tone::secondary, 8);
                // Without a start time the line ends after the state text.
                if (content.startTime) {
                    // Refreshed on a half-second schedule anchored at the start.
                    const qint64 ms = content.startTime->msecsTo(now);
                    // Rounds the elapsed time down to a multiple of 500 ms, so repaints in between
                    // show the same text. 1730 ms becomes 1500. Adding 500 before the second
                    // remainder covers a clock that is behind the start, where C++ gives a
                    // negative remainder: -200 ms becomes -500.
                    const QDateTime shown = content.startTime->addMSecs(ms - ((ms % 500) + 500) % 500);
                    line.text(TaskRowContent::elapsedText(*content.startTime, shown), Piece::Tone::secondary,
                              8);
                }
                break;
            case TaskRowContent::StatusLine::failed:
                line.fixed(Piece::Kind::dot, 7, 7, 0, Piece::Tone::error);
                line.text(content.failureText, Piece::Tone::secondary, 6);
                break;
            case TaskRowContent::StatusLine::completed: {
                line.text(content.originalSizeText, Piece::Tone::secondary, 0);
                line.fixed(Piece::Kind::arrow, 9, 9, 4);
                line.text(content.vectorSizeText, Piece::Tone::secondary, 4);
                line.text(middleDot, Piece::Tone::tertiary, 8);
                // The tooltip is set through the returned reference at once, before another call
                // can move the piece.
                line.text(content.sizeChangeLabel,
                          content.sizeChangeTinted ? Piece::Tone::tint : Piece::Tone::secondary, 8)
                    .tooltip = content.sizeChangeTooltip;
                if (!content.pathCountText.isEmpty()) {
                    line.text(middleDot, Piece::Tone::tertiary, 8);
                    line.text(content.pathCountText, Piece::Tone::secondary, 8);
                }
                // The dot and the text both carry the tooltip, so it shows over either of them.
                if (content.notSaved) {
                    line.text(middleDot, Piece::Tone::tertiary, 8);
                    line.fixed(Piece::Kind::dot, 7, 7, 8, Piece::Tone::error).tooltip =
                        content.notSavedTooltip;
                    line.text(u"Not saved"_s, Piece::Tone::secondary, 4).tooltip = content.notSavedTooltip;
                }
                // The chip is taller than its label by 5 and may reach beyond the caption line;
                // `fixed` centres it, so it does so evenly above and below.
                const double height = QFontMetricsF(mediumCaption(font)).height() + 5;
                line.fixed(Piece::Kind::presetChip, chipWidth(font, content.chipText, false), height, 8,
                           Piece::Tone::secondary, content.chipText);
                break;
            }
            case TaskRowContent::StatusLine::none:
                break;
        }
        layout.pieces.append(line.pieces);
        top += captionHeight + 2;
    }
    if (hasHint) {
        // Keeps the defaults of Piece: secondary caption text, elided at the right. It gets the
        // full text width, and painting shortens it if needed.
        Piece hint;
        hint.text = content.heavyHint;
        hint.rect = QRectF(textLeft, top, std::max(0.0, textRight - textLeft), captionHeight);
        layout.pieces.append(hint);
    }
    return layout;
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto task = index.data(ResultsListModel::TaskRole).value<ProcessingTaskPtr>();
    // A missing task counts as having no hint, so the row still gets a usable height.
    const bool hint = task && !TaskRowContent::heavyResultHint(*task).isEmpty();
    // 400 stands in when the view passes no width yet.
    return {option.rect.width() > 0 ? option.rect.width() : 400, rowHeight(option.font, hint)};
}

int TaskRowDelegate::rowHeight(const QFont& font, bool hasHint) {
    const double title = QFontMetricsF(font).height();
    const double caption = QFontMetricsF(captionFont(font)).height();
    // Title and status line (and the hint), inside the row's insets.
    const double text = title + 3 + caption + (hasHint ? 2 + caption : 0) + 2 * 6 + 4;
    // With a title of 16 and a caption of 14 the sum is 49, so the minimum of 60 applies; with a
    // hint it is 65 and 72 applies. A title of 30 and a caption of 26 need 75 and get it. Rounding
    // up keeps a fraction from cutting into the last line.
    return std::max(hasHint ? rowHeightWithHint : minimumRowHeight, int(std::ceil(text)));
}

void TaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto task = index.data(ResultsListModel::TaskRole).value<ProcessingTaskPtr>();
    if (!task) return;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QPalette& palette = option.palette;
    // Read once, so the old layout, the new one and the progress bar all show the same instant.
    const QDateTime moment = now();
    const TaskRowContent content = TaskRowContent::make(*task, selected, settings());
    const Layout parts = layout(option.rect, content, option.font, moment);
    const QColor primary = palette.color(QPalette::WindowText);

    // After a change of state the row cross-fades from what it showed before.
    const TaskRowContent* before = m_fades ? m_fades->fadingFrom(task->id()) : nullptr;
    // 1 when nothing fades, which leaves the present content fully opaque.
    const double in = before ? m_fades->changeProgress(task->id()) : 1.0;
    std::optional<Layout> old;
    // Uses the same rectangle, font and time as the new layout, so that parts which did not change
    // come out equal in `hasPiece`.
    if (before) old = layout(option.rect, *before, option.font, moment);
    // Comes after the two questions above, so they are answered before this paint's content is
    // recorded.
    if (m_fades) m_fades->remember(task->id(), content);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Inset rounded background for selection and hover.
    const QRectF back = QRectF(option.rect).adjusted(4, 1, -4, -1);
    // Selection wins over hover when both apply.
    if (selected || hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? withAlpha(palette.color(QPalette::Highlight), 0.16)
                                   : withAlpha(primary, 0.04));
        painter->drawRoundedRect(back, PL::Radius::control, PL::Radius::control);
    }

    // Thumbnail.
    QPainterPath clip;
    clip.addRoundedRect(parts.thumbnail, 6, 6);
    // The rounded clip is for the thumbnail alone. The matching restore has to come before the
    // border and the text, which would otherwise be cut, and it also resets the opacity the
    // placeholder fade may leave.
    painter->save();
    painter->setClipPath(clip);
    if (const auto& image = task->thumbnailImage(); image && !image->isNull()) {
        Checkerboard::paint(*painter, parts.thumbnail, 6, primary);
        // Keeps the proportions: an image of 200 by 100 becomes 44 by 22, centred, with the
        // checkerboard showing above and below it and through its transparent parts.
        const QSizeF fitted = QSizeF(image->size()).scaled(parts.thumbnail.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(parts.thumbnail.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, *image);
    } else {
        painter->fillRect(parts.thumbnail, withAlpha(primary, 0.04));
        const QRectF symbol(parts.thumbnail.center() - QPointF(10, 10), QSizeF(20, 20));
        const QColor color = palette.color(QPalette::PlaceholderText);
        // The placeholder depends only on `failed`, so it fades only when that flag differs. The
        // old symbol goes out first, and the opacity then stays at `in` for the new one drawn
        // below.
        if (before && before->failed != content.failed) {
            painter->setOpacity(1 - in);
            MainSymbols::paint(*painter, placeholderSymbol(*before), symbol, color);
            painter->setOpacity(in);
        }
        MainSymbols::paint(*painter, placeholderSymbol(content), symbol, color);
    }
    painter->restore();
    // Moving the outline in by half a unit puts the 1 wide pen on whole pixels instead of across
    // two.
    painter->setPen(QPen(withAlpha(primary, 0.07), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(parts.thumbnail.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);

    // What both contents show stays; the rest fades out and in.
    if (old)
        for (const Piece& piece : old->pieces) {
            // Shared pieces are left to the next loop, which draws them opaque. Drawn in both
            // loops they would dim during the fade: halfway, two layers at 0.5 cover only 0.75.
            if (hasPiece(parts.pieces, piece)) continue;
            painter->setOpacity(1 - in);
            // The old grade goes with the old pieces, or a fading chip would take the new grade's
            // colours.
            paintPiece(*painter, piece, option, before->chip, selected, moment);
        }
    for (const Piece& piece : parts.pieces) {
        painter->setOpacity(old && !hasPiece(old->pieces, piece) ? in : 1.0);
        paintPiece(*painter, piece, option, content.chip, selected, moment);
    }

    // The strip shows while hovered or selected, fading in and out.
    const double strip = m_fades ? m_fades->stripOpacity(task->id()) : (hovered || selected ? 1.0 : 0.0);
    // Only the drawing is skipped; `layout` has reserved the strip's room already, so the text
    // does not move when the strip appears.
    if (strip > 0) {
        // The option tells that the row is hovered but not where, so the pointer is asked for its
        // position at each paint.
        const QPoint cursor = option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
        const QColor secondary = palette.color(QPalette::PlaceholderText);
        if (old)
            for (const auto& button : old->buttons) {
                // Buttons are compared by kind and rectangle together, so one that moved fades out
                // at the old place and in at the new one.
                if (parts.buttons.contains(button)) continue;
                // The two fades multiply: a strip at 0.5 with a change a quarter done draws an
                // outgoing button at 0.375.
                painter->setOpacity(strip * (1 - in));
                MainSymbols::paint(*painter, buttonSymbol(button.first), button.second.adjusted(3, 3, -3, -3),
                                   secondary);
            }
        for (const auto& button : parts.buttons) {
            painter->setOpacity(strip * (old && !old->buttons.contains(button) ? in : 1.0));
            // Painted before the symbol, so that it lies behind it. It fills the whole square of
            // 20, the area that takes clicks, while the symbol is inset by 3 on each side.
            if (hovered && button.second.contains(cursor)) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(withAlpha(primary, 0.08));
                painter->drawRoundedRect(button.second, 4, 4);
            }
            MainSymbols::paint(*painter, buttonSymbol(button.first), button.second.adjusted(3, 3, -3, -3),
                               secondary);
        }
    }
    painter->restore();
}

// Returning true claims the event for a button, and false leaves it to the view. A left press or
// double click on a button is claimed without a signal, and the release sends it, so a plain click
// reports once.
bool TaskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto task = index.data(ResultsListModel::TaskRole).value<ProcessingTaskPtr>();
    if (!task) return false;
    // Selection and settings go in just as in `paint`, since the content decides which buttons
    // there are and so where each one lies.
    const TaskRowContent content =
        TaskRowContent::make(*task, option.state & QStyle::State_Selected, settings());
    const Layout parts = layout(option.rect, content, option.font, now());
    for (const auto& [button, rect] : parts.buttons) {
        if (!rect.contains(mouse->position())) continue;
        // The function returns right after the signal and reads nothing more, so a receiver may
        // change the model.
        if (event->type() == QEvent::MouseButtonRelease) emit buttonClicked(index, button);
        return true;
    }
    return false;
}

bool TaskRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto task = index.data(ResultsListModel::TaskRole).value<ProcessingTaskPtr>();
    // Without a task, or for a help event other than a tooltip, the base class decides.
    if (!task || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const TaskRowContent content =
        TaskRowContent::make(*task, option.state & QStyle::State_Selected, settings());
    const Layout parts = layout(option.rect, content, option.font, now());
    QString tip;
    // Index `i` names the same button in both lists because `layout` keeps their order.
    for (qsizetype i = 0; i < content.buttons.size(); ++i)
        if (parts.buttons.at(i).second.contains(event->pos())) tip = content.buttons.at(i).tooltip;
    // Runs after the buttons, so a piece with a tooltip wins where both contain the point.
    for (const Piece& piece : parts.pieces)
        if (!piece.tooltip.isEmpty() && piece.rect.contains(event->pos())) tip = piece.tooltip;
    // Hides a tip left over from another part of the row, and claims the event so that the base
    // class does not show one of its own.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}
