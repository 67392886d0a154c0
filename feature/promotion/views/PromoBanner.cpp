/*
 * Lays out a promotion strip with an icon, two lines of text, an action button and a close button,
 * and moves it in and out by animating its maximum height and opacity together. Both leave and
 * dismiss start the way out and finishLeaving completes it, but only dismiss marks the callback as
 * owed. Both return at once unless m_isVisible is set, which animateIn does. The owed callback
 * runs when the animation ends, or in the destructor if the widget goes first.
 */
#include "promotion/views/PromoBanner.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "KilnApps/views/KilnSymbols.h"
#include "promotion/views/PromoIcons.h"
#include "shell/PL.h"

using namespace Qt::StringLiterals;

PromoBanner::PromoBanner(const PromoBannerContent& content, std::function<void()> onCTA,
                         std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), m_content(content), m_onCTA(std::move(onCTA)), m_onDismiss(std::move(onDismiss)) {
    setAccessibleName(content.accessibleName());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setPixmap(PromoIcons::icon(content.iconName, 28, devicePixelRatioF()));
    icon->setFixedSize(28, 28);
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(content.appName, this);
    // Keeps QLabel from guessing the format, so text that looks like markup is shown as written.
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    auto* message = new QLabel(content.message, this);
    message->setTextFormat(Qt::PlainText);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    message->setFont(caption);
    QColor secondary = palette().color(QPalette::WindowText);
    message->setStyleSheet(u"color: rgba(%1, %2, %3, 0.65);"_s.arg(secondary.red())
                               .arg(secondary.green())
                               .arg(secondary.blue()));
    texts->addWidget(name);
    texts->addWidget(message);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    m_cta = new QPushButton(content.ctaTitle, this);
    m_cta->setDefault(false);
    // Inside a dialog an auto-default button could be pressed by the Enter key.
    m_cta->setAutoDefault(false);
    m_cta->setStyleSheet(
        u"QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 5px; padding: 3px 10px; }"
        "QPushButton:pressed { background: palette(dark); }"_s);
    // The action does not close the strip; that is left to the callback's owner.
    connect(m_cta, &QPushButton::clicked, this, [this] {
        if (m_onCTA) m_onCTA();
    });
    row->addWidget(m_cta, 0, Qt::AlignVCenter);

    m_dismiss = new QToolButton(this);
    // The style sheet above has already taken the colour's components, so this alpha affects only
    // the close icon.
    secondary.setAlphaF(0.55f);
    m_dismiss->setIcon(KilnSymbols::closeCircle(secondary));
    m_dismiss->setIconSize(QSize(16, 16));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(content.dismissHelp);
    m_dismiss->setAccessibleName(content.dismissHelp);
    connect(m_dismiss, &QToolButton::clicked, this, &PromoBanner::dismiss);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    // The widget takes ownership of the effect, and animate drives its opacity, so it has to stay
    // installed.
    setGraphicsEffect(m_opacity);
}

// Only the callback runs here, without the dismissed signal, so whatever it captured must outlive
// the strip.
PromoBanner::~PromoBanner() {
    // The strip went away mid-animation: the user's choice still counts.
    if (m_dismissPending && m_onDismiss) m_onDismiss();
}

void PromoBanner::animateIn() {
    m_isVisible = true;
    show();
    animate(true);
}

void PromoBanner::leave() {
    if (!m_isVisible) return;
    m_isVisible = false;
    animate(false);
}

// Clearing m_isVisible at once makes a second click, or a leave() during the animation, do
// nothing, so the choice is reported once.
void PromoBanner::dismiss() {
    if (!m_isVisible) return;
    m_isVisible = false;
    m_dismissPending = true;
    animate(false);
}

void PromoBanner::finishLeaving() {
    hide();
    if (m_dismissPending) {
        // Cleared before the call, so that neither a nested call nor the destructor reports the
        // same dismissal again.
        m_dismissPending = false;
        if (m_onDismiss) m_onDismiss();
        emit dismissed();
    }
    emit left();
}

void PromoBanner::animate(bool in) {
    if (m_animation) {
        // The old handler must not run any more: it would clear m_animation, which by then may
        // point to the new group, or finish an exit that has been replaced.
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation->deleteLater();
    }
    const int fullHeight = sizeHint().height();
    m_animation = new QParallelAnimationGroup(this);
    auto* height = new QPropertyAnimation(this, "maximumHeight", m_animation);
    height->setDuration(PL::standardDurationMs);
    height->setEasingCurve(PL::quickAnimation());
    // An exit starts from the height reached so far. If a 48-pixel strip is sent away when 20
    // pixels are open, it shrinks from 20 instead of jumping to 48 first; the fade likewise starts
    // from the current opacity.
    height->setStartValue(in ? 0 : qMin(this->height(), fullHeight));
    height->setEndValue(in ? fullHeight : 0);
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", m_animation);
    fade->setDuration(PL::standardDurationMs);
    fade->setEasingCurve(PL::quickAnimation());
    fade->setStartValue(in ? 0.0 : m_opacity->opacity());
    fade->setEndValue(in ? 1.0 : 0.0);
    connect(m_animation, &QAbstractAnimation::finished, this, [this, in] {
        // Deleted later because the group is still emitting its signal at this point.
        m_animation->deleteLater();
        m_animation = nullptr;
        if (in) {
            // Lifts the cap the animation left behind, so the strip can grow if its size hint
            // does.
            setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            finishLeaving();
        }
    });
    m_animation->start();
}

void PromoBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A light material over the window, with a divider along the bottom edge.
    QColor material = palette().color(QPalette::Window);
    // Lightness runs from 0 to 255. A light window colour is brightened by 4 percent, while a dark
    // one gets 18 percent so that the strip still stands out.
    material = material.lightness() > 128 ? material.lighter(104) : material.lighter(118);
    painter.fillRect(rect(), material);
    QColor divider = palette().color(QPalette::WindowText);
    divider.setAlphaF(0.15f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), divider);
}
