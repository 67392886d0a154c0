#pragma once

#include <QString>

class QDialog;
class QFrame;
class QHBoxLayout;
class QIcon;
class QLabel;
class QVBoxLayout;
class QWidget;

// What the main window's sheets share: a column that keeps the sheet at its
// content's size, the centred symbol, title and explanation above the
// content, and the divider and row of the buttons below it.
namespace SheetLayout {

QVBoxLayout* column(QDialog* sheet);

// The 34-point symbol, the title and `explanation` (made word-wrapped,
// centred, in the secondary colour and `textWidth` wide), 10 apart.
QVBoxLayout* titleBlock(QWidget* parent, const QIcon& symbol, const QString& title, QLabel* explanation,
                        int textWidth);

QFrame* divider(QWidget* parent);

QHBoxLayout* buttonRow();

}  // namespace SheetLayout
