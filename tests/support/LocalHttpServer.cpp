/*
 * Answers HTTP requests from a table of routes, one request per connection. A new socket collects
 * bytes until the blank line that ends the request head; then its path is counted and looked up,
 * and the route found decides what is written and whether the connection closes. Routes can be set
 * before or after listening starts, since they are looked up at each request. Everything runs on
 * signals, so the event loop must turn for a reply to go out.
 */
#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace plumet::test {
namespace {

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// A negative length leaves out Content-Length, so that only the end of the connection can mark the
// end of the body.
QByteArray head(int status, const QByteArray& contentType, qint64 length) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
    if (length >= 0) out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

}  // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Sockets start as children of m_server; stop() finds them only as children of this
            // object.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_pending.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

LocalHttpServer::~LocalHttpServer() {
    stop();
}

bool LocalHttpServer::start() {
    // Port 0 lets the system choose, so url() gives the right port only after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void LocalHttpServer::stop() {
    m_server.close();
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        // abort() emits disconnected at once; cutting the connections first keeps that handler
        // from running during the clean-up.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_pending.clear();
}

QUrl LocalHttpServer::url(const QString& path) const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void LocalHttpServer::serve(const QString& path, int status, const QByteArray& body,
                            const QByteArray& contentType) {
    m_routes[path] = Route{Route::Kind::Fixed, status, body, contentType, {}};
}

void LocalHttpServer::stall(const QString& path) {
    m_routes[path] = Route{Route::Kind::Stall, 200, {}, {}, {}};
}

void LocalHttpServer::drip(const QString& path, const QByteArray& chunk) {
    m_routes[path] = Route{Route::Kind::Drip, 200, chunk, "application/json", {}};
}

void LocalHttpServer::redirect(const QString& path, const QUrl& target, int status) {
    m_routes[path] = Route{Route::Kind::Redirect, status, {}, {}, target};
}

int LocalHttpServer::hits(const QString& path) const {
    return m_hits.value(path);
}

// Can run several times for one request, as the head may arrive in pieces; a request body is not
// waited for.
void LocalHttpServer::handle(QTcpSocket* socket) {
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    // The split copies the parts, which must happen before the entry is removed: buffer refers
    // into m_pending.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    m_pending.remove(socket);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    if (const qsizetype query = path.indexOf(u'?'); query >= 0) path.truncate(query);
    // Paths with no route are counted too. The path stays percent-encoded as sent, so routes have
    // to be named that way.
    ++m_hits[path];
    respond(socket, path);
}

void LocalHttpServer::respond(QTcpSocket* socket, const QString& path) {
    const auto found = m_routes.constFind(path);
    if (found == m_routes.constEnd()) {
        socket->write(head(404, "text/plain", 0));
        socket->disconnectFromHost();
        return;
    }
    const Route& route = *found;
    switch (route.kind) {
        case Route::Kind::Fixed:
            socket->write(head(route.status, route.contentType, route.body.size()));
            socket->write(route.body);
            // Closes only after the written bytes have gone out.
            socket->disconnectFromHost();
            break;
        // The socket stays open until the client leaves or stop() drops it.
        case Route::Kind::Stall:
            break;
        case Route::Kind::Drip: {
            socket->write(head(route.status, route.contentType, -1));
            // The timer belongs to the socket and ends with it; the chunk is copied because the
            // route may be replaced meanwhile.
            auto* timer = new QTimer(socket);
            const QByteArray chunk = route.body;
            connect(timer, &QTimer::timeout, socket, [socket, chunk] { socket->write(chunk); });
            timer->start(10);
            break;
        }
        case Route::Kind::Redirect: {
            QByteArray out =
                "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason(route.status) + "\r\n";
            out += "Location: " + route.target.toEncoded() +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            socket->write(out);
            socket->disconnectFromHost();
            break;
        }
    }
}

}  // namespace plumet::test
