// The XSMP client. libSM reads and writes with blocking calls and no time limit of its own,
// so the whole session runs on a thread of its own: it opens the connection, answers saves
// itself (nothing is saved), and hands the event loop only the word to end, through a pipe.
// A watchdog bounds each message: a manager that stops in the middle of one, or stops
// reading our answers, is cut off, and the program goes on without a session.
#include "ui/session.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ui {

using Clock = std::chrono::steady_clock;

namespace {

// How long one message may take, to read or to answer: a manager slower than that has
// stalled (a byte at a time, or half a message and nothing more).
constexpr std::chrono::milliseconds kMessageWait{2000};
// How long the program's end waits for the session thread to say goodbye, and again once
// its connection has been cut.
constexpr std::chrono::milliseconds kGoodbyeWait{250};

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

void Poke(int fd) {
    const char byte = 1;
    // A full pipe has its byte already.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
}

// Whether fd became readable within the limit.
bool Readable(int fd, std::chrono::milliseconds limit) {
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

struct SessionClient::Link {
    std::vector<std::string> Command;
    int Wake[2] = {-1, -1};  // a byte once the manager said to die
    int Stop[2] = {-1, -1};  // a byte when the program ends
    int Done[2] = {-1, -1};  // a byte once the session thread has finished
    std::atomic<bool> Died{false};
    bool Broken = false;  // the session thread's: the manager sent an error we cannot go on from

    // Between the session thread, its watchdog and the program's end.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Ending = false;  // the program ends, or the session thread does
    bool Opened = false;  // the connection is open: Socket may be cut
    int Socket = -1;      // the connection's, while the session thread uses it
    bool InMessage = false;
    Clock::time_point MessageSince;
    bool Stalled = false;  // the watchdog cut a message off

    ~Link() {
        for (int* pipe : {Wake, Stop, Done})
            for (int i : {0, 1})
                if (pipe[i] >= 0) close(pipe[i]);
    }

    void Run();
    void Watch();
    void SaveYourself(SmcConn conn);
};

namespace {

// The one session, for libICE's error handlers, which are given no data of ours. Only the
// session thread calls libICE.
SessionClient::Link* Current = nullptr;

// NOTE: libSM's and libICE's default error handlers end the process. Ours return, and the
// session is left once the call that met the error is over.
void OnIoError(IceConn) {}
void OnIceError(IceConn, Bool, int, unsigned long, int, int severity, IcePointer) {
    if (severity != IceCanContinue && Current != nullptr) Current->Broken = true;
}
void OnSmcError(SmcConn, Bool, int, unsigned long, int, int severity, SmPointer) {
    if (severity != IceCanContinue && Current != nullptr) Current->Broken = true;
}

void OnSaveYourself(SmcConn conn, SmPointer data, int, Bool, int, Bool) {
    static_cast<SessionClient::Link*>(data)->SaveYourself(conn);
}
void OnDie(SmcConn, SmPointer data) {
    auto* link = static_cast<SessionClient::Link*>(data);
    link->Died = true;
    Poke(link->Wake[1]);
}
void OnSaveComplete(SmcConn, SmPointer) {}
void OnShutdownCancelled(SmcConn, SmPointer) {}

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

SessionClient::~SessionClient() {
    if (!Shared) return;
    bool opened;
    {
        const std::lock_guard<std::mutex> lock(Shared->Lock);
        Shared->Ending = true;
        opened = Shared->Opened;
    }
    Shared->Changed.notify_all();
    Poke(Shared->Stop[1]);
    // A thread still opening the connection waits on the manager with no bound: it is left
    // to the end of the process. One that is open says goodbye, or is cut off.
    bool done = Readable(Shared->Done[0], opened ? kGoodbyeWait : std::chrono::milliseconds(0));
    if (!done && opened) {
        {
            const std::lock_guard<std::mutex> lock(Shared->Lock);
            if (Shared->Socket >= 0) shutdown(Shared->Socket, SHUT_RDWR);
        }
        done = Readable(Shared->Done[0], kGoodbyeWait);
    }
    if (done)
        Worker.join();
    else
        Worker.detach();
}

void SessionClient::Join(std::vector<std::string> command) {
    const char* manager = std::getenv("SESSION_MANAGER");
    if (manager == nullptr || *manager == '\0' || Shared) return;
    if (!IsSessionAddressList(manager)) {
        std::fprintf(stderr,
                     "rings: SESSION_MANAGER is no list of session manager addresses; going on "
                     "without a session\n");
        return;
    }
    auto link = std::make_shared<Link>();
    link->Command = std::move(command);
    for (int* pipe : {link->Wake, link->Stop, link->Done})
        if (pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::fprintf(stderr, "rings: cannot join the session: %s\n", std::strerror(errno));
            return;
        }
    Current = link.get();
    IceSetIOErrorHandler(OnIoError);
    IceSetErrorHandler(OnIceError);
    SmcSetErrorHandler(OnSmcError);
    // A manager gone while we write to it is an error to handle, not a signal that ends us.
    signal(SIGPIPE, SIG_IGN);
    Shared = link;
    // The thread keeps the link for as long as it runs, even past the program's end.
    Worker = std::thread([link] {
        link->Run();
        Poke(link->Done[1]);
    });
}

int SessionClient::Descriptor() const {
    return Shared ? Shared->Wake[0] : -1;
}

bool SessionClient::Take() {
    if (!Shared) return false;
    char bytes[16];
    while (read(Shared->Wake[0], bytes, sizeof bytes) > 0) {
    }
    return Shared->Died;
}

void SessionClient::Link::Run() {
    SmcCallbacks callbacks{};
    callbacks.save_yourself = {OnSaveYourself, this};
    callbacks.die = {OnDie, this};
    callbacks.save_complete = {OnSaveComplete, this};
    callbacks.shutdown_cancelled = {OnShutdownCancelled, this};
    char error[256] = {};
    char* id = nullptr;
    SmcConn conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                     SmcSaveYourselfProcMask | SmcDieProcMask |
                                         SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
                                     &callbacks, nullptr, &id, sizeof error, error);
    std::free(id);
    if (conn == nullptr) {
        const std::lock_guard<std::mutex> lock(Lock);
        if (!Ending)
            std::fprintf(stderr, "rings: cannot join the session: %s\n",
                         error[0] ? error : "the session manager did not answer");
        return;
    }
    IceConn ice = SmcGetIceConnection(conn);
    const int fd = IceConnectionNumber(ice);
    // The watchdog's bound, should it not be there in time itself.
    const timeval stalled{kMessageWait.count() / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stalled, sizeof stalled);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stalled, sizeof stalled);
    {
        const std::lock_guard<std::mutex> lock(Lock);
        Socket = fd;
        Opened = true;
    }
    std::thread watchdog([this] { Watch(); });
    const char* why = nullptr;  // why the session was left, if the manager is to blame
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {Stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            why = "cannot wait for the session manager";
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents == 0) continue;
        {
            const std::lock_guard<std::mutex> lock(Lock);
            InMessage = true;
            MessageSince = Clock::now();
        }
        Changed.notify_all();
        const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
        bool cut;
        {
            const std::lock_guard<std::mutex> lock(Lock);
            InMessage = false;
            // On a busy machine the socket's own bound may end the read before the watchdog
            // is run: a message that failed once it had taken the bound stalled all the same.
            cut = Stalled || (status != IceProcessMessagesSuccess &&
                              Clock::now() - MessageSince >= kMessageWait);
        }
        Changed.notify_all();
        if (cut) {
            why = "the session manager stalled in the middle of a message";
            break;
        }
        if (status != IceProcessMessagesSuccess) {
            why = "the session manager went away";
            break;
        }
        if (Broken) {
            why = "the session manager sent a message in error";
            break;
        }
    }
    bool ending;
    {
        const std::lock_guard<std::mutex> lock(Lock);
        ending = Ending;
        Ending = true;  // for the watchdog
        Socket = -1;    // closed below: nobody may cut it any more
    }
    Changed.notify_all();
    watchdog.join();
    if (why != nullptr && !ending && !Died)
        std::fprintf(stderr, "rings: %s; going on without a session\n", why);
    // The goodbye is a few bytes; a manager that reads nothing does not hold the end up.
    const timeval brief{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &brief, sizeof brief);
    SmcCloseConnection(conn, 0, nullptr);
}

// Sleeps while no message is under way; cuts the connection off when one takes too long,
// which ends the blocked read or write at once.
void SessionClient::Link::Watch() {
    std::unique_lock<std::mutex> lock(Lock);
    while (!Ending) {
        if (!InMessage) {
            Changed.wait(lock);
            continue;
        }
        const Clock::time_point since = MessageSince;
        if (Changed.wait_until(lock, since + kMessageWait,
                               [&] { return Ending || !InMessage || MessageSince != since; }))
            continue;
        Stalled = true;
        if (Socket >= 0) shutdown(Socket, SHUT_RDWR);
        Changed.wait(lock, [&] { return Ending || !InMessage; });
    }
}

// Nothing to save: the program keeps nothing between runs. The session only needs to know
// how to start it again, and then that it is done.
void SessionClient::Link::SaveYourself(SmcConn conn) {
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
    SmcSetProperties(conn, 4, props);
    // NOTE: a save before a shutdown closes nothing yet, whatever the interaction style: the
    // log-off may still be cancelled, and a closed board cannot be taken back. The board's
    // close query runs when the manager says to die.
    SmcSaveYourselfDone(conn, True);
}

}  // namespace ui
