// A websocket client written out byte by byte on a plain socket, for tests
// that need what a websocket library would not do: a message in the same
// packet as the upgrade request, a frame left unfinished, pings left
// unanswered. Loopback only. Every read gives up after a time limit, so a
// server that never answers fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

class RawWebsocket {
  public:
    struct ServerFrame {
        int opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
        std::string payload;
        // The status code of a close frame, -1 for other frames or none.
        int CloseCode() const {
            if (opcode != 8 || payload.size() < 2) return -1;
            return (static_cast<unsigned char>(payload[0]) << 8) |
                   static_cast<unsigned char>(payload[1]);
        }
    };

    explicit RawWebsocket(int port, std::chrono::milliseconds readLimit = std::chrono::seconds(10))
        : port_(port), readLimit_(readLimit) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 &&
            ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    }
    ~RawWebsocket() { Close(); }
    RawWebsocket(const RawWebsocket&) = delete;
    RawWebsocket& operator=(const RawWebsocket&) = delete;

    bool IsConnected() const { return fd_ >= 0; }
    void SetReadLimit(std::chrono::milliseconds limit) { readLimit_ = limit; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The upgrade request for target, as a client writes it.
    std::string UpgradeRequest(const std::string& target) const {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }

    // A final client frame, masked as a client must; `announced` is the
    // payload length written in its header (more than the payload given
    // leaves the frame unfinished: the rest is for the caller to send).
    static std::string Frame(const std::string& payload, int opcode = 1,
                             std::optional<uint64_t> announced = std::nullopt) {
        const uint64_t length = announced.value_or(payload.size());
        std::string out;
        out += static_cast<char>(0x80 | opcode);
        if (length < 126) {
            out += static_cast<char>(0x80 | length);
        } else if (length <= 0xffff) {
            out += static_cast<char>(0x80 | 126);
            for (int shift = 8; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
        } else {
            out += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
        }
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        out.append(key, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            out += static_cast<char>(payload[i] ^ key[i % 4]);
        return out;
    }

    // Sends all of the bytes; false when the connection failed first.
    bool Send(const char* data, size_t size) {
        while (size > 0 && fd_ >= 0) {
            ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

    // Reads the response to the upgrade request: its HTTP status, or -1 when
    // none came. The head (status line and fields) and body go to *text.
    int ReadResponse(std::string* text = nullptr) {
        size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return -1;
        }
        std::string head = pending_.substr(0, end + 4);
        pending_.erase(0, end + 4);
        // A refusal's body, if it says its length.
        size_t field = head.find("Content-Length: ");
        if (field != std::string::npos) {
            size_t length = std::stoul(head.substr(field + 16));
            while (pending_.size() < length && Fill()) {
            }
            head += pending_.substr(0, length);
            pending_.erase(0, std::min(length, pending_.size()));
        }
        if (text) *text = head;
        if (head.compare(0, 9, "HTTP/1.1 ") != 0) return -1;
        return std::stoi(head.substr(9, 3));
    }

    // The next frame from the server; nothing when the connection ended or
    // the read limit passed first.
    std::optional<ServerFrame> ReadFrame() {
        if (!Need(2)) return std::nullopt;
        ServerFrame frame;
        frame.opcode = pending_[0] & 0x0f;
        uint64_t length = pending_[1] & 0x7f;
        size_t header = 2;
        if (length >= 126) {
            size_t bytes = length == 126 ? 2 : 8;
            if (!Need(2 + bytes)) return std::nullopt;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) {
                length = (length << 8) | static_cast<unsigned char>(pending_[2 + i]);
            }
            header += bytes;
        }
        if (!Need(header + length)) return std::nullopt;
        frame.payload = pending_.substr(header, length);
        pending_.erase(0, header + length);
        return frame;
    }

    // Reads until the server ends the connection, skipping frames: true when
    // it did, false when the read limit passed first.
    bool WaitForEnd() {
        pending_.clear();
        while (true) {
            Result r = ReadSome();
            if (r == Result::kEnded) return true;
            if (r == Result::kTimedOut) return false;
            pending_.clear();
        }
    }

  private:
    enum class Result { kData, kEnded, kTimedOut };

    Result ReadSome() {
        if (fd_ < 0) return Result::kEnded;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(readLimit_.count())) <= 0) return Result::kTimedOut;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return Result::kEnded;
        pending_.append(chunk, static_cast<size_t>(n));
        return Result::kData;
    }
    bool Fill() { return ReadSome() == Result::kData; }
    bool Need(uint64_t size) {
        while (pending_.size() < size) {
            if (!Fill()) return false;
        }
        return true;
    }

    int port_;
    std::chrono::milliseconds readLimit_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace testing_support
