/*
 * Makes the layouts, labels and lines that sheets stack from top to bottom, and breaks up long
 * words for alerts. The layouts from titleBlock and buttonRow have no parent yet: the caller must
 * add them to another layout, which then owns them. Labels and dividers belong to the parent
 * passed in.
 */
#include "mainwindow/views/SheetLayout.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace SheetLayout {

namespace {
constexpr int symbolSide = 34;
}

QVBoxLayout* column(QDialog* sheet) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The sheet follows the layout's size hint as its content changes, and the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

QVBoxLayout* titleBlock(QWidget* parent, const QIcon& symbol, const QString& title, QLabel* explanation,
                        int textWidth) {
    auto* block = new QVBoxLayout;
    block->setSpacing(10);
    auto* symbolLabel = new QLabel(parent);
    symbolLabel->setPixmap(symbol.pixmap(symbolSide, symbolSide));
    symbolLabel->setAlignment(Qt::AlignCenter);
    auto* titleLabel = new QLabel(title, parent);
    titleLabel->setObjectName(u"Title"_s);
    QFont font = titleLabel->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    // A fixed width gives the wrapped text a definite height, which the sheet's size depends on.
    explanation->setFixedWidth(textWidth);
    block->addWidget(symbolLabel);
    block->addWidget(titleLabel);
    block->addWidget(explanation);
    return block;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QHBoxLayout* buttonRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    return row;
}

// Counts the characters since the last space or break and adds a break when the count reaches
// `run`. With 32, a word of 70 letters gets one after the 32nd and one after the 64th. `run` must
// be above zero, as the reserve divides by it.
QString breakable(const QString& text, int run) {
    QString out;
    out.reserve(text.size() + text.size() / run);
    int since = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out += c;
        if (c.isSpace() || c == QChar(0x200B)) {
            since = 0;
            continue;
        }
        // Never between the halves of a surrogate pair.
        if (++since >= run && !c.isHighSurrogate()) {
            out += QChar(0x200B);
            since = 0;
        }
    }
    return out;
}

}  // namespace SheetLayout
