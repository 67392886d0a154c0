/*
 * Passes a launch's folder and arguments over a local stream socket to the process that holds the
 * lock. On that process's side, claimPrimary must succeed before listen; accept then gives a
 * connection of the same user a read time-out, readFrom joins its parts into one message, and the
 * judge and the intake decide what answer sends back. The other side is the static send, which
 * uses plain system calls and a deadline instead of an event loop.
 */
#include "shell/InstanceChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "shell/AppInfo.h"
#include "trace/tools/TempDirectoryManager.h"

namespace {

// The state of an unfinished message, kept on its socket between readyRead signals so that
// connections do not mix. An unset property reads as empty or 0, the right start for a new
// connection.
const char* const bufferProperty = "plumetBuffer";
const char* const pendingProperty = "plumetPending";
const char* const partsProperty = "plumetParts";

QByteArray frame(const QString& folder, const QJsonArray& arguments, bool more) {
    QJsonObject object;
    object.insert(QStringLiteral("folder"), folder);
    object.insert(QStringLiteral("arguments"), arguments);
    if (more) object.insert(QStringLiteral("more"), true);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), framed.data());
    return framed + body;
}

// One part's message and whether more parts follow; none when malformed.
std::optional<std::pair<InstanceChannel::Message, bool>> decodePart(const QByteArray& body) {
    const std::optional<InstanceChannel::Message> message = InstanceChannel::decode(body);
    if (!message) return std::nullopt;
    const QJsonValue more = QJsonDocument::fromJson(body).object().value(QStringLiteral("more"));
    if (!more.isUndefined() && !more.isBool()) return std::nullopt;
    return std::pair{*message, more.toBool(false)};
}

// Both ends ask this: accept about the process that connects, send about the one that listens. The
// kernel supplies the credentials, not the peer, and a failed query counts as another user.
bool peerIsThisUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == geteuid();
}

bool writeAll(int fd, const char* data, qsizetype size, const QDeadlineTimer& deadline) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        const int wait = static_cast<int>(qMax<qint64>(0, deadline.remainingTime()));
        if (poll(&p, 1, wait) <= 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by
        // default end the process. A call may take only part of the data; the loop goes on with
        // the rest.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A socket connected to `path`, or -1.
int connectTo(const QByteArray& path) {
    sockaddr_un address{};
    // The path must leave room for the zero byte that the cleared structure supplies: with Linux's
    // 108-byte sun_path, 107 bytes fit and 108 do not.
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// lstat does not follow a link, so a link to a folder fails the S_ISDIR test. The mode must give
// group and others nothing: 0700 passes, while 0750 & 077 leaves 050 and fails.
bool usableRuntimeFolder(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isAbsolute()) return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

QString InstanceChannel::defaultSocketPath(QString* problem) {
    return socketPathIn(qEnvironmentVariable("XDG_RUNTIME_DIR"), TempDirectoryManager::privateRootPath(),
                        problem);
}

QString InstanceChannel::socketPathIn(const QString& runtimeFolder, const QString& privateRoot,
                                      QString* problem) {
    const QString name = AppInfo::identifier() + QStringLiteral(".instance");
    if (usableRuntimeFolder(runtimeFolder)) return runtimeFolder + u'/' + name;
    QString reason;
    if (!TempDirectoryManager::ensurePrivateFolder(privateRoot, nullptr, &reason)) {
        if (problem) *problem = QStringLiteral("%1 cannot be used: %2").arg(privateRoot, reason);
        return QString();
    }
    return privateRoot + u'/' + name;
}

InstanceChannel::InstanceChannel(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
    release();
}

bool InstanceChannel::claimPrimary() {
    if (m_lock && m_lock->isLocked()) return true;
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // Never take over a live primary's lock, however old; a dead one's is.
    m_lock->setStaleLockTime(0);
    // Does not wait for another holder. After a failure m_lock exists but is not locked, which is
    // why listen and release ask isLocked as well.
    return m_lock->tryLock(0);
}

bool InstanceChannel::listen(QString* problem) {
    // The lock has to come first, since the code below removes the socket file and must not do
    // that to a running primary.
    if (!m_lock || !m_lock->isLocked()) {
        if (problem) *problem = QStringLiteral("not the primary instance");
        return false;
    }
    // We hold the lock, so a socket file here belongs to a primary that died.
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            if (problem) *problem = QStringLiteral("%1 is not a socket").arg(m_socketPath);
            return false;
        }
        ::unlink(path.constData());
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        if (problem) *problem = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
    return true;
}

// The socket file goes while the lock is still held: unlocked first, a new primary could already
// have its own socket there. A process that did not get the lock leaves the file alone, and a
// second call, as from the destructor, finds both members null.
void InstanceChannel::release() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock && m_lock->isLocked()) {
        QFile::remove(m_socketPath);
        m_lock->unlock();
    }
    m_lock.reset();
}

void InstanceChannel::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(m_readTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that came before the connection above may already have had their signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

void InstanceChannel::readFrom(QLocalSocket* socket) {
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    auto pending = socket->property(pendingProperty).value<Message>();
    int parts = socket->property(partsProperty).toInt();
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    for (;;) {
        // Never more than one part's worth held at once.
        buffer += socket->read(maxMessageBytes + 4 - buffer.size());
        if (buffer.size() < 4) break;
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // Checked on the announced length, before the whole body is collected. It also keeps the
        // loop moving: a full buffer of maxMessageBytes + 4 holds the whole part, so the read
        // above never asks for 0 bytes while a part is incomplete.
        if (length > maxMessageBytes) return drop();
        if (buffer.size() < static_cast<qsizetype>(length) + 4) {
            if (socket->bytesAvailable() > 0) continue;
            break;
        }
        const auto part = decodePart(buffer.mid(4, length));
        buffer.remove(0, static_cast<qsizetype>(length) + 4);
        if (!part || ++parts > maxParts) return drop();
        if (parts > 1 && part->first.workingFolder != pending.workingFolder) return drop();
        pending.workingFolder = part->first.workingFolder;
        pending.arguments += part->first.arguments;
        // Each part gets the read time-out anew.
        if (auto* timer = socket->findChild<QTimer*>()) timer->start(m_readTimeoutMs);
        if (part->second) continue;
        socket->setProperty(bufferProperty, QVariant());
        socket->setProperty(pendingProperty, QVariant());
        const QString refusal = m_judge ? m_judge(pending) : QString();
        if (refusal.isEmpty() && m_intake) {
            awaitIntake(socket, pending);
            return;
        }
        // Reached without an intake, or when the judge refused. `received` is emitted in both
        // cases, after the reply is written, so its receiver cannot conclude that the items were
        // taken.
        answer(socket, refusal);
        emit received(pending);
        return;
    }
    socket->setProperty(bufferProperty, buffer);
    socket->setProperty(pendingProperty, QVariant::fromValue(pending));
    socket->setProperty(partsProperty, parts);
}

void InstanceChannel::answer(QLocalSocket* socket, const QString& refusal) {
    if (refusal.isEmpty()) {
        socket->write("\1", 1);
    } else {
        socket->write("\2", 1);
        socket->write(refusal.toUtf8().left(maxRefusalBytes));
    }
    socket->flush();
    // Bytes still waiting are written before the connection closes, and the close is what tells
    // send that the reasons are complete.
    socket->disconnectFromServer();
}

void InstanceChannel::awaitIntake(QLocalSocket* socket, const Message& message) {
    // The read time-out is over: the later launch now waits for the answer,
    // told now and then that it is coming.
    if (auto* timer = socket->findChild<QTimer*>()) timer->stop();
    // Ends the readyRead connection, so further bytes start no second message. The deleteLater on
    // `disconnected` has the socket itself as receiver and stays.
    socket->disconnect(this);
    auto* keepAlive = new QTimer(socket);
    connect(keepAlive, &QTimer::timeout, socket, [socket] {
        socket->write("\3", 1);
        socket->flush();
    });
    // Each 3 restarts the deadline in send, so a launch waits on only if its timeoutMs is longer
    // than this interval.
    keepAlive->start(keepAliveMs);
    // The launch may hang up, or release may delete the server with its sockets, before the intake
    // answers. The guard is then null and nothing is written.
    const QPointer<QLocalSocket> guarded(socket);
    // Shared by all copies of the reply: the intake and the time limit below each hold one, and
    // whichever calls first decides.
    auto answered = std::make_shared<bool>(false);
    const Answer reply = [this, guarded, answered,
                          keepAlive = QPointer<QTimer>(keepAlive)](const QString& refusal) {
        if (std::exchange(*answered, true)) return;
        // Stopped before answering, so that no 3 can follow a refusal, where send would read it as
        // part of the reasons.
        if (keepAlive) keepAlive->stop();
        if (guarded && guarded->state() == QLocalSocket::ConnectedState) answer(guarded, refusal);
    };
    // An intake that never answers does not hold the later launch for ever.
    QTimer::singleShot(maxIntakeWaitMs, socket, [reply] { reply(QString()); });
    // Comes last because an intake may answer before it returns, and the reply and its time limit
    // must exist by then.
    m_intake(message, reply);
}

QByteArray InstanceChannel::encode(const Message& message) {
    return frame(message.workingFolder, QJsonArray::fromStringList(message.arguments), false);
}

std::optional<QList<QByteArray>> InstanceChannel::encodeParts(const Message& message) {
    // A part's room: its own frame and keys, then the arguments as JSON.
    const qsizetype overhead = frame(message.workingFolder, {}, true).size();
    QList<QByteArray> parts;
    QJsonArray chunk;
    qsizetype chunkBytes = 0;
    for (const QString& argument : message.arguments) {
        // Its text as JSON, and a comma.
        const qsizetype size = QJsonDocument(QJsonArray{argument}).toJson(QJsonDocument::Compact).size() - 1;
        // The text abc makes ["abc"], 7 bytes, and so counts as 6: five with its quotes and one
        // for the comma. An argument too long even for an empty part fails the whole message.
        if (overhead + size > maxMessageBytes) return std::nullopt;
        if (overhead + chunkBytes + size > maxMessageBytes) {
            parts.append(frame(message.workingFolder, chunk, true));
            chunk = QJsonArray();
            chunkBytes = 0;
        }
        chunk.append(argument);
        chunkBytes += size;
    }
    // Added even when the chunk is empty, so a launch without arguments still sends one part with
    // its folder.
    parts.append(frame(message.workingFolder, chunk, false));
    if (parts.size() > maxParts) return std::nullopt;
    return parts;
}

QString InstanceChannel::describe(SendResult result, int timeoutMs) {
    switch (result) {
        case SendResult::delivered:
            return {};
        case SendResult::noPrimary:
            return QStringLiteral("the running Plumet could not be reached");
        case SendResult::noReply:
            return QStringLiteral("the running Plumet did not answer within %1 seconds")
                .arg(timeoutMs / 1000);
        case SendResult::cutOff:
            return QStringLiteral("the running Plumet refused the items handed to it");
        case SendResult::tooLarge:
            return QStringLiteral("the items are too many or too long to hand to the running Plumet");
        case SendResult::refused:
            return QStringLiteral("the running Plumet could not add any of the items");
    }
    return {};
}

std::optional<InstanceChannel::Message> InstanceChannel::decode(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue folder = object.value(QStringLiteral("folder"));
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    if (!folder.isString() || !arguments.isArray()) return std::nullopt;
    Message message;
    message.workingFolder = folder.toString();
    for (const QJsonValue& argument : arguments.toArray()) {
        if (!argument.isString()) return std::nullopt;
        message.arguments.append(argument.toString());
    }
    return message;
}

InstanceChannel::SendResult InstanceChannel::send(const QString& socketPath, const Message& message,
                                                  int timeoutMs, QString* refused) {
    const std::optional<QList<QByteArray>> parts = encodeParts(message);
    if (!parts) return SendResult::tooLarge;
    QDeadlineTimer deadline(timeoutMs);
    const QByteArray path = QFile::encodeName(socketPath);
    int fd = -1;
    // The primary may still be starting: retry until it listens.
    while ((fd = connectTo(path)) < 0) {
        if (deadline.hasExpired()) return SendResult::noPrimary;
        QThread::msleep(static_cast<unsigned long>(qMin<qint64>(50, deadline.remainingTime())));
    }
    // Hand our arguments to no one but this user's own process.
    if (!peerIsThisUser(fd)) {
        ::close(fd);
        return SendResult::noPrimary;
    }
    SendResult result = SendResult::noReply;
    bool written = true;
    for (const QByteArray& part : *parts) {
        if (!writeAll(fd, part.constData(), part.size(), deadline)) {
            written = false;
            // A closed connection is the primary's refusal, not its silence.
            if (!deadline.hasExpired()) result = SendResult::cutOff;
            break;
        }
    }
    if (written) {
        pollfd p{fd, POLLIN, 0};
        char reply = 0;
        while (!deadline.hasExpired()) {
            const int ready = poll(&p, 1, static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
            if (ready < 0 && errno == EINTR) continue;
            // Reading nothing means the primary hung up without a reply. `delivered` says at this
            // point only that a byte came; below, 3 waits on, 2 becomes `refused` and another
            // value stays `delivered`.
            if (ready > 0) result = ::read(fd, &reply, 1) == 1 ? SendResult::delivered : SendResult::cutOff;
            // Still finding out: wait on, as long again.
            if (result == SendResult::delivered && reply == 3) {
                deadline = QDeadlineTimer(timeoutMs);
                // Set back so that silence after this 3 ends as `noReply` and not as `delivered`.
                result = SendResult::noReply;
                continue;
            }
            break;
        }
        if (result == SendResult::delivered && reply == 2) {
            result = SendResult::refused;
            // The reasons follow until the primary hangs up.
            QByteArray reasons;
            char block[4096];
            // Ends at the hang-up, the size limit or the deadline, and keeps what has come by
            // then. A hang-up wakes poll too, and the read then gives 0.
            while (reasons.size() < maxRefusalBytes && !deadline.hasExpired()) {
                const int ready = poll(&p, 1, static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                const ssize_t n = ::read(fd, block, sizeof block);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                reasons.append(block, n);
            }
            // The last block can overshoot: 65,535 bytes held plus a block of 4096 make 69,631,
            // cut back to 65,536.
            if (refused) *refused = QString::fromUtf8(reasons.left(maxRefusalBytes));
        }
    }
    ::close(fd);
    return result;
}
