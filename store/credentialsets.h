#pragma once

#include <QString>
#include <optional>
#include <vector>

class ConnectStore;
class DbConnection;

// A named user (with domain) and password shared by many connections.
struct CredentialSet {
    qint32 id = 0;
    QString name;
    QString user;
    QString password;
    qint32 members = 0; // connections that use it; read, never written

    bool operator==(const CredentialSet&) const = default;
};

// The credential sets of rdp.db. A member's row in connects carries the
// set's user and password itself, written in the same transaction as every
// change of the set, so whatever reads only connects sees complete rows.
// A file without the set tables reads as having no sets and gains them on
// the first change. Each change is one transaction; on failure it is rolled
// back and *message is "保存信息失败！" followed by the engine's text.
class CredentialSets {
public:
    explicit CredentialSets(ConnectStore& store) : store_(store) {}

    std::vector<CredentialSet> all(); // by name, then id
    std::optional<CredentialSet> byId(qint32 id);

    std::optional<qint32> add(const CredentialSet& set, QString* message);
    bool rename(qint32 id, const QString& name, QString* message);
    // The set and every member row get the new user and password together.
    bool change(qint32 id, const QString& user, const QString& password, QString* message);
    // The members keep the set's user and password as their own.
    bool remove(qint32 id, QString* message);
    // A stored connection joins the set (its row takes the set's user and
    // password) or, with setId 0, leaves it keeping its copies.
    bool assign(qint32 myid, qint32 setId, QString* message);

private:
    ConnectStore& store_;
};

// The statements ConnectStore shares with CredentialSets; all throw DbError.
namespace CredentialTables {
bool exist(DbConnection& db);
// Creates the tables (and the trigger that drops a deleted row's membership,
// also when an older version deletes it) if they are not there.
void ensure(DbConnection& db);
// Inside a transaction: the set's user and password, nullopt if it is gone.
std::optional<CredentialSet> read(DbConnection& db, qint32 id);
qint32 insert(DbConnection& db, const CredentialSet& set);
// myid joins setId (0: leaves its set).
void join(DbConnection& db, qint32 myid, qint32 setId);
} // namespace CredentialTables
