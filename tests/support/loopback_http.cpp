/*
 * Gives each request the same stored reply, then closes the connection. The slots run from Qt's
 * event loop, so requests are answered and counted only while the server's thread runs one.
 */
#include "support/loopback_http.h"

#include <QTcpSocket>

namespace plenvo::test {

LoopbackHttpServer::LoopbackHttpServer(QByteArray reply)
    : m_reply(std::move(reply))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            // Shared by this connection's readyRead calls, since one request's headers may arrive
            // in several pieces.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, request] {
                *request += s->readAll();
                if (!request->contains("\r\n\r\n"))
                    return;
                ++m_requests;
                m_lastRequest = *request;
                request->clear();
                if (m_reply.isEmpty())
                    return;
                s->write(m_reply);
                s->disconnectFromHost();
            });
        }
    });
}

bool LoopbackHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    // The port is 0 until listen() has succeeded, so ask for the URL after that.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + path);
}

QByteArray HttpOk(const QByteArray& body, const QByteArray& extraHeaders)
{
    QByteArray headers = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n" + extraHeaders;
    // The match is case-sensitive: a caller giving its own length must spell the header exactly
    // like this.
    if (!extraHeaders.contains("Content-Length:"))
        headers += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return headers + "\r\n" + body;
}

} // namespace plenvo::test
