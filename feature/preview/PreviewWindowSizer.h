#pragma once

#include <QSizeF>
#include <optional>

// Sizes a preview window once to suit its picture: the first time a content
// size is known while the window exists, capped by the screen's available
// area less a margin. Later sizes (a new SVG, a re-trace) change nothing.
//
// Threading: GUI thread only.
class PreviewWindowSizer final {
public:
    static constexpr double kMaxSide = 1500;
    static constexpr QSizeF kMinimum{800, 600};
    static constexpr double kScreenMarginWidth = 80;
    static constexpr double kScreenMarginHeight = 120;

    // At most 1500 on the longer side, then at least 800 × 600, rounded.
    static QSizeF idealContentSize(QSizeF pictureSize);
    // The content size for a screen's available size (none: the content
    // size itself is the screen).
    static QSizeF cappedSize(QSizeF contentSize, std::optional<QSizeF> screenSize);

    bool didApply() const { return m_didApply; }
    // The size to give the window now, once: none while there is no content
    // size or no window, or once it has been applied.
    std::optional<QSizeF> applyIfNeeded(std::optional<QSizeF> contentSize, bool hasWindow,
                                        std::optional<QSizeF> screenSize);

private:
    bool m_didApply = false;
};
