#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A value text followed by a pair of step buttons. It shows what it is
// given and reports steps; the model decides the value.
class Stepper final : public QWidget {
    Q_OBJECT

public:
    explicit Stepper(const QString& accessibleName, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setStepsEnabled(bool up, bool down);

signals:
    void stepped(int direction);  // +1 or -1

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_value;
    QToolButton* m_up;
    QToolButton* m_down;
};
