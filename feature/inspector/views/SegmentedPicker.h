#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

// A row of exclusive segment buttons. Unlike a plain exclusive button group
// it can show no segment checked, for a value none of them holds.
class SegmentedPicker final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    // -1 checks none. Emits nothing.
    void setCurrentIndex(int index);
    int currentIndex() const;

signals:
    // The user picked a segment.
    void picked(int index);

private:
    QButtonGroup m_group;
};
