#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class QFormLayout;
class QGroupBox;

// A word-wrapped label that asks its layout for the height its text needs at
// its current width (nested layouts otherwise clip the second line).
class WrappingLabel final : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// A grouped form: sections with a header, rows in a framed box and a footer
// in small secondary text, in a scroll area.
class SettingsForm final : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    struct Section {
        QLabel* header = nullptr;
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
        QLabel* footer = nullptr;
    };
    // Adds a section; an empty header or footer shows nothing.
    Section addSection(const QString& header, const QString& footer = {});
    // A row with a label on the leading side and `control` on the trailing side.
    static QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent = nullptr);
    void finish();

private:
    QWidget* m_content;
    QVBoxLayout* m_layout;
};
