// The windows under a real window manager (Openbox on Xvfb, started by the script that
// runs this program): where the frame lands after a restart. The offscreen platform has no frames,
// so only this catches them.
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/gui/AppFixture.h"

// Readable failure output for positions.
inline void PrintTo(const QPoint& p, std::ostream* out) {
    *out << p.x() << "," << p.y();
}

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const std::string& name) {
    xcb_connection_t* c = connection();
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t xid(const QWidget* window) {
    return static_cast<xcb_window_t>(window->winId());
}

xcb_window_t parentOf(xcb_window_t window) {
    xcb_connection_t* c = connection();
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
}

// The window manager's frame: the ancestor that is a child of the root window.
xcb_window_t frameOf(const QWidget* window) {
    xcb_window_t w = xid(window);
    for (xcb_window_t p = parentOf(w); p != XCB_WINDOW_NONE && p != root(); p = parentOf(w)) w = p;
    return w;
}

QRect geometryOf(xcb_window_t window) {
    xcb_connection_t* c = connection();
    const Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return g ? QRect(g->x, g->y, g->width, g->height) : QRect();
}

bool viewable(xcb_window_t window) {
    xcb_connection_t* c = connection();
    const Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// The window is on screen in its frame, and Qt has heard where the frame is.
bool framed(const QWidget* window) {
    return window->isVisible() && frameOf(window) != xid(window) && viewable(xid(window)) &&
           window->frameGeometry() != window->geometry();
}

// Moves the frame the way a pager or a drag does: a request to the window manager.
void moveFrameThroughWindowManager(const QWidget* window, QPoint corner) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xid(window);
    event.type = atom("_NET_MOVERESIZE_WINDOW");
    // North-west gravity (the frame's corner), x and y given, asked for by a user tool.
    event.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
    event.data.data32[1] = static_cast<uint32_t>(corner.x());
    event.data.data32[2] = static_cast<uint32_t>(corner.y());
    xcb_send_event(connection(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection());
}

QPoint frameCorner(const QWidget* window) {
    return geometryOf(frameOf(window)).topLeft();
}

class WindowManager : public AppFixture {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server with a window manager";
    }
    void startAndWaitForFrame(const std::vector<Account>& rows = {}) {
        start(rows);
        ASSERT_TRUE(waitFor([&] { return framed(form.get()); }));
    }
    void restartAndWaitForFrame() {
        TearDown();
        startWithoutTable();
        ASSERT_TRUE(waitFor([&] { return framed(form.get()); }));
    }
    std::string iniText() const {
        QFile f(QString::fromStdString(dir.dir()) + "tesk.ini");
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
    }
};

TEST_F(WindowManager, FrameComesBackWhereItWasLeft) {
    startAndWaitForFrame();
    EXPECT_EQ(frameCorner(form.get()), QPoint(192, 107));
    for (const QPoint corner : {QPoint(300, 250), QPoint(40, 500), QPoint(700, 60)}) {
        moveFrameThroughWindowManager(form.get(), corner);
        ASSERT_TRUE(waitFor([&] {
            return frameCorner(form.get()) == corner && form->pos() == corner;
        })) << corner.x()
            << "," << corner.y();
        form->close();
        const std::string saved = "Fleft=" + std::to_string(corner.x()) +
                                  "\r\nFtop=" + std::to_string(corner.y()) + "\r\n";
        EXPECT_NE(iniText().find(saved), std::string::npos) << iniText();

        restartAndWaitForFrame();
        EXPECT_EQ(frameCorner(form.get()), corner);
        EXPECT_EQ(form->pos(), corner);
    }
}

}  // namespace
