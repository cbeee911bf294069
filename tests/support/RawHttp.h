#pragma once
// HTTP on a bare TCP connection to 127.0.0.1, for what an HTTP client would never send
// or do: a path it would normalise, a request line of a megabyte, a client that sends
// nothing or never reads the answer.
#include <chrono>
#include <string>

namespace qortest {

class RawConnection {
public:
    // Connects to 127.0.0.1:port; receiveBuffer > 0 shrinks the socket's receive buffer
    // first (a client that never reads then blocks the server's writes soon). Raises
    // std::runtime_error when the connection cannot be made.
    explicit RawConnection(int port, int receiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends all of `bytes`; false when the peer has closed or reset the connection.
    bool Send(const std::string& bytes);
    // What arrives until the peer closes the connection or `timeout` has passed.
    std::string ReadAll(std::chrono::milliseconds timeout);
    // Whether a read found the connection closed or reset by the peer.
    bool PeerClosed() const { return FPeerClosed; }

private:
    int FSocket = -1;
    bool FPeerClosed = false;
};

// Sends `request` on a new connection and returns the whole answer, read until the
// server closes (send "Connection: close") or `timeout` has passed.
std::string RawHttp(int port, const std::string& request,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
// The status of an answer's status line; 0 when it has none.
int HttpStatus(const std::string& answer);
// The value of a header of the answer (the first of that name, letter case ignored);
// "" when absent.
std::string HttpHeader(const std::string& answer, const std::string& name);
// The answer's body: what follows its header block.
std::string HttpBody(const std::string& answer);

}  // namespace qortest
