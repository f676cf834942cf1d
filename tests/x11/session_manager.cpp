// The tests' session manager: libSM's manager side over libICE's listeners, driven by poll()
// on their descriptors while a test waits for something.
#include "tests/x11/session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace xt {

namespace {

// The pointer is the SessionManager handed to SmsInitialize as its client data; OnNewClient passes
// it on to each callback, so they all reach the same object.
SessionManager* Manager(SmPointer data) {
    return static_cast<SessionManager*>(data);
}

// The id a client brings from an earlier session is ignored: it gets a fresh one. The string is
// allocated by libSM and belongs to the Client record until the destructor frees it; Registered()
// turns true once it is set.
Status OnRegister(SmsConn conn, SmPointer data, char* /*previous_id*/) {
    SessionManager::Client* c = Manager(data)->Find(conn);
    if (c == nullptr) return 0;
    c->Id = SmsGenerateClientID(conn);
    return SmsRegisterClientReply(conn, c->Id);
}

void OnSaveDone(SmsConn conn, SmPointer data, Bool) {
    if (SessionManager::Client* c = Manager(data)->Find(conn)) ++c->SavesDone;
}

// The reasons belong to the callback and are freed even if no record matches. Only the flag
// changes here: Conn stays set until WaitUntil sees the connection end or Vanish closes it.
void OnClose(SmsConn conn, SmPointer data, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    if (SessionManager::Client* c = Manager(data)->Find(conn)) c->Closed = true;
}

// libSM hands over the array and each property in it, so both are freed here, also when the
// connection has no record.
void OnSetProperties(SmsConn conn, SmPointer data, int count, SmProp** props) {
    SessionManager::Client* c = Manager(data)->Find(conn);
    for (int i = 0; i < count; ++i) {
        if (c != nullptr) {
            std::vector<std::string>& values = c->Properties[props[i]->name];
            // A property set again replaces its old values instead of adding to them.
            values.clear();
            // Values are counted bytes, not terminated strings, so each is copied by its length.
            for (int v = 0; v < props[i]->num_vals; ++v)
                values.emplace_back(static_cast<const char*>(props[i]->vals[v].value),
                                    props[i]->vals[v].length);
        }
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

// These handlers do nothing, yet must be there: OnNewClient's mask tells libSM that every callback
// is filled in.
void OnInteractRequest(SmsConn, SmPointer, int) {}
void OnInteractDone(SmsConn, SmPointer, Bool) {}
void OnSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void OnPhase2Request(SmsConn conn, SmPointer) {
    SmsSaveYourselfPhase2(conn);
}
void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
// Answers with an empty list, since a client that asks for its properties waits for a reply.
void OnGetProperties(SmsConn conn, SmPointer) {
    SmsReturnProperties(conn, 0, nullptr);
}

Status OnNewClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* cb,
                   char** /*failure*/) {
    // The record exists before the client registers, so its Id is null until OnRegister finds it
    // by this connection.
    Manager(data)->Add(conn);
    *mask = ~0ul;
    cb->register_client = {OnRegister, data};
    cb->interact_request = {OnInteractRequest, data};
    cb->interact_done = {OnInteractDone, data};
    cb->save_yourself_request = {OnSaveRequest, data};
    cb->save_yourself_phase2_request = {OnPhase2Request, data};
    cb->save_yourself_done = {OnSaveDone, data};
    cb->close_connection = {OnClose, data};
    cb->set_properties = {OnSetProperties, data};
    cb->delete_properties = {OnDeleteProperties, data};
    cb->get_properties = {OnGetProperties, data};
    return 1;
}

// Any local client is welcome: the tests' desktop is private.
Bool AnyHost(char*) {
    return True;
}

// NOTE: libICE's default I/O error handler ends the process; a client that goes is no error
// here, its connection is closed where the error shows.
void OnIoError(IceConn) {}

// Guards the one manager at a time: libSM's new-client callback and libICE's I/O error handler are
// set for the whole process, so a second manager would take over the first one's.
SessionManager* Current = nullptr;

}  // namespace

SessionManager::SessionManager() {
    if (Current != nullptr) Fail("one session manager at a time");
    Current = this;
    IceSetIOErrorHandler(OnIoError);
    char error[256] = {};
    if (!SmsInitialize("rings-tests", "1", OnNewClient, this, AnyHost, sizeof error, error))
        Fail(std::string("cannot start the session manager: ") + error);
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&ListenCount, &listeners, sizeof error, error))
        Fail(std::string("the session manager cannot listen: ") + error);
    Listeners = reinterpret_cast<void**>(listeners);
    // Host-based admission is asked for twice: SmsInitialize's AnyHost covers the XSMP protocol,
    // this one the ICE connection beneath it, on each listener.
    for (int i = 0; i < ListenCount; ++i) IceSetHostBasedAuthProc(listeners[i], AnyHost);
    char* ids = IceComposeNetworkIdList(ListenCount, listeners);
    Ids = ids;
    std::free(ids);
}

// Vanish may have run already; it leaves nulls and empty lists behind, so running it again does
// nothing. The ids outlive the connections and are freed here.
SessionManager::~SessionManager() {
    Vanish();
    for (Client& c : Clients) std::free(c.Id);
    Current = nullptr;
}

// The pointer goes into the Clients vector, so it holds only until the next Add.
SessionManager::Client* SessionManager::Find(void* conn) {
    for (Client& c : Clients)
        if (c.Conn == conn) return &c;
    return nullptr;
}

// Callbacks run inside this call, from IceProcessMessages, on the caller's thread. The condition
// is tested before the clock, so one that already holds succeeds even with no time left.
bool SessionManager::WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    auto* listeners = reinterpret_cast<IceListenObj*>(Listeners);
    while (!cond()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Whole milliseconds only: with 0.7 ms left the count is 0 and the wait is over.
        if (left.count() <= 0) return false;
        // Listeners come first, then connections: with 2 listeners, Connections[0] is at fds[2].
        // The loops below rely on this order.
        std::vector<pollfd> fds;
        for (int i = 0; i < ListenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (void* c : Connections)
            fds.push_back({IceConnectionNumber(static_cast<IceConn>(c)), POLLIN, 0});
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) continue;
        // Connections taken on now are read from the next round, once polled.
        const size_t polled = Connections.size();
        for (int i = 0; i < ListenCount; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            IceAcceptStatus status;
            if (IceConn ice = IceAcceptConnection(listeners[i], &status))
                Connections.push_back(ice);
        }
        // Lost connections are gathered first, as erasing one inside the loop would shift
        // Connections against fds.
        std::vector<void*> gone;
        for (size_t i = 0; i < polled; ++i) {
            if (!(fds[ListenCount + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto* ice = static_cast<IceConn>(Connections[i]);
            if (IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess)
                gone.push_back(ice);
        }
        for (void* ice : gone) {
            // The record stays with its Conn nulled, so a test can still read the properties and
            // saves of a client that left. SmsCleanUp comes before the ICE connection is closed,
            // as it still uses it.
            for (Client& c : Clients)
                if (c.Conn != nullptr && SmsGetIceConnection(static_cast<SmsConn>(c.Conn)) == ice) {
                    c.Closed = true;
                    SmsCleanUp(static_cast<SmsConn>(c.Conn));
                    c.Conn = nullptr;
                }
            // Without negotiation the close is immediate, not a request the other side has to
            // agree to.
            IceSetShutdownNegotiation(static_cast<IceConn>(ice), False);
            IceCloseConnection(static_cast<IceConn>(ice));
            std::erase(Connections, ice);
        }
    }
    return true;
}

void SessionManager::SaveYourselfForShutdown() {
    if (Clients.empty() || Clients.front().Conn == nullptr) Fail("no client to save");
    SmsSaveYourself(static_cast<SmsConn>(Clients.front().Conn), SmSaveBoth, True,
                    SmInteractStyleNone, False);
    IceFlush(SmsGetIceConnection(static_cast<SmsConn>(Clients.front().Conn)));
}

// Only sends the word; Closed changes in a later WaitUntil, when the client's closing message or
// the end of its connection is handled.
void SessionManager::Die() {
    if (Clients.empty() || Clients.front().Conn == nullptr) Fail("no client to end");
    SmsDie(static_cast<SmsConn>(Clients.front().Conn));
    IceFlush(SmsGetIceConnection(static_cast<SmsConn>(Clients.front().Conn)));
}

void SessionManager::SaveYourselfMany(int count) {
    if (Clients.empty() || Clients.front().Conn == nullptr) Fail("no client to save");
    auto* conn = static_cast<SmsConn>(Clients.front().Conn);
    for (int i = 0; i < count; ++i)
        SmsSaveYourself(conn, SmSaveBoth, True, SmInteractStyleNone, False);
    IceFlush(SmsGetIceConnection(conn));
}

// The descriptor remains libICE's, and WaitUntil goes on polling it, so the caller must not close
// it.
int SessionManager::ClientSocket() const {
    if (Clients.empty() || Clients.front().Conn == nullptr) Fail("no client connected");
    return IceConnectionNumber(SmsGetIceConnection(static_cast<SmsConn>(Clients.front().Conn)));
}

void SessionManager::Vanish() {
    for (Client& c : Clients)
        if (c.Conn != nullptr) {
            SmsCleanUp(static_cast<SmsConn>(c.Conn));
            c.Conn = nullptr;
        }
    // Covers connections that never became an XSMP client too. Closed is not set on this path,
    // unlike in WaitUntil.
    for (void* ice : Connections) {
        IceSetShutdownNegotiation(static_cast<IceConn>(ice), False);
        IceCloseConnection(static_cast<IceConn>(ice));
    }
    Connections.clear();
    if (Listeners != nullptr) {
        IceFreeListenObjs(ListenCount, reinterpret_cast<IceListenObj*>(Listeners));
        Listeners = nullptr;
        ListenCount = 0;
    }
}

// An unknown property and one set with no values both give an empty list.
std::vector<std::string> SessionManager::Property(const std::string& name) const {
    if (Clients.empty()) return {};
    auto it = Clients.front().Properties.find(name);
    return it == Clients.front().Properties.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace xt
