#pragma once

#include <QDialog>
#include <QUrl>
#include <optional>

class BusySpinner;
class QuickLookDocument;

// A non-modal panel that shows one SVG file scaled to fit, once its picture
// is drawn (off the GUI thread). Closing it stops that work and reports
// `closed`, so its owner can clear the file it showed.
class QuickLookPanel final : public QDialog {
    Q_OBJECT

public:
    explicit QuickLookPanel(QWidget* parent = nullptr);
    ~QuickLookPanel() override;

    std::optional<QUrl> url() const { return m_url; }
    // Shows the file (a new one replaces the old); none closes the panel.
    void setUrl(const std::optional<QUrl>& url);
    // A picture of the file is shown.
    bool hasDocument() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF pictureArea() const;
    void showWhetherBusy();

    std::optional<QUrl> m_url;
    QuickLookDocument* m_document = nullptr;
    BusySpinner* m_spinner = nullptr;
};
