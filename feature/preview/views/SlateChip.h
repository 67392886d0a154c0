#pragma once

#include <QIcon>
#include <QSizeF>
#include <QWidget>
#include <optional>

struct PreviewPaneContent;

// A dark rounded label over a pane: an optional symbol and one line of
// text, white on the slate colour at 85 %.
class SlateChip final : public QWidget {
    Q_OBJECT

public:
    explicit SlateChip(const QString& text = {}, const QIcon& icon = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setIcon(const QIcon& icon);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;

    QString m_text;
    QIcon m_icon;
};

// A small block of file facts: name (elided in the middle), pixel size,
// file size, a detail line and the preset; slate at 70 %.
class SlateInfoChip final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 260;

    struct Facts {
        QString fileName;
        std::optional<qint64> fileSize;
        std::optional<QSizeF> imageDimensions;
        std::optional<QString> detail;
        std::optional<QString> preset;
    };

    explicit SlateInfoChip(QWidget* parent = nullptr);
    void setFacts(const Facts& facts);
    // The lines as shown (before elision).
    QStringList lines() const;
    // "1919 × 1080": each side cut to a whole number.
    static QString dimensionsText(QSizeF size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;

    Facts m_facts;
};

// A reduced trace's label: a slate chip with a bolt.
class PaneBadge final : public QWidget {
    Q_OBJECT

public:
    explicit PaneBadge(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    SlateChip* m_chip;
};

// A pane's labels, top to bottom with 8 points between: its title chip,
// its info chip (when shown) and its badge (when it has one).
class PaneChipStack final : public QWidget {
    Q_OBJECT

public:
    explicit PaneChipStack(QWidget* parent = nullptr);
    void setContent(const PreviewPaneContent& pane);
    void setShowsInfo(bool shows);

    SlateChip* titleChip() const { return m_title; }
    SlateInfoChip* infoChip() const { return m_info; }
    PaneBadge* badge() const { return m_badge; }

private:
    SlateChip* m_title;
    SlateInfoChip* m_info;
    PaneBadge* m_badge;
    bool m_showsInfo = true;
};
