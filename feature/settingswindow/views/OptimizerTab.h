#pragma once

#include <QList>
#include <QWidget>
#include <functional>

class OptimizerTabModel;
class QComboBox;

// The Optimizer tab: preset picker, reset, and one row per option key.
class OptimizerTab final : public QWidget {
    Q_OBJECT

public:
    explicit OptimizerTab(OptimizerTabModel& model, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    OptimizerTabModel& m_model;
    QComboBox* m_preset = nullptr;
    QList<std::function<void()>> m_refreshers;
};
