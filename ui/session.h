// The desktop's session: through XSMP (libSM over ICE) the session manager asks the program
// to save itself and, on log-off, to end. Only where SESSION_MANAGER names one; without it,
// or once it is gone, the program runs as it always does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ui {

// Whether SESSION_MANAGER's value has the form of libICE's address list, so that libICE is
// handed nothing it would choke on (it says a line for each piece of junk): at most
// kMostSessionAddresses comma-separated `local/HOST:PATH`, `unix/HOST:PATH` or
// `tcp/HOST:PORT` (also `inet` and `inet6`, as some transports name themselves), in at
// most kMostSessionBytes printable characters.
constexpr size_t kMostSessionBytes = 4096;
constexpr size_t kMostSessionAddresses = 16;
bool IsSessionAddressList(std::string_view value);

class SessionClient {
  public:
    SessionClient() = default;
    // Within a bound, whatever the session manager does meanwhile.
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Joins the session SESSION_MANAGER names, if any; command starts the program again
    // when the session is restored. Returns at once: the session runs on a thread of its own.
    void Join(std::vector<std::string> command);
    // Readable once the session manager has told the program to end; -1 without a session.
    int Descriptor() const;
    // True once the session manager has told the program to end. Never waits.
    bool Take();

    // What the session thread shares with the program; kept by whichever of them lasts.
    struct Link;

  private:
    std::shared_ptr<Link> Shared;
    std::thread Worker;
};

}  // namespace ui
