#pragma once

#include <QSet>
#include <QString>

// How each connection's session is shown, kept between runs in a small file
// beside rdp.db ("rdpview.ini"; rdp.db's table stays as it is), keyed by the
// connection's myid. Read once, written at each change. An edit, which
// stores the connection under a new myid, moves its entry. Holds nothing
// secret.
class ViewSettings {
public:
    explicit ViewSettings(const QString& appDir);

    // The server's desktop follows the tab (or is scaled to it).
    bool fit(int myid) const { return fitted_.contains(myid); }
    void setFit(int myid, bool on);
    void move(int fromId, int toId);
    void forget(int myid) { setFit(myid, false); }

    QString path() const { return path_; }
    static const QString kFileName;

private:
    QString path_;
    QSet<int> fitted_;
};
