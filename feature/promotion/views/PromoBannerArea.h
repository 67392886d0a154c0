#pragma once

#include <QPointer>
#include <QWidget>

class PromoBanner;
class PromoBannerController;

// The strip at the top of the main window that holds the Pixmoth banner
// above the Tagmoth banner, each present while its flag of the controller
// is on. A banner comes in with its slide and fade and leaves the same way;
// one that is shown again is made anew.
//
// Threading: GUI thread.
class PromoBannerArea final : public QWidget {
    Q_OBJECT

public:
    explicit PromoBannerArea(PromoBannerController& controller, QWidget* parent = nullptr);

    PromoBanner* pixmothBanner() const { return m_pixmoth; }
    PromoBanner* tagmothBanner() const { return m_tagmoth; }

private:
    void showPixmoth(bool show);
    void showTagmoth(bool show);
    static void remove(QPointer<PromoBanner>& banner);

    PromoBannerController& m_controller;
    QPointer<PromoBanner> m_pixmoth;
    QPointer<PromoBanner> m_tagmoth;
};
