#pragma once

#include <QObject>

// One rule for the whole application: sliders, drop-downs and spin boxes
// take the mouse wheel only while they have keyboard focus (given by a click
// or Tab). Otherwise the wheel scrolls the form they sit in, so scrolling a
// form never edits a value on its way.
class WheelPolicy final : public QObject {
    Q_OBJECT

public:
    // Installs the policy on the running application, once.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
