#pragma once

#include <QString>
#include <QWidget>

// A small rounded chip with a caption: accent text on a 12 % accent fill
// when tinted, secondary text on a 6 % text-colour fill otherwise; insets 7
// left and right, 2.5 above and below.
class ChipLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ChipLabel(const QString& text = {}, bool tinted = false, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont captionFont() const;

    QString m_text;
    bool m_tinted = false;
};
