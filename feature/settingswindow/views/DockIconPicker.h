#pragma once

#include <QList>
#include <QWidget>

class DockIconPickerModel;
class QToolButton;

// A grid of icon tiles: picture, name, and a check badge on the chosen one.
class DockIconPicker final : public QWidget {
    Q_OBJECT

public:
    explicit DockIconPicker(DockIconPickerModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutTiles();

    DockIconPickerModel& m_model;
    QList<QToolButton*> m_tiles;
    int m_columns = 0;
};
