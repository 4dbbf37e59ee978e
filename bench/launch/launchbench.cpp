// Launch to the first window of any X11 program, watched from outside the
// same way for every program: the time from starting it until its first
// top-level window is mapped. Then, with --quit, the window is asked to close
// (WM_DELETE_WINDOW, as a window manager does) and the time until the program
// and every process it started are gone. Between the two, a user's steps
// through XTest: --login PASSWORD --at X,Y (a click at X,Y in the window opens
// a dialog; once it has the focus the password is typed with Enter; timed
// until the dialog is gone), --click X,Y, --wait-processes N (until the
// program runs N processes below it), --stop (before quitting, every process
// below the program is stopped, as if stuck for good).
//
//   launchbench [--login PASSWORD --at X,Y] [--click X,Y] [--wait-processes N]
//               [--stop] [--quit] [--settle MS] -- PROGRAM ARGS...
//
// Prints "window_ms: N", with --login "dialog_ms" and "login_ms", and with
// --quit "processes: N" and "gone_ms: N"; exits non-zero when a step failed.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The next event, or null after timeoutMs.
xcb_generic_event_t* nextEvent(xcb_connection_t* c, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c))
            return e;
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 until - Clock::now())
                                 .count());
        if (left <= 0)
            return nullptr;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, left);
    }
}

// Every process below pid (a process's children, theirs, ...).
std::set<pid_t> descendants(pid_t pid) {
    std::set<pid_t> found{pid};
    bool grew = true;
    while (grew) {
        grew = false;
        DIR* d = opendir("/proc");
        while (dirent* e = d ? readdir(d) : nullptr) {
            const pid_t p = pid_t(std::atoi(e->d_name));
            if (p <= 0 || found.count(p))
                continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            char state = 0;
            int ppid = 0;
            std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid);
            if (found.count(ppid)) {
                found.insert(p);
                grew = true;
            }
        }
        if (d)
            closedir(d);
    }
    return found;
}

// Gone: no such process, or a zombie (nothing of it runs or holds memory).
bool gone(pid_t p) {
    std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

struct Point {
    int x = -1, y = -1;
};

Point point(const char* text) {
    Point p;
    std::sscanf(text, "%d,%d", &p.x, &p.y);
    return p;
}

class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }

    void watch() {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atom(c_, "WM_PROTOCOLS");
        delete_ = atom(c_, "WM_DELETE_WINDOW");
        xcb_flush(c_);
    }

    // The next top-level window mapped (64 x 64 at least), or none within
    // timeoutMs.
    xcb_window_t nextMapped(int timeoutMs) {
        xcb_window_t found = XCB_WINDOW_NONE;
        events(timeoutMs, [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_MAP_NOTIFY)
                return false;
            auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->override_redirect || small(m->window))
                return false;
            found = m->window;
            return true;
        });
        return found;
    }

    bool unmapped(xcb_window_t w, int timeoutMs) {
        return events(timeoutMs, [&](xcb_generic_event_t* e) {
            const uint8_t type = e->response_type & 0x7f;
            return (type == XCB_UNMAP_NOTIFY &&
                    reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == w) ||
                   (type == XCB_DESTROY_NOTIFY &&
                    reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == w);
        });
    }

    // The window has the keyboard focus (set by the program itself: no
    // window manager runs here), so typed keys reach it.
    bool focused(xcb_window_t w, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until) {
            xcb_get_input_focus_reply_t* f =
                xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
            const bool has = f && f->focus == w;
            std::free(f);
            if (has)
                return true;
            usleep(1000);
        }
        return false;
    }

    void close(xcb_window_t w) { send(w, delete_); }

    void click(xcb_window_t w, Point p) {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, w, root_, int16_t(p.x), int16_t(p.y)), nullptr);
        if (!at)
            return;
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x,
                            at->dst_y, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        std::free(at);
        xcb_flush(c_);
    }

    // Digits, plain letters and Return (0xff0d) only: what a password of
    // the benchmark uses.
    void type(const std::string& text) {
        for (char ch : text)
            key(uint32_t(uint8_t(ch)));
        key(0xff0d);
        xcb_flush(c_);
    }

private:
    // Tray icons and the like are no program window.
    bool small(xcb_window_t w) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        const bool tiny = !g || g->width < 64 || g->height < 64;
        std::free(g);
        return tiny;
    }

    template <typename F> bool events(int timeoutMs, F match) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     until - Clock::now())
                                     .count());
            xcb_generic_event_t* e = nextEvent(c_, left > 0 ? left : 0);
            if (!e)
                return false;
            const bool hit = match(e);
            std::free(e);
            if (hit)
                return true;
        }
    }

    void send(xcb_window_t w, xcb_atom_t what) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = protocols_;
        m.data.data32[0] = what;
        m.data.data32[1] = XCB_CURRENT_TIME;
        m.data.data32[2] = w;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }

    void key(uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, uint8_t(count)), nullptr);
        if (!map)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k) {
            if (syms[k * map->keysyms_per_keycode] != keysym)
                continue;
            const uint8_t code = uint8_t(setup->min_keycode + k);
            xcb_test_fake_input(c_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
            break;
        }
        std::free(map);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE, delete_ = XCB_ATOM_NONE;
};

} // namespace

int main(int argc, char** argv) {
    bool quit = false, stop = false;
    int settleMs = 0, waitProcesses = 0;
    const char* password = nullptr;
    Point loginAt, clickAt;
    int i = 1;
    for (; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--quit"))
            quit = true;
        else if (!std::strcmp(argv[i], "--stop"))
            stop = true;
        else if (!std::strcmp(argv[i], "--settle") && more)
            settleMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--login") && more)
            password = argv[++i];
        else if (!std::strcmp(argv[i], "--at") && more)
            loginAt = point(argv[++i]);
        else if (!std::strcmp(argv[i], "--click") && more)
            clickAt = point(argv[++i]);
        else if (!std::strcmp(argv[i], "--wait-processes") && more)
            waitProcesses = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: launchbench [--login PASSWORD --at X,Y] [--click X,Y] "
                             "[--wait-processes N] [--quit] [--settle MS] -- PROGRAM ARGS...\n");
        return 2;
    }
    Display x;
    if (!x.ok()) {
        std::fprintf(stderr, "launchbench: no X display\n");
        return 2;
    }
    x.watch();

    const Clock::time_point t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[i], argv + i);
        _exit(127);
    }
    auto finish = [&](int rc) {
        for (pid_t p : descendants(pid))
            kill(p, SIGKILL);
        waitpid(pid, nullptr, 0);
        return rc;
    };
    auto failed = [&](const char* why) {
        std::fprintf(stderr, "launchbench: %s\n", why);
        return finish(1);
    };

    const xcb_window_t window = x.nextMapped(30000);
    if (!window)
        return failed("no window");
    std::printf("window_ms: %.1f\n", msSince(t0));
    std::fflush(stdout);

    if (password) {
        const Clock::time_point t = Clock::now();
        x.click(window, loginAt);
        const xcb_window_t dialog = x.nextMapped(10000);
        if (!dialog || !x.focused(dialog, 10000))
            return failed("no login dialog");
        std::printf("dialog_ms: %.1f\n", msSince(t));
        const Clock::time_point entered = Clock::now();
        x.type(password);
        if (!x.unmapped(dialog, 30000))
            return failed("the login did not end");
        std::printf("login_ms: %.1f\n", msSince(entered));
    }
    if (clickAt.x >= 0) {
        usleep(useconds_t(settleMs) * 1000); // the window laid out anew
        x.click(window, clickAt);
    }
    if (waitProcesses > 0) {
        const Clock::time_point t = Clock::now();
        while (descendants(pid).size() < size_t(waitProcesses) + 1 && msSince(t) < 20000)
            usleep(20000);
        if (descendants(pid).size() < size_t(waitProcesses) + 1)
            return failed("the processes did not start");
    }
    if (quit) {
        if (settleMs > 0)
            usleep(useconds_t(settleMs) * 1000);
        const std::set<pid_t> all = descendants(pid);
        if (stop) // stuck for good: none can leave on its own
            for (pid_t p : all)
                if (p != pid)
                    kill(p, SIGSTOP);
        const Clock::time_point q = Clock::now();
        x.close(window);
        double goneMs = -1;
        while (msSince(q) < 10000) {
            waitpid(pid, nullptr, WNOHANG);
            bool left = false;
            for (pid_t p : all)
                left = left || !gone(p);
            if (!left) {
                goneMs = msSince(q);
                break;
            }
            usleep(2000);
        }
        std::printf("processes: %zu\n", all.size());
        std::printf("gone_ms: %.1f\n", goneMs);
        if (goneMs < 0)
            return finish(1);
    }
    return finish(0);
}
