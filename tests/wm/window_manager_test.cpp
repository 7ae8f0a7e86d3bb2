// The windows under a real window manager (Openbox on Xvfb, started by the script that
// runs this program): where the frame lands after a restart, and which buttons the
// title bars carry. The offscreen platform has no frames, so only this catches them.
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "gui/edit_input.h"
#include "support/gui/AppFixture.h"
#include "support/gui/ModalAnswerer.h"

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

std::string atomName(xcb_atom_t a) {
    xcb_connection_t* c = connection();
    const Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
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

std::vector<std::string> allowedActions(const QWidget* window) {
    xcb_connection_t* c = connection();
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xid(window), atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64),
        nullptr));
    std::vector<std::string> names;
    if (!reply) return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        names.push_back(atomName(atoms[i]));
    return names;
}

bool viewable(xcb_window_t window) {
    xcb_connection_t* c = connection();
    const Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The buttons in the right half of the title bar as the window manager draws them: the
// small square windows it maps there (the window icon sits on the left).
int titleBarButtons(const QWidget* window) {
    xcb_connection_t* c = connection();
    const xcb_window_t frame = frameOf(window);
    const QRect frameRect = geometryOf(frame);
    int titleHeight = 0;
    {
        const Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xid(window), frame, 0, 0), nullptr));
        if (t) titleHeight = t->dst_y;
    }
    int buttons = 0;
    std::vector<xcb_window_t> pending{frame};
    while (!pending.empty()) {
        const xcb_window_t w = pending.back();
        pending.pop_back();
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t child = children[i];
            if (child == xid(window) || !viewable(child)) continue;
            pending.push_back(child);
            const QRect r = geometryOf(child);
            const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, child, frame, 0, 0), nullptr));
            if (!at) continue;
            const bool square = r.width() == r.height() && r.width() >= 6;
            if (square && r.height() < titleHeight && at->dst_y < titleHeight &&
                at->dst_x > frameRect.width() / 2)
                ++buttons;
        }
    }
    return buttons;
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
    // Qt learns the frame's place from the window manager a moment after it is drawn.
    waitFor([&] { return frameCorner(form.get()) == QPoint(192, 107); });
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
        // Qt learns the frame's place from the window manager a moment after it is drawn.
        waitFor([&] { return frameCorner(form.get()) == corner && form->pos() == corner; });
        EXPECT_EQ(frameCorner(form.get()), corner);
        EXPECT_EQ(form->pos(), corner);
    }
}

// What the window manager lets the user do with a fixed window whose title bar should
// hold a close box only, and the buttons it draws there.
void expectCloseBoxOnly(const QWidget* window, const char* what) {
    const std::vector<std::string> actions = allowedActions(window);
    const auto allows = [&](const char* action) {
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    };
    EXPECT_TRUE(allows("_NET_WM_ACTION_CLOSE")) << what;
    EXPECT_TRUE(allows("_NET_WM_ACTION_MOVE")) << what;
    for (const char* forbidden : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                  "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_FALSE(allows(forbidden)) << what << ": " << forbidden;
    EXPECT_EQ(titleBarButtons(window), 1) << what;
}

TEST_F(WindowManager, TitleBarsHoldOnlyACloseBox) {
    startAndWaitForFrame({named("a")});
    expectCloseBoxOnly(form.get(), "main window");

    const auto inspect = [](const char* what) {
        return [what](QWidget* dialog) {
            EXPECT_TRUE(waitFor([&] { return framed(dialog); })) << what;
            expectCloseBoxOnly(dialog, what);
            ModalAnswerer::reject()(dialog);
        };
    };
    {
        ModalAnswerer answers({inspect("add form")}, 30000);
        part<QPushButton>(*form, "Tuika")->click();
        EXPECT_EQ(answers.answered(), 1);
    }
    editinput::clickRow(grid(), 0);
    ASSERT_TRUE(part<QPushButton>(*form, "Henkou")->isEnabled());
    {
        ModalAnswerer answers({inspect("change form")}, 30000);
        part<QPushButton>(*form, "Henkou")->click();
        EXPECT_EQ(answers.answered(), 1);
    }
    {
        ModalAnswerer answers({inspect("about box")}, 30000);
        form->showAbout();
        EXPECT_EQ(answers.answered(), 1);
    }
}

}  // namespace
