#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The channel test server (channelserver/main.cpp) on loopback: NLA with one
// account, clipboard, sound and pointer updates, driven by text commands.
// Stopped when this object goes away (end of its input).
// What a client under test needs beside the server: a private config
// folder (XDG_CONFIG_HOME and HOME) and every certificate trusted. Undone by
// ForgetChannelClient().
void PrepareChannelClient(const QString& configDir);
void ForgetChannelClient();

class ChannelServer;
class RdpClient;
// The tests' server, the client side prepared in configDir as above: started
// with the tests' account, or its error() says why not.
std::unique_ptr<ChannelServer> StartChannelServer(const QString& configDir);

class ChannelServer {
public:
    ChannelServer(QString user, QString password);
    ~ChannelServer();

    bool start(); // false when the server did not come up in time
    // Sends one command and returns its answer line ("OK ..." or "ERR ..."),
    // empty when none came within the timeout.
    QString command(const QString& line, int timeoutMs = 10000);
    bool ok(const QString& line) { return command(line).startsWith(QLatin1String("OK")); }
    // Sends line every 50 ms until its answer contains want (10 s at most);
    // the last answer. For logs that fill as the session goes on.
    QString waitFor(const QString& line, const QString& want);

    QString user() const { return user_; }
    QString password() const { return password_; }
    int port() const { return port_; }
    QString error() const { return error_; }
    // Points c at this server with its account.
    void aim(RdpClient& c) const;

private:
    QString readLine(int timeoutMs);

    QString user_;
    QString password_;
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    QString error_;
};
