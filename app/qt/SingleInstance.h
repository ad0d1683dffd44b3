#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>

namespace halvenmark {

// Held for the whole run: a second copy of the program finds it taken. A lock left behind by a
// copy that crashed is taken over. The copy that holds it listens beside the lock, so that a
// second copy, after its "already running" box, can ask it to come to the front.
class SingleInstance {
  public:
    explicit SingleInstance(const QString& lockPath);
    static QString defaultLockPath();
    bool anotherCopyRunning() const { return !owned_; }

    // In the copy that runs: `comeForward` is called whenever another copy asks for it.
    void listenForAnotherStart(std::function<void()> comeForward);
    // In a second copy: asks the running one to come forward; false when none listens.
    bool bringRunningCopyForward() const;

  private:
    QString socketPath() const;

    QLockFile lock_;
    QString lockPath_;
    bool owned_;
    QLocalServer server_;
};

}  // namespace halvenmark
