/*
 * Records one login and statement against a server as raw TDS packets and plays them back to other
 * clients. An accept thread gives each connection a thread of its own, which answers by message
 * type: the recorded prelogin as it is, the login reply and the answer cut for the packet size
 * negotiated with that client. Those versions are built on first use and shared by the connections
 * under one mutex. A request outside the recording ends its connection.
 */
#include "ReplayServer.h"

#include "standin/TdsChannel.h"
#include "standin/TdsMessageReader.h"
#include "standin/TdsPacket.h"
#include "standin/Ucs2.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace bench {

namespace {

// The spid sits in bytes 4 and 5 of the first packet's header, high byte first: 0x01 0x02 gives
// 258. A recording shorter than a header gives 0.
uint16_t packetSpid(const std::vector<uint8_t>& packets)
{
    return packets.size() >= standin::tds::kHeaderSize ? static_cast<uint16_t>((packets[4] << 8) | packets[5])
                                                       : 0;
}

// What the stand-in makes of the size a LOGIN7 asks for.
uint32_t negotiatedPacketSize(const std::vector<uint8_t>& login7)
{
    // The asked size is the little-endian number in bytes 8 to 11, so 12 bytes must be there: 00
    // 20 00 00 in hex reads as 8192.
    if (login7.size() < 12)
        return standin::tds::kDefaultPacketSize;
    uint32_t asked = 0;
    for (int i = 0; i < 4; ++i)
        asked |= static_cast<uint32_t>(login7[8 + static_cast<size_t>(i)]) << (8 * i);
    return asked == 0 ? standin::tds::kDefaultPacketSize
                      : std::clamp(asked, standin::tds::kMinPacketSize, standin::tds::kMaxPacketSize);
}

// The login reply's tokens with the packet-size ENVCHANGE saying `packetSize`.
std::vector<uint8_t> withPacketSize(const std::vector<uint8_t>& payload, uint32_t packetSize)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < payload.size()) {
        const uint8_t token = payload[i];
        // Lengths count the token byte itself: the DONE family is a fixed 13, the others carry a
        // two-byte length after the token, hence 3 plus that. An unknown token throws, as the walk
        // could not find the next one.
        size_t length = 13; // DONE and its kin
        if (token == 0xE3 || token == 0xAB || token == 0xAA || token == 0xAD)
            length = 3 + static_cast<size_t>(payload[i + 1] | (payload[i + 2] << 8));
        else if (token != 0xFD && token != 0xFE && token != 0xFF)
            throw std::runtime_error("recorded login reply: unexpected token " + std::to_string(token));
        // ENVCHANGE type 4 is the packet size. It is rebuilt because the sizes are UTF-16 text, so
        // its length changes with the digits: two four-digit sizes give 1 + 9 + 9 = 19 bytes.
        if (token == 0xE3 && payload[i + 3] == 4) {
            std::vector<uint8_t> body{4};
            auto bVarchar = [&body](const std::string& text) {
                body.push_back(static_cast<uint8_t>(text.size()));
                standin::appendUtf16le(body, text);
            };
            bVarchar(std::to_string(packetSize));
            bVarchar(std::to_string(standin::tds::kDefaultPacketSize));
            out.push_back(0xE3);
            out.push_back(static_cast<uint8_t>(body.size()));
            out.push_back(static_cast<uint8_t>(body.size() >> 8));
            out.insert(out.end(), body.begin(), body.end());
        } else {
            out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(i),
                       payload.begin() + static_cast<std::ptrdiff_t>(i + length));
        }
        i += length;
    }
    return out;
}

bool sendAll(standin::Socket& socket, const std::vector<uint8_t>& bytes)
{
    return socket.sendAll(bytes.data(), bytes.size());
}

} // namespace

TdsRecording recordConversation(const std::string& host, uint16_t port, const WireLogin& login,
                                const std::string& statement)
{
    TdsRecording recording;
    recording.statement = statement;
    TdsWireClient client(host, port);
    client.login(login, &recording.prelogin, &recording.login);
    recording.packetSize = client.packetSize();
    client.sendBatch(statement);
    client.readReply(&recording.answer);
    return recording;
}

ReplayServer::ReplayServer(TdsRecording recording, const std::string& host, uint16_t port)
    : recording_(std::move(recording)), statementUtf16_(standin::utf8ToUtf16le(recording_.statement)),
      spid_(packetSpid(recording_.login)), listener_(standin::Socket::listenTcp(host, port, 16)),
      port_(listener_.localPort())
{
    // The recorded packets go in unchanged under their own size, before the thread starts, so no
    // lock is needed here.
    answers_[recording_.packetSize] = recording_.answer;
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The accept thread is joined first so that connections_ can no longer grow while it is walked.
// Each socket is shut down before its join, since its thread may be waiting in a read.
ReplayServer::~ReplayServer()
{
    stopping_ = true;
    listener_.shutdown();
    acceptThread_.join();
    for (Connection& c : connections_) {
        c.socket->shutdown();
        c.thread.join();
    }
}

void ReplayServer::acceptLoop()
{
    while (!stopping_) {
        pollfd fds{listener_.fd(), POLLIN, 0};
        if (::poll(&fds, 1, 200) <= 0 || stopping_)
            continue;
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Shared by the serving thread and connections_, so the destructor can shut down a socket
        // that is still being served.
        auto socket = std::make_shared<standin::Socket>(fd);
        std::lock_guard lock(mutex_);
        connections_.push_back({socket, std::thread([this, socket] {
                                    serve(*socket);
                                    socket->shutdown();
                                })});
    }
}

// Callers use the reference after the lock is gone, so an entry must be neither erased nor changed
// once built.
const std::vector<uint8_t>& ReplayServer::loginFor(uint32_t packetSize)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = logins_.try_emplace(packetSize);
    // The reply goes out in default-size packets whatever size it announces, as the client
    // switches only after reading it.
    if (added)
        it->second = packetSize == recording_.packetSize
                         ? recording_.login
                         : splitIntoPackets(standin::tds::kReply,
                                            withPacketSize(payloadOf(recording_.login), packetSize),
                                            standin::tds::kDefaultPacketSize, spid_);
    return it->second;
}

const std::vector<uint8_t>& ReplayServer::answerFor(uint32_t packetSize)
{
    std::lock_guard lock(mutex_);
    auto [it, added] = answers_.try_emplace(packetSize);
    if (added)
        it->second = splitIntoPackets(standin::tds::kReply, payloadOf(recording_.answer), packetSize, spid_);
    return it->second;
}

void ReplayServer::serve(standin::Socket& socket)
{
    // The replay speaks in the clear: the recording's PRELOGIN answer says the server cannot encrypt.
    standin::TdsChannel channel(socket);
    standin::TdsMessageReader reader(channel);
    standin::TdsMessage message;
    uint32_t packetSize = 0;
    while (!stopping_ && reader.read(message)) {
        switch (message.type) {
        case standin::tds::kPrelogin:
            if (!sendAll(socket, recording_.prelogin))
                return;
            continue;
        case standin::tds::kLogin7:
            packetSize = negotiatedPacketSize(message.payload);
            // Wiped only after the size is read from it; a LOGIN7 carries the password.
            std::fill(message.payload.begin(), message.payload.end(), 0);
            if (!sendAll(socket, loginFor(packetSize)))
                return;
            continue;
        case standin::tds::kAttention: {
            // Nothing is running by the time an attention is read: it is acknowledged at once.
            const std::vector<uint8_t> done = {0xFD, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            // Status 0x20 marks the DONE as the attention's acknowledgement; its 13 bytes fit one
            // packet even at 512, so no negotiated size is needed.
            if (!sendAll(socket, splitIntoPackets(standin::tds::kReply, done, 512, spid_)))
                return;
            continue;
        }
        case standin::tds::kSqlBatch:
            if (packetSize != 0 && message.payload.size() >= 4) {
                // The batch opens with its headers' total length, little-endian and counting
                // itself, so the text starts at that offset: 16 00 00 00 in hex means byte 22.
                const size_t headers = static_cast<size_t>(message.payload[0] | (message.payload[1] << 8) |
                                                           (message.payload[2] << 16) |
                                                           (static_cast<uint32_t>(message.payload[3]) << 24));
                if (headers <= message.payload.size() &&
                    std::equal(message.payload.begin() + static_cast<std::ptrdiff_t>(headers),
                               message.payload.end(), statementUtf16_.begin(), statementUtf16_.end())) {
                    if (!sendAll(socket, answerFor(packetSize)))
                        return;
                    continue;
                }
            }
            break;
        default:
            break;
        }
        // Served requests continue the loop; only a break gets here, including a batch sent before
        // any login. Returning lets the accept loop's lambda shut the socket down.
        ++stray_;
        std::cerr << "zorvil-replay: a request of type " << int{message.type}
                  << " that is not the recorded statement; its connection is closed\n";
        return;
    }
}

} // namespace bench
