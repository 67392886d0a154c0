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

// `text` with a line-break opportunity (a zero-width space) in every run of
// more than `run` characters without one, so that a long file name in an
// alert wraps instead of widening it past the screen.
QString breakable(const QString& text, int run = 32);

}  // namespace SheetLayout
