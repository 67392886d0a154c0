#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The About tab: icon, name, version, the update button, description, links
// and copyright.
class AboutTab final : public QWidget {
    Q_OBJECT

public:
    explicit AboutTab(QWidget* parent = nullptr);
    // Whether a check for updates may start now (enables the button).
    void setCanCheck(bool canCheck);

signals:
    void checkForUpdatesRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_check;
    QLabel* m_icon = nullptr;
};
