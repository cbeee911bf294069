#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qortest {

namespace {

int MillisecondsLeft(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

RawConnection::RawConnection(int port, int receiveBuffer) {
    FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (receiveBuffer > 0)
        setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int error = errno;
        close(FSocket);
        throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(error));
    }
}

RawConnection::~RawConnection() {
    close(FSocket);
}

bool RawConnection::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

std::string RawConnection::ReadAll(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string text;
    char buffer[16384];
    for (;;) {
        pollfd p{FSocket, POLLIN, 0};
        const int ready = poll(&p, 1, MillisecondsLeft(until));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return text;
        const ssize_t n = recv(FSocket, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            FPeerClosed = true;
            return text;
        }
        text.append(buffer, size_t(n));
    }
}

std::string RawHttp(int port, const std::string& request, std::chrono::milliseconds timeout) {
    RawConnection connection(port);
    // A server may answer and close before it has read all of a long request.
    connection.Send(request);
    return connection.ReadAll(timeout);
}

int HttpStatus(const std::string& answer) {
    if (answer.compare(0, 5, "HTTP/") != 0) return 0;
    const size_t space = answer.find(' ');
    if (space == std::string::npos || space + 4 > answer.size()) return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (answer[i] < '0' || answer[i] > '9') return 0;
        status = status * 10 + (answer[i] - '0');
    }
    return status;
}

std::string HttpHeader(const std::string& answer, const std::string& name) {
    const size_t end = answer.find("\r\n\r\n");
    size_t line = answer.find("\r\n");
    while (line != std::string::npos && line < end) {
        const size_t start = line + 2;
        const size_t next = answer.find("\r\n", start);
        const std::string header = answer.substr(start, next - start);
        const size_t colon = header.find(':');
        if (colon == name.size() && strncasecmp(header.c_str(), name.c_str(), colon) == 0) {
            size_t value = colon + 1;
            while (value < header.size() && header[value] == ' ') ++value;
            return header.substr(value);
        }
        line = next;
    }
    return "";
}

std::string HttpBody(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

}  // namespace qortest
