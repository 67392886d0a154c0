#pragma once

#include <QWidget>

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

private:
    QPushButton* m_check;
};
