/*
 * Reduces a window's title bar to its title and close box. Qt's window flags ask for this
 * everywhere; under Openbox on X11 the window is also typed as a toolbar through xcb. apply() sets
 * the flags and attaches one CloseBoxOnly as a child, whose event filter sets the type at each
 * show. If the platform is not xcb or a query fails, the flags alone remain.
 */
#include "widgets/CloseBoxOnly.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    // Waits for the server's answer. The 0 creates the atom if it does not exist yet; a failed
    // request gives a null reply, turned into XCB_ATOM_NONE.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// One window id from a WINDOW property, or none.
xcb_window_t windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // One 32-bit unit was requested, so a window id is exactly 4 bytes. A missing property or one
    // of another type has length 0 and counts as none.
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// The running window manager names itself on its check window.
bool underOpenbox(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const xcb_window_t wm = windowProperty(c, root, check);
    // The check window must name itself in the same property. A property left on the root by a
    // window manager that has ended fails this, as its window is gone or no longer does so.
    if (wm == XCB_WINDOW_NONE || windowProperty(c, wm, check) != wm) return false;
    const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        c, xcb_get_property(c, 0, wm, atom(c, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    if (!name) return false;
    // Property data has no terminating zero, so the length comes from the reply. The limit of 64
    // units is 256 bytes, ample for a 7-byte name.
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(name.get())),
                                static_cast<size_t>(xcb_get_property_value_length(name.get())));
    return text == "Openbox";
}

void typeAsToolbarForOpenbox(QWidget* window) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !underOpenbox(c)) return;
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR");
    // Replaces the whole type list with this single atom, dropping a type set before. winId()
    // would create the native window if there were none.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    xcb_flush(c);
}

}  // namespace

CloseBoxOnly::CloseBoxOnly(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

void CloseBoxOnly::apply(QWidget* window, Qt::WindowType type) {
    // CustomizeWindowHint turns off the default decorations, leaving only those listed. Changing
    // the flags hides a visible window, so call this before showing it.
    window->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    // A second call changes the flags but adds no second filter. The new object belongs to the
    // window and is deleted with it.
    if (!window->findChild<CloseBoxOnly*>(QString(), Qt::FindDirectChildrenOnly))
        new CloseBoxOnly(window);
}

bool CloseBoxOnly::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes after the native window is made and before it is mapped; a
    // window manager reads the type only when the window is mapped.
    if (event->type() == QEvent::Show && watched == parent())
        typeAsToolbarForOpenbox(static_cast<QWidget*>(watched));
    // The show event is passed on, not consumed, so the window still handles it.
    return QObject::eventFilter(watched, event);
}
