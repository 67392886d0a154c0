#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP/1.1 server on 127.0.0.1 for network tests: each path answers
// with a fixed status and body, stalls (sends nothing and keeps the
// connection open), drips (sends a body a few bytes at a time, without end)
// or redirects. Unknown paths answer 404 with an empty body. Counts the
// requests per path.
//
// Threading: GUI thread; it serves from the test's event loop.
namespace plumet::test {

class LocalHttpServer final : public QObject {
    Q_OBJECT

public:
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // Listens on a free port of 127.0.0.1; false when that fails.
    bool start();
    // Stops listening and drops open connections (a "server down").
    void stop();

    // "http://127.0.0.1:<port><path>".
    QUrl url(const QString& path) const;

    void serve(const QString& path, int status, const QByteArray& body,
               const QByteArray& contentType = "application/json");
    void stall(const QString& path);
    // Sends the headers, then `chunk` on every turn of the event loop, forever.
    void drip(const QString& path, const QByteArray& chunk = "{\"a\":");
    void redirect(const QString& path, const QUrl& target, int status = 302);

    int hits(const QString& path) const;

private:
    struct Route {
        enum class Kind { Fixed, Stall, Drip, Redirect } kind = Kind::Fixed;
        int status = 200;
        QByteArray body;
        QByteArray contentType;
        QUrl target;
    };

    void handle(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QString& path);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

}  // namespace plumet::test
