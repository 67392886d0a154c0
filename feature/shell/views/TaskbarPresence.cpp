/*
 * Keeps the application's ordinary windows off the taskbar while the controller's policy is
 * accessory. applyToAll() handles existing windows at construction and at each policy change, and
 * the event filter handles windows as they are shown. Both end in setSkipTaskbar(), which notes
 * the choice in a property on the window and, in builds with XCB running on X11, passes it on to
 * the window system.
 */
#include "shell/views/TaskbarPresence.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#ifdef PLUMET_HAS_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace {

const char* const skipProperty = "plumetSkipTaskbar";

// Leaves out child widgets and special top-level types such as popups, tool windows and tooltips.
bool isOrdinaryWindow(const QWidget* widget) {
    if (!widget->isWindow()) return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

#ifdef PLUMET_HAS_XCB
// Waits for the server's answer. The reply is allocated by XCB and must be freed here; a failed
// request gives XCB_ATOM_NONE, which the caller checks.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The hint on X11. A mapped window asks the window manager (which owns the
// state then); an unmapped one carries it in its own property, which Qt keeps
// when it maps the window.
void applyOnX11(QWidget* widget, bool skip) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The window handle is tested before winId() is called, because winId() would create a native
    // window for a widget that has none.
    if (!x11 || !x11->connection() || !widget->windowHandle()) return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(widget->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) return;

    if (widget->windowHandle()->isExposed()) {
        // The tree is queried only for the root window, which the message below has to be sent to.
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree) return;
        const xcb_window_t root = tree->root;
        std::free(tree);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = state;
        message.data.data32[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
        message.data.data32[1] = skipTaskbar;
        message.data.data32[3] = 1;  // from an application
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Rebuilds the list of states so that the others survive and the skip entry occurs at most
        // once. For example, a list of one other state plus skip stays as it is when skip is true
        // and shrinks to the other state when it is false.
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            for (int i = 0; i < count; ++i)
                if (values[i] != skipTaskbar) atoms.push_back(values[i]);
            std::free(reply);
        }
        if (skip) atoms.push_back(skipTaskbar);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
    }
    // XCB buffers requests; without the flush the change could wait until something else is sent.
    xcb_flush(connection);
}
#endif

}  // namespace

TaskbarPresence::TaskbarPresence(DockVisibilityController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    connect(&m_controller, &DockVisibilityController::policyChanged, this, &TaskbarPresence::applyToAll);
    // A filter on the application object sees the events of all objects in the GUI thread, so
    // eventFilter() tests the event type first.
    qApp->installEventFilter(this);
    applyToAll();
}

bool TaskbarPresence::skipsTaskbar(const QWidget* window) {
    // A window that was never marked has no such property, and the invalid value reads as false.
    return window->property(skipProperty).toBool();
}

void TaskbarPresence::setSkipTaskbar(QWidget* window, bool skip) {
    // Set on every platform, so skipsTaskbar() and the comparison in applyToAll() work without X11
    // too.
    window->setProperty(skipProperty, skip);
#ifdef PLUMET_HAS_XCB
    if (QGuiApplication::platformName() == u"xcb") applyOnX11(window, skip);
#endif
}

bool TaskbarPresence::eventFilter(QObject* watched, QEvent* event) {
    // Shown windows get the hint before they are mapped.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isOrdinaryWindow(widget))
            setSkipTaskbar(widget, m_controller.policy() == DockVisibilityController::Policy::accessory);
    }
    // The event is only observed; the base class returns false and it goes on to the window.
    return QObject::eventFilter(watched, event);
}

// Visible windows get the hint again even if their mark already matches; hidden ones only when it
// differs. A hidden window also passes through the event filter when it is shown.
void TaskbarPresence::applyToAll() {
    const bool skip = m_controller.policy() == DockVisibilityController::Policy::accessory;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (isOrdinaryWindow(window) && (window->isVisible() || skipsTaskbar(window) != skip))
            setSkipTaskbar(window, skip);
}
