// Shows the program to a person who has no display: runs it on a private desktop, drags the
// ring once with the right button, and saves pictures of before and after.
//   demo_driver --probe            exits 0 when $DISPLAY can be opened
//   demo_driver --demo RINGS DIR   the demo; pictures go to DIR
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "tests/x11/harness.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--probe") == 0) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const bool ok = !xcb_connection_has_error(c);
        xcb_disconnect(c);
        return ok ? 0 : 1;
    }
    if (argc != 4 || std::strcmp(argv[1], "--demo") != 0) {
        std::cerr << "usage: demo_driver --probe | --demo RINGS DIR\n";
        return 2;
    }
    const std::string dir = argv[3];
    mkdir(dir.c_str(), 0755);
    try {
        xt::Desktop desktop;
        xt::Client x(desktop.Display());
        xt::Process rings({argv[2]}, {"DISPLAY=" + desktop.Display()}, dir + "/rings.log");
        const xcb_window_t board = x.Find("Form1");
        const xcb_window_t drag = x.Find("Form2");
        const xcb_window_t entry = x.Find("rings");
        x.Find("Form4");
        if (!x.SyncProgram(entry)) throw std::runtime_error("the program does not answer");
        // The before picture once the board is mapped and painted: its panel shows white
        // through the drag ring's hole, and the compositor has blended the ring.
        const xt::Rect d = x.Outer(drag);
        xt::Picture before;
        const bool painted = xt::WaitUntil([&] {
            if (!x.Viewable(board)) return false;
            before = x.Screenshot();
            return before.At(d.X + 180, d.Y + 180) == 0xFFFFFFu &&
                   before.At(d.X + 176, d.Y + 40) != 0x8080FFu;
        });
        if (!painted) throw std::runtime_error("the board was not painted");
        before.SavePng(dir + "/before.png");

        x.MovePointer(d.X + 176, d.Y + 40);
        x.Press(3);
        for (int step = 1; step <= 10; ++step)
            x.MovePointer(d.X + 176 + 10 * step, d.Y + 40 + 8 * step);
        x.SyncWindowManager();
        x.SyncProgram(entry);
        x.Release(3);
        x.SyncProgram(entry);
        x.Screenshot().SavePng(dir + "/after.png");

        x.DeleteWindow(board);
        const auto status = rings.Wait(std::chrono::milliseconds(5000));
        std::cout << "The program ran on a private display; pictures:\n  " << dir
                  << "/before.png\n  " << dir << "/after.png\n";
        return status == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "demo: " << e.what() << "\n";
        return 1;
    }
}
