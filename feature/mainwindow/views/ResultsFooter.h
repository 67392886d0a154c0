#pragma once

#include <QWidget>

class QComboBox;
class QFrame;
class QLabel;
class ResultsFooterModel;

// The bar under the results: the save-location menu, then, once a result
// exists, the batch statistics and the bytes saved or added.
class ResultsFooter final : public QWidget {
    Q_OBJECT

public:
    explicit ResultsFooter(ResultsFooterModel& model, QWidget* parent = nullptr);

    QComboBox* saveLocationMenu() const { return m_location; }
    // The statistic's value label by title object name: "Completed",
    // "Original", "Vector", "BatchTime".
    QLabel* statValue(const QString& name) const;

private:
    struct StatLabels {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
    };
    StatLabels addStat(const QString& name);
    void refresh();
    void refreshBatchTime();

    ResultsFooterModel& m_model;
    QComboBox* m_location = nullptr;
    QFrame* m_divider = nullptr;
    StatLabels m_completed;
    StatLabels m_original;
    StatLabels m_vector;
    StatLabels m_time;
    QWidget* m_savings = nullptr;
    QLabel* m_savingsTitle = nullptr;
    QLabel* m_savingsAmount = nullptr;
    QLabel* m_savingsPercent = nullptr;
};
