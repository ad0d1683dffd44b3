#include "app/qt/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace halvenmark {

namespace {

// How long a second copy waits for the running one to take its word.
constexpr int kAskTimeoutMs = 1000;

}  // namespace

SingleInstance::SingleInstance(const QString& lockPath) : lock_(lockPath), lockPath_(lockPath) {
    lock_.setStaleLockTime(0);
    owned_ = lock_.tryLock(0);
}

QString SingleInstance::defaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    return dir + QStringLiteral("/halvenmark-updater.lock");
}

// Beside the lock, in the user's own runtime folder: only this user's copies reach it.
QString SingleInstance::socketPath() const {
    return lockPath_ + QStringLiteral(".socket");
}

void SingleInstance::listenForAnotherStart(std::function<void()> comeForward) {
    if (!owned_) {
        return;
    }
    // The lock is this copy's: a socket left there is a crashed copy's.
    QLocalServer::removeServer(socketPath());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath())) {
        return;  // the second copy then finds no one to ask; its box has said enough
    }
    QObject::connect(&server_, &QLocalServer::newConnection, &server_,
                     [this, comeForward = std::move(comeForward)] {
                         while (QLocalSocket* asking = server_.nextPendingConnection()) {
                             asking->deleteLater();
                             comeForward();
                         }
                     });
}

bool SingleInstance::bringRunningCopyForward() const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kAskTimeoutMs)) {
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

}  // namespace halvenmark
