#pragma once
// The TCP socket behind one driver connection. The FreeTDS driver does not expose its socket, and no
// ODBC call ends a login or a fetch that waits on a server gone silent: SQLCancel returns at once but
// leaves the read blocked. Shutting the socket down from another thread ends it within milliseconds.
// So the socket is found among the process's descriptors: the one stream socket that appeared while
// this connection logged in and that no other connection has claimed. That is certain only while
// this login is the process's only one: when two run at once (two requests beside each other, each
// logging in), neither claims a socket nor shuts one down during its login, and their ladders end
// them by their deadlines and by giving their workers up.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace db {

class ConnectionSocket
{
public:
    ConnectionSocket() = default;
    ~ConnectionSocket();
    ConnectionSocket(const ConnectionSocket&) = delete;
    ConnectionSocket& operator=(const ConnectionSocket&) = delete;

    /// Notes the sockets the process holds before the driver opens its own to the server's port
    /// (nullopt where the driver learns the port itself, from an instance name or its configuration).
    void beginLogin(std::optional<uint16_t> serverPort);
    /// After a successful login: claims the socket the driver opened. Without a certain match nothing
    /// is claimed, and shutdown() during the session does nothing rather than touch a socket of
    /// another connection.
    void endLogin();
    /// Ends whatever waits on the connection's socket: during a login, when it is the process's only
    /// one, every connecting or connected TCP socket opened since beginLogin() that no other
    /// connection holds; afterwards the claimed one. Any thread. Besides other logins under way it
    /// does nothing during a login, unless evenBesideOthers: at the end of the run, when every login
    /// still under way is one given up, and all of them may go.
    void shutdown(bool evenBesideOthers = false) noexcept;
    /// Gives the claim up; called before the driver closes the socket, whose number may then be reused.
    void release() noexcept;

    /// True once shutdown() ended something.
    bool shutDown() const;

private:
    struct Id
    {
        int fd;
        uint64_t inode;
        bool operator==(const Id&) const = default;
    };
    static std::vector<Id> streamSockets();
    static bool stillIs(const Id& id);
    std::vector<Id> openedSinceLogin() const; // under mutex_ and the claims' lock
    void leaveLogin();                        // the same

    mutable std::mutex mutex_;
    bool loggingIn_ = false;
    std::vector<Id> before_;
    std::optional<uint16_t> serverPort_;
    std::optional<Id> claimed_;
    bool shutDown_ = false;
};

} // namespace db
