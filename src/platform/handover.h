#pragma once

#include <QObject>
#include <QString>
#include <memory>

class SingleInstance;

// A file handed by a copy started later to the copy that runs. Only a path
// travels, over a channel that only this user can reach: a local socket in
// the private lock folder, a named pipe closed to other users on Windows.
class HandOverServer : public QObject
{
    Q_OBJECT

public:
    // Listens for the copies that meet `instance`, which must hold the lock.
    explicit HandOverServer(const SingleInstance &instance, QObject *parent = nullptr);
    ~HandOverServer() override;

    bool listening() const;
    // Where it listens: a socket's path, or a pipe's name on Windows.
    static QString address(const SingleInstance &instance);

signals:
    // An absolute path; anything else handed over is dropped.
    void fileHandedOver(const QString &path);

private:
    void receive(const QString &path);

    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

enum class HandOverResult { Delivered, NoCopyListens };

// Hands `path`, an absolute path, to the copy that holds the lock `instance`
// could not take.
HandOverResult handOverFile(const SingleInstance &instance, const QString &path);
