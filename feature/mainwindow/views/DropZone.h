#pragma once

#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QPushButton;

// The results area's empty state: "Drop Images Here" with a symbol, a line
// on what can be dropped and the "Select Files…" button. Automation finds it
// as "DropZone" and its button as "SelectFilesButton".
class EmptyResultsView final : public QWidget {
    Q_OBJECT

public:
    explicit EmptyResultsView(std::function<void()> onSelectFiles, QWidget* parent = nullptr);
    QPushButton* selectFilesButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onSelectFiles;
    QPushButton* m_button = nullptr;
};

// The highlight over the results area while files are dragged over the
// window: a tinted panel 20 in from the edges with a dashed frame and, when
// the list already holds tasks, "Drop to add images". It never takes mouse
// events or drops: they pass through to the window. Fades in and out.
class DropTargetOverlay final : public QWidget {
    Q_OBJECT

public:
    explicit DropTargetOverlay(QWidget* parent = nullptr);

    bool showsLabel() const { return m_showsLabel; }
    void setShowsLabel(bool shows);
    // Fades in (true) or out (false, then hides).
    void setShown(bool shown);
    // The label's rectangle (empty without a label).
    QRectF labelRect() const;

    static constexpr double padding = 20;
    static constexpr double cornerRadius = 10;
    static constexpr double lineWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showsLabel = false;
    bool m_shown = false;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};
