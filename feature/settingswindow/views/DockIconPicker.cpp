/*
 * Shows the icon choices as checkable tiles placed by hand in a centred grid. A click only tells
 * the model which id was chosen; the model's selectionChanged then runs refresh(), which redraws
 * the tiles from the model's state. Resizing runs layoutTiles(), which works out the columns and
 * keeps the minimum height in step. The tiles are made once, in the order of options(), and
 * refresh() pairs the two lists by index.
 */
#include "settingswindow/views/DockIconPicker.h"

#include <QPainter>
#include <QToolButton>

#include "settingswindow/DockIconPickerModel.h"

namespace {

constexpr int kTile = 76;
constexpr int kGap = 12;
constexpr int kTileHeight = 84;

// Draws at 104 pixels, twice the 52 the tiles display, which leaves detail for dense screens. The
// palette is passed in because the colours are baked into the pixmap.
QIcon tileIcon(const QImage& image, bool selected, const QPalette& palette) {
    QPixmap pixmap(104, 104);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        // The picture keeps its proportions and is centred: one of 200 by 100 becomes 104 by 52
        // and is drawn at (0, 26).
        const QImage scaled = image.scaled(104, 104, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((104 - scaled.width()) / 2, (104 - scaled.height()) / 2, scaled);
    } else {
        // A dashed outline stands in for a missing picture.
        QPen pen(palette.color(QPalette::PlaceholderText), 4, Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(QRectF(14, 14, 76, 76), 18, 18);
    }
    if (selected) {
        const QRectF badge(70, 70, 32, 32);
        // The badge is two discs: the outer one in the window colour leaves a 3-pixel ring that
        // separates the highlight disc from the picture.
        p.setPen(Qt::NoPen);
        p.setBrush(palette.color(QPalette::Window));
        p.drawEllipse(badge);
        p.setBrush(palette.color(QPalette::Highlight));
        p.drawEllipse(badge.adjusted(3, 3, -3, -3));
        QPen check(palette.color(QPalette::HighlightedText), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(check);
        p.setBrush(Qt::NoBrush);
        const QPolygonF tick{{78, 86}, {84, 92}, {95, 79}};
        p.drawPolyline(tick);
    }
    return QIcon(pixmap);
}

}  // namespace

DockIconPicker::DockIconPicker(DockIconPickerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    for (const auto& option : DockIconPickerModel::options()) {
        auto* tile = new QToolButton(this);
        tile->setAutoRaise(true);
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setIconSize(QSize(52, 52));
        tile->setFixedSize(kTile, kTileHeight);
        tile->setText(option.name);
        tile->setToolTip(DockIconPickerModel::helpText(option));
        tile->setAccessibleName(DockIconPickerModel::accessibleName(option));
        tile->setCheckable(true);
        tile->setObjectName(QStringLiteral("DockIcon-") + option.id);
        connect(tile, &QToolButton::clicked, this, [this, id = option.id] { m_model.choose(id); });
        m_tiles << tile;
    }
    connect(&m_model, &DockIconPickerModel::selectionChanged, this, &DockIconPicker::refresh);
    refresh();
}

void DockIconPicker::refresh() {
    const auto& options = DockIconPickerModel::options();
    for (int i = 0; i < options.size(); ++i) {
        QToolButton* tile = m_tiles.at(i);
        const bool selected = m_model.isSelected(options.at(i));
        // setChecked() does not emit clicked, so this cannot call back into choose().
        tile->setChecked(selected);
        tile->setIcon(tileIcon(m_model.image(options.at(i)), selected, palette()));
        QFont font = tile->font();
        font.setBold(selected);
        tile->setFont(font);
        tile->setForegroundRole(selected ? QPalette::WindowText : QPalette::PlaceholderText);
    }
}

QSize DockIconPicker::sizeHint() const {
    // Before the first layout m_columns is 0 and five columns are assumed, 428 wide. Seven tiles
    // then need (7 + 4) / 5 = 2 rows, so the height is 2 * 84 + 12 + 8 = 188.
    const int columns = std::max(1, m_columns ? m_columns : 5);
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    return {columns * kTile + (columns - 1) * kGap, rows * kTileHeight + (rows - 1) * kGap + 8};
}

void DockIconPicker::resizeEvent(QResizeEvent*) {
    layoutTiles();
}

void DockIconPicker::layoutTiles() {
    // The column count is a divisor below, so columnCount() must return at least 1 for every
    // width.
    const int columns = DockIconPickerModel::columnCount(width());
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    const int used = columns * kTile + (columns - 1) * kGap;
    const int left = std::max(0, (width() - used) / 2);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        m_tiles.at(i)->move(left + column * (kTile + kGap), 4 + row * (kTileHeight + kGap));
    }
    // Geometry is announced only when the column count changes; doing it on each resize would make
    // the parent lay out again for nothing. The extra 8 is the 4-pixel margin above and below the
    // grid.
    if (columns != m_columns) {
        m_columns = columns;
        setMinimumHeight(rows * kTileHeight + (rows - 1) * kGap + 8);
        updateGeometry();
    }
}
