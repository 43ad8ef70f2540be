#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class SingleInstance;

// A file handed by a copy started later to the copy that runs. Only a path
// travels, over a channel that only this user can reach: a local socket in
// the private lock folder, a named pipe closed to other users on Windows.
// The running copy never waits for a copy that is slow to send: each is read
// as its bytes come, within one deadline, a few at a time.
class HandOverServer : public QObject
{
    Q_OBJECT

public:
    // Takes an absolute path; false hands it back to the copy that sent it,
    // which then tells the user.
    using Receiver = std::function<bool(const QString &path)>;

    // How many copies are read at once; the others wait their turn.
    static constexpr int maxClients = 8;
    // How long a copy may take to send its path, in all.
    static constexpr int clientDeadlineMs = 2000;

    // Listens for the copies that meet `instance`, which must hold the lock.
    explicit HandOverServer(const SingleInstance &instance, QObject *parent = nullptr);
    ~HandOverServer() override;

    bool listening() const;
    // Where it listens: a socket's path, or a pipe's name on Windows.
    static QString address(const SingleInstance &instance);

    // Until a receiver is set, every path is handed back.
    void setReceiver(Receiver receiver) { m_receiver = std::move(receiver); }

private:
    // Whether the message was taken; anything but an absolute path is dropped.
    bool receive(const QString &path);

    Receiver m_receiver;
    struct Listener;
    std::unique_ptr<Listener> m_listener;
};

enum class HandOverResult { Delivered, HandedBack, NoCopyListens };

// Hands `path`, an absolute path, to the copy that holds the lock `instance`
// could not take. HandedBack: that copy is closing and did not take it.
HandOverResult handOverFile(const SingleInstance &instance, const QString &path);
