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
    ~SessionClient();
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    // Joins the session SESSION_MANAGER names, if any; command starts the program again
    // when the session is restored. Returns at once: the connection is opened meanwhile.
    void Join(std::vector<std::string> command);
    // Readable when the session has something for Take(); -1 without a session.
    int Descriptor() const;
    // Handles what the session manager sent; true once it has told the program to end.
    bool Take();

    // What the session manager's messages do; called by libSM from within Take().
    void SaveYourself();
    void Die() { Died = true; }
    void Failed() { Broken = true; }

  private:
    // What the opener thread made of the connection; shared with it, so that an opener
    // still waiting when the program ends writes into nothing freed.
    struct Opening {
        void* Connection = nullptr;  // the SmcConn, or null
        char Error[256] = {};
        int Done[2] = {-1, -1};  // a byte is written to Done[1] when the opener is done
        ~Opening();
    };

    void Opened();  // the opener is done, for good or ill
    void Leave(const char* why);

    std::vector<std::string> Command;
    std::thread Opener;
    std::shared_ptr<Opening> Open;  // while the opener runs
    void* Connection = nullptr;     // the SmcConn, once open
    bool Died = false;
    bool Broken = false;  // the manager sent an error we cannot go on from
};

}  // namespace ui
