#pragma once

#include <QPointer>
#include <QToolBar>

class QAction;
class QActionGroup;
class QLabel;
class QToolButton;
class VisualSVGPreviewModel;

// The preview window's toolbar: zoom out, percentage, zoom in, Fit, 100%;
// the centred view-mode picker; swap sides, Export, Save (Ctrl+S, filled
// when there is something to save) and the inspector toggle (Ctrl+Alt+I).
// Owns no state: it shows the model and calls it.
class PreviewToolbar final : public QToolBar {
    Q_OBJECT

public:
    explicit PreviewToolbar(QWidget* parent = nullptr);

    void setModel(VisualSVGPreviewModel* model);

    QAction* zoomOutAction() const { return m_zoomOut; }
    QAction* zoomInAction() const { return m_zoomIn; }
    QAction* fitAction() const { return m_fit; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QAction* modeAction(int index) const;
    QAction* swapAction() const { return m_swap; }
    QAction* exportAction() const { return m_export; }
    QAction* saveAction() const { return m_save; }
    QToolButton* saveButton() const { return m_saveButton; }
    QAction* inspectorAction() const { return m_inspector; }
    QWidget* modePicker() const { return m_picker; }

private:
    void refresh();

    QPointer<VisualSVGPreviewModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QAction* m_zoomOut;
    QLabel* m_zoomLabel;
    QAction* m_zoomIn;
    QAction* m_fit;
    QAction* m_actualSize;
    QWidget* m_picker;
    QActionGroup* m_modes;
    QList<QToolButton*> m_modeButtons;
    QAction* m_swap;
    QAction* m_export;
    QAction* m_save;
    QToolButton* m_saveButton = nullptr;
    QAction* m_inspector;
};
