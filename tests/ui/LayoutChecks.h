#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

class QWidget;

namespace plumet::test {

// What is wrong with the laid-out widgets under `root` (nothing when all is
// well): a shown widget shorter than it needs at its width (its height for
// that width, else its preferred height), one that overlaps a shown sibling,
// or one that reaches past its parent's bottom edge.
QStringList squeezedWidgets(const QWidget* root);

// For EXPECT_TRUE: success when nothing under `root` is squeezed, else a
// failure that lists what is.
::testing::AssertionResult nothingSqueezed(const QWidget* root);

}  // namespace plumet::test
