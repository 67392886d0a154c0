#include "batch/views/FileDialogMessage.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <tuple>

using namespace Qt::StringLiterals;

QLabel* addFileDialogMessage(QFileDialog* dialog, const QString& message) {
    auto* label = new QLabel(message, dialog);
    label->setObjectName(u"message"_s);
    label->setWordWrap(true);
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    if (!grid) {
        // Not the widget-based dialog: nothing to place the label in.
        label->hide();
        return label;
    }
    // Move every item one row down and put the message in the free top row.
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    QList<Placed> placed;
    for (int index = grid->count() - 1; index >= 0; --index) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(index, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(index);
        placed.prepend(p);
    }
    for (const Placed& p : std::as_const(placed))
        grid->addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
    grid->addWidget(label, 0, 0, 1, grid->columnCount());
    return label;
}
