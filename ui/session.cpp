// The XSMP client. libSM opens its connection with blocking reads and no time limit, so it
// is opened on a thread of its own while the windows are made, and handed to the event loop
// once open; a manager that never answers leaves the program without a session, never
// stuck. From then on libSM runs on the main thread only, from the event loop.
#include "ui/session.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ui {

namespace {

// How long one read or write of a message may stall once the connection is open: the loop
// reads only when poll() says there is something, so only a manager that stops in the
// middle of a message makes it wait, and the session is then left.
constexpr timeval kStalled{10, 0};

// The one client, for libICE's error handlers, which are given no data of ours.
SessionClient* Client = nullptr;

// NOTE: libSM's and libICE's default error handlers end the process. Ours return, and the
// session is left once the call that met the error is over.
void OnIoError(IceConn) {}
void OnIceError(IceConn, Bool, int, unsigned long, int, int severity, IcePointer) {
    if (severity != IceCanContinue && Client != nullptr) Client->Failed();
}
void OnSmcError(SmcConn, Bool, int, unsigned long, int, int severity, SmPointer) {
    if (severity != IceCanContinue && Client != nullptr) Client->Failed();
}

void OnSaveYourself(SmcConn, SmPointer data, int, Bool, int, Bool) {
    static_cast<SessionClient*>(data)->SaveYourself();
}
void OnDie(SmcConn, SmPointer data) {
    static_cast<SessionClient*>(data)->Die();
}
void OnSaveComplete(SmcConn, SmPointer) {}
void OnShutdownCancelled(SmcConn, SmPointer) {}

// A host as a transport names it: a name or dotted address, or an IPv6 one in brackets.
bool IsHost(std::string_view host) {
    if (host.size() > 255) return false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

// NOTE: a socket's path fits sockaddr_un (108 bytes with its end); a leading '@' names an
// abstract one.
bool IsSocketPath(std::string_view path) {
    return !path.empty() && path.size() < 108 && (path.front() == '/' || path.front() == '@');
}

bool IsPort(std::string_view port) {
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = std::stoi(std::string(port));
    return number >= 1 && number <= 65535;
}

bool IsSessionAddress(std::string_view address) {
    const size_t slash = address.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view transport = address.substr(0, slash), rest = address.substr(slash + 1);
    if (transport == "local" || transport == "unix") {
        const size_t colon = rest.find(':');
        return colon != std::string_view::npos && IsHost(rest.substr(0, colon)) &&
               IsSocketPath(rest.substr(colon + 1));
    }
    if (transport == "tcp" || transport == "inet" || transport == "inet6") {
        // The port follows the last colon: an IPv6 host holds colons of its own.
        const size_t colon = rest.rfind(':');
        return colon != std::string_view::npos && colon != 0 && IsHost(rest.substr(0, colon)) &&
               IsPort(rest.substr(colon + 1));
    }
    return false;
}

std::string UserName() {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return std::to_string(getuid());
}

SmcConn Smc(void* connection) {
    return static_cast<SmcConn>(connection);
}

}  // namespace

bool IsSessionAddressList(std::string_view value) {
    if (value.empty() || value.size() > kMostSessionBytes) return false;
    for (const char c : value)
        if (c <= ' ' || c > '~') return false;
    size_t count = 0;
    for (size_t at = 0; at <= value.size(); ++count) {
        if (count == kMostSessionAddresses) return false;
        const size_t comma = std::min(value.find(',', at), value.size());
        if (!IsSessionAddress(value.substr(at, comma - at))) return false;
        at = comma + 1;
    }
    return true;
}

SessionClient::Opening::~Opening() {
    for (int fd : Done)
        if (fd >= 0) close(fd);
}

SessionClient::~SessionClient() {
    // An opener still waiting for its answer is left to the end of the process.
    if (Opener.joinable()) Opener.detach();
    if (Connection != nullptr) SmcCloseConnection(Smc(Connection), 0, nullptr);
    if (Client == this) Client = nullptr;
}

void SessionClient::Join(std::vector<std::string> command) {
    const char* manager = std::getenv("SESSION_MANAGER");
    if (manager == nullptr || *manager == '\0' || Open || Connection != nullptr) return;
    if (!IsSessionAddressList(manager)) {
        std::fprintf(stderr,
                     "rings: SESSION_MANAGER is no list of session manager addresses; going on "
                     "without a session\n");
        return;
    }
    Command = std::move(command);
    Client = this;
    IceSetIOErrorHandler(OnIoError);
    IceSetErrorHandler(OnIceError);
    SmcSetErrorHandler(OnSmcError);
    // A manager gone while we write to it is an error to handle, not a signal that ends us.
    signal(SIGPIPE, SIG_IGN);
    auto open = std::make_shared<Opening>();
    if (pipe2(open->Done, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "rings: cannot join the session: %s\n", std::strerror(errno));
        return;
    }
    Open = open;
    // NOTE: libSM calls the callbacks only from IceProcessMessages, which runs on the main
    // thread once the connection is handed over; the opener calls none.
    SmcCallbacks callbacks{};
    callbacks.save_yourself = {OnSaveYourself, this};
    callbacks.die = {OnDie, this};
    callbacks.save_complete = {OnSaveComplete, this};
    callbacks.shutdown_cancelled = {OnShutdownCancelled, this};
    Opener = std::thread([open, callbacks]() mutable {
        char* id = nullptr;
        open->Connection =
            SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                              SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask |
                                  SmcShutdownCancelledProcMask,
                              &callbacks, nullptr, &id, sizeof open->Error, open->Error);
        std::free(id);
        const char done = 1;
        // Cannot fail: the pipe is empty, and its reader keeps it until it has read.
        [[maybe_unused]] const ssize_t written = write(open->Done[1], &done, 1);
    });
}

int SessionClient::Descriptor() const {
    if (Connection != nullptr) return IceConnectionNumber(SmcGetIceConnection(Smc(Connection)));
    return Open ? Open->Done[0] : -1;
}

void SessionClient::Opened() {
    Opener.join();
    const std::shared_ptr<Opening> open = std::move(Open);
    if (open->Connection == nullptr) {
        std::fprintf(stderr, "rings: cannot join the session: %s\n",
                     open->Error[0] ? open->Error : "the session manager did not answer");
        return;
    }
    Connection = open->Connection;
    const int fd = Descriptor();
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kStalled, sizeof kStalled);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kStalled, sizeof kStalled);
}

bool SessionClient::Take() {
    if (Connection == nullptr) {
        if (Open) Opened();
        return false;
    }
    const IceProcessMessagesStatus status =
        IceProcessMessages(SmcGetIceConnection(Smc(Connection)), nullptr, nullptr);
    if (status != IceProcessMessagesSuccess)
        Leave("the session manager went away");
    else if (Broken)
        Leave("the session manager sent a message in error");
    return Died;
}

// Nothing to save: the program keeps nothing between runs. The session only needs to know
// how to start it again, and then that it is done.
void SessionClient::SaveYourself() {
    std::vector<SmPropValue> args;
    for (std::string& arg : Command) args.push_back({static_cast<int>(arg.size()), arg.data()});
    std::string program = Command.empty() ? std::string("rings") : Command[0];
    std::string user = UserName();
    SmPropValue program_value{static_cast<int>(program.size()), program.data()};
    SmPropValue user_value{static_cast<int>(user.size()), user.data()};
    // libSM's property names and types are string literals that it takes as char*.
    char restart_name[] = SmRestartCommand, clone_name[] = SmCloneCommand,
         program_name[] = SmProgram, user_name[] = SmUserID, list[] = SmLISTofARRAY8,
         array[] = SmARRAY8;
    SmProp restart{restart_name, list, static_cast<int>(args.size()), args.data()};
    SmProp clone{clone_name, list, static_cast<int>(args.size()), args.data()};
    SmProp program_prop{program_name, array, 1, &program_value};
    SmProp user_prop{user_name, array, 1, &user_value};
    SmProp* props[] = {&restart, &clone, &program_prop, &user_prop};
    SmcSetProperties(Smc(Connection), 4, props);
    // NOTE: a save before a shutdown closes nothing yet, whatever the interaction style: the
    // log-off may still be cancelled, and a closed board cannot be taken back. The board's
    // close query runs when the manager says to die.
    SmcSaveYourselfDone(Smc(Connection), True);
}

void SessionClient::Leave(const char* why) {
    if (!Died) std::fprintf(stderr, "rings: %s; going on without a session\n", why);
    SmcCloseConnection(Smc(Connection), 0, nullptr);
    Connection = nullptr;
}

}  // namespace ui
