#pragma once
// A tiny HTTP server on 127.0.0.1 (a port the system picks) for the network
// tests: every request gets the same raw reply; an empty reply means the
// connection is accepted and never answered.
#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace plenvo::test {

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(QByteArray reply);
    bool listen();
    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString& path = QString()) const;
    // Requests seen. The network layer may open spare connections (not counted)
    // and may send a request again when it sees the close before the reply.
    int requests() const { return m_requests; }
    QByteArray lastRequest() const { return m_lastRequest; }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QByteArray m_lastRequest;
    int m_requests = 0;
};

// A 200 reply with the body, its length unless the extra header lines (each
// ending in CR LF) give one.
QByteArray HttpOk(const QByteArray& body, const QByteArray& extraHeaders = QByteArray());

} // namespace plenvo::test
