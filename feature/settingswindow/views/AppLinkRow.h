#pragma once

#include "KilnApps/views/AppButton.h"

// A row of the Our Apps tab: a 36-point icon (a faint tile while it loads or
// when there is none), the name, the subtitle (tagline, else description; two
// lines at most) and an arrow in the accent colour. A click opens the app's
// page through the link opener.
//
// Threading: GUI thread.
class AppLinkRow final : public AppButton {
    Q_OBJECT

public:
    explicit AppLinkRow(const AppsFeed::Entry& app, QWidget* parent = nullptr);

protected:
    QColor tileColor() const override;
    QColor arrowColor() const override;
};
