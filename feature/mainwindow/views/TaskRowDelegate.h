#pragma once

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QUuid>
#include <functional>

#include "mainwindow/TaskRowContent.h"

class ProcessingTask;
class RowFades;

// Paints the results list's rows from TaskRowContent: thumbnail, title with
// the suitability chip, the status line of the task's state and, while the
// row is hovered or selected, the button strip. No widget per row.
// With RowFades, the strip takes its opacity from them and a row whose task
// changed state cross-fades: what changed fades out and in, what stayed is
// drawn once.
//
// `layout` is the one place that places a row's parts; painting, clicks and
// tooltips all use it.
//
// Threading: GUI thread.
class TaskRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    // One drawn part of a row.
    struct Piece {
        enum class Kind { text, dot, presetChip, suitabilityChip, progressBar, arrow };
        enum class Tone { primary, secondary, tertiary, tint, warning, error };
        Kind kind = Kind::text;
        QRectF rect;
        QString text;
        Tone tone = Tone::secondary;
        QString tooltip;
        bool caption = true;
        Qt::TextElideMode elide = Qt::ElideRight;
    };

    struct Layout {
        QRectF thumbnail;
        QRectF text;
        QList<Piece> pieces;
        QList<std::pair<TaskRowContent::Button, QRectF>> buttons;
    };

    static constexpr int minimumRowHeight = 60;
    static constexpr int rowHeightWithHint = 72;
    static constexpr double thumbnailSide = 44;
    static constexpr double buttonSide = 20;
    static constexpr double horizontalInset = 12;

    explicit TaskRowDelegate(QObject* parent = nullptr);

    // A row's height in `font`: the fixed one, or more when the title, status
    // and hint lines need it (large system fonts).
    static int rowHeight(const QFont& font, bool hasHint);

    // The stored settings rows read (default: the shared store).
    void setSettingsSource(std::function<TaskRowContent::Settings()> source) {
        m_settings = std::move(source);
    }
    TaskRowContent::Settings settings() const;
    // "Now" for elapsed times (default: the system clock).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const;
    // The rows' fades (default: none; the strip shows while the row is
    // hovered or selected). Painting a row records what it shows there.
    void setRowFades(RowFades* fades) { m_fades = fades; }

    static Layout layout(const QRectF& rect, const TaskRowContent& content, const QFont& font,
                         const QDateTime& now);
    static QFont captionFont(const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void buttonClicked(const QModelIndex& index, TaskRowContent::Button button);

private:
    std::function<TaskRowContent::Settings()> m_settings;
    std::function<QDateTime()> m_clock;
    RowFades* m_fades = nullptr;
};
