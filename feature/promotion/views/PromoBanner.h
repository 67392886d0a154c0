#pragma once

#include <QWidget>
#include <functional>

#include "promotion/PromoBannerController.h"

class QLabel;
class QPushButton;
class QToolButton;
class QGraphicsOpacityEffect;
class QParallelAnimationGroup;

// A full-width strip recommending one of the maker's applications: icon,
// name and one-line message, a call-to-action button and a dismiss button.
// It knows nothing of the promotion rules: the window hands it texts and
// two actions.
//
// - The call to action runs `onCTA`; the banner stays as it is.
// - Dismiss slides and fades the strip out (PL::quickAnimation), hides it and
//   then runs `onDismiss`. Should the banner be destroyed before the
//   animation ends, `onDismiss` still runs, so a dismissal is never lost.
//
// Threading: GUI thread.
class PromoBanner final : public QWidget {
    Q_OBJECT

public:
    PromoBanner(const PromoBannerContent& content, std::function<void()> onCTA,
                std::function<void()> onDismiss, QWidget* parent = nullptr);
    ~PromoBanner() override;

    // The banner's own state: true from creation until dismissed.
    bool isShownState() const { return m_isVisible; }
    // Slides and fades the strip in from the top edge.
    void animateIn();
    // Slides and fades the strip out, then hides it and emits `left`
    // (the window removes a banner whose flag went off this way).
    void leave();

    QPushButton* ctaButton() const { return m_cta; }
    QToolButton* dismissButton() const { return m_dismiss; }

signals:
    // The dismiss animation ended and `onDismiss` ran.
    void dismissed();
    // The strip is out of sight after `leave` or a dismissal.
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void dismiss();
    void finishLeaving();
    void animate(bool in);

    PromoBannerContent m_content;
    std::function<void()> m_onCTA;
    std::function<void()> m_onDismiss;
    bool m_isVisible = true;
    bool m_dismissPending = false;
    QPushButton* m_cta = nullptr;
    QToolButton* m_dismiss = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QParallelAnimationGroup* m_animation = nullptr;
};
