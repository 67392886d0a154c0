#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>
#include <functional>

// The Open dialog for images, folders and zip archives: several chosen at
// once, files and folders together (accepting takes a selected folder
// instead of entering it), no new folders, the panel's message on top.
class ImageImportDialog final : public QFileDialog {
    Q_OBJECT

public:
    using Handler = std::function<void(bool accepted, const QList<QUrl>& urls)>;

    // Shows the dialog window-modal on the active window, else on
    // `mainWindow` while it is shown; with neither, free-standing, raised and
    // activated.
    // Returns at once; an accepted choice goes to `handle` (default:
    // ImageImportPanel::handleSelection). The dialog deletes itself.
    static ImageImportDialog* present(QWidget* mainWindow = nullptr, Handler handle = {});

    explicit ImageImportDialog(QWidget* parent = nullptr);

    QList<QUrl> chosenUrls() const { return m_chosen; }

public slots:
    void accept() override;

private:
    QList<QUrl> m_chosen;
};
