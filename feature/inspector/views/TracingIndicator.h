#pragma once

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// The running-trace indicator: a spinner and "Tracing…", with the elapsed
// time once it reaches 1.5 s. Redraws every 0.5 s from the start, and only
// while it is shown.
class TracingIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit TracingIndicator(QWidget* parent = nullptr);

    void setStart(const QDateTime& start);
    QString text() const { return m_label->text(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    QDateTime m_start;
    QLabel* m_label;
    QTimer m_timer;
};

// A small circular spinner, turning only while shown.
class BusySpinner final : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_angle = 0;
    QTimer m_timer;
};
