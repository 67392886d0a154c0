/*
 * Reads the geometry of the widgets under a root and describes in text what does not fit. A first
 * pass takes a widget by itself and against its parent, and a second compares siblings in pairs;
 * nothingSqueezed turns the resulting list into a gtest result. Nothing here triggers a layout, so
 * the caller must have the root laid out first.
 */
#include "ui/LayoutChecks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <algorithm>

namespace plumet::test {

namespace {

// A label's or button's own text wins over the accessible name. A widget with none of these is
// given by class name alone.
QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (text.isEmpty()) text = widget->accessibleName();
    if (!text.isEmpty()) name += QStringLiteral(" \"") + text.left(32) + QStringLiteral("\"");
    return name;
}

QString rect(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The height a widget needs at its current width, or -1 when it states none.
int neededHeight(const QWidget* widget) {
    // With this policy the layout disregards the size hint, so the hint is no need.
    if (widget->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) return -1;
    int needed = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : -1;
    if (needed < 0) needed = widget->sizeHint().height();
    if (needed < 0) return -1;
    // A widget that prefers 40 but is capped at 24 needs only 24, so it is not reported.
    return std::min(needed, widget->maximumHeight());
}

}  // namespace

QStringList squeezedWidgets(const QWidget* root) {
    QStringList faults;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (const QWidget* widget : all) {
        // isVisibleTo asks whether the widget would show if root did, so root need not be on
        // screen.
        if (widget->isWindow() || !widget->isVisibleTo(root)) continue;
        const int needed = neededHeight(widget);
        // The -1 for no stated need is below any height, so it is not reported.
        if (needed > widget->height()) {
            faults << QStringLiteral("%1 is %2 high, needs %3 at width %4")
                          .arg(describe(widget))
                          .arg(widget->height())
                          .arg(needed)
                          .arg(widget->width());
        }
        const QWidget* parent = widget->parentWidget();
        // Both bottoms are the last row inside: a child at y 10 with height 20 ends at 29, which
        // just fits a parent 30 high.
        if (parent && widget->geometry().bottom() > parent->rect().bottom()) {
            faults << QStringLiteral("%1 %2 reaches past the bottom of %3 %4")
                          .arg(describe(widget), rect(widget->geometry()), describe(parent),
                               rect(parent->rect()));
        }
    }
    for (const QWidget* widget : all) {
        if (widget->isWindow() || !widget->isVisibleTo(root)) continue;
        const QObjectList siblings = widget->parentWidget()->children();
        const qsizetype own = siblings.indexOf(widget);
        // Starting after the widget's own place compares a pair once.
        for (qsizetype i = own + 1; i < siblings.size(); ++i) {
            const auto* other = qobject_cast<const QWidget*>(siblings[i]);
            if (!other || other->isWindow() || !other->isVisibleTo(root)) continue;
            if (widget->geometry().intersects(other->geometry())) {
                faults << QStringLiteral("%1 %2 overlaps %3 %4")
                              .arg(describe(widget), rect(widget->geometry()), describe(other),
                                   rect(other->geometry()));
            }
        }
    }
    return faults;
}

::testing::AssertionResult nothingSqueezed(const QWidget* root) {
    const QStringList faults = squeezedWidgets(root);
    if (faults.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults.join(u'\n').toStdString();
}

}  // namespace plumet::test
