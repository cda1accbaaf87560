#pragma once
// A TDS client that speaks only what the lock statement needs: PRELOGIN, LOGIN7 (TDS 7.4, no TLS)
// and one SQL batch at a time, with each reply read to its end in large reads. It is the least any
// client of these bytes must do, so the benchmark holds the engine against it, and the replay server
// records the stand-in's answers through it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

/// What the client puts into its LOGIN7.
struct WireLogin
{
    std::string user = "sa";
    std::string password;
    std::string database = "Tolvi";
    std::string hostName = "Administering";
    std::string appName;
    uint32_t packetSize = 4096;
};

/// How much a reply was.
struct WireReply
{
    size_t packets = 0;
    size_t bytes = 0; // headers included
};

class TdsWireClient
{
public:
    /// Connects to host:port over TCP. Throws std::runtime_error.
    TdsWireClient(const std::string& host, uint16_t port);
    ~TdsWireClient();
    TdsWireClient(const TdsWireClient&) = delete;
    TdsWireClient& operator=(const TdsWireClient&) = delete;

    /// PRELOGIN and LOGIN7. The server's packets are appended to the two vectors when given. Throws
    /// std::runtime_error when the login fails; from then on the reply's packet size is in use.
    void login(const WireLogin& login, std::vector<uint8_t>* preloginPackets = nullptr,
               std::vector<uint8_t>* loginPackets = nullptr);
    /// Sends the text as one SQL batch.
    void sendBatch(std::string_view utf8);
    /// Reads one reply message to its end; its packets, headers included, are appended to `keep`
    /// when given and thrown away otherwise. Throws std::runtime_error on a broken stream.
    WireReply readReply(std::vector<uint8_t>* keep = nullptr);

    /// The packet size that the login's reply settled on.
    uint32_t packetSize() const { return packetSize_; }
    /// The session id that the server put into the login reply's header.
    uint16_t spid() const { return spid_; }

private:
    void sendMessage(uint8_t type, const std::vector<uint8_t>& payload);

    int fd_ = -1;
    uint32_t packetSize_ = 4096;
    uint16_t spid_ = 0;
    std::vector<uint8_t> buffer_;
};

/// The payload of a run of packets: their bodies joined, headers left out.
std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& packets);

/// Splits a message's payload into packets of the type, of at most packetSize bytes, with the session
/// id, numbered from 1 as the stand-in numbers them, the last one marked end of message.
std::vector<uint8_t> splitIntoPackets(uint8_t type, const std::vector<uint8_t>& payload, uint32_t packetSize,
                                      uint16_t spid);

} // namespace bench
