// A small XSMP session manager of the tests' own, on libSM's manager side: it listens where
// SESSION_MANAGER will say, takes clients on, and sends them what a log-off sends (a save,
// then the word to die), keeping what they answer to be checked.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/x11/harness.h"

namespace xt {

class SessionManager {
  public:
    SessionManager();  // listening at once
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // What SESSION_MANAGER says for a client to find it.
    const std::string& Address() const { return Ids; }

    // Handles what clients send until cond holds or the time is up; true when it held.
    bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = kNever);

    // The client that registered (the first; the tests start one).
    bool Registered() const { return !Clients.empty() && Clients.front().Id != nullptr; }
    // A save as a log-off asks for it: shutdown, no interaction, not fast.
    void SaveYourselfForShutdown();
    void Die();
    // Many saves at once, written before anything the client answers is read.
    void SaveYourselfMany(int count);
    // The first client's connection, for a test that writes to it past libSM: half a
    // message, or one a byte at a time.
    int ClientSocket() const;
    // Goes away as a crash would: every connection and listener closed without a word.
    void Vanish();

    int SavesDone() const { return Clients.empty() ? 0 : Clients.front().SavesDone; }
    bool Closed() const { return !Clients.empty() && Clients.front().Closed; }
    // A property the client set, as its list of values.
    std::vector<std::string> Property(const std::string& name) const;

    // libSM's callbacks, which reach the manager through these.
    struct Client {
        void* Conn = nullptr;  // SmsConn
        char* Id = nullptr;
        int SavesDone = 0;
        bool Closed = false;
        std::map<std::string, std::vector<std::string>> Properties;
    };
    Client* Find(void* conn);
    void Add(void* conn) {
        Clients.emplace_back();
        Clients.back().Conn = conn;
    }

  private:
    std::vector<Client> Clients;
    std::vector<void*> Connections;  // IceConn, each taken on
    int ListenCount = 0;
    void** Listeners = nullptr;  // IceListenObj*
    std::string Ids;
};

}  // namespace xt
