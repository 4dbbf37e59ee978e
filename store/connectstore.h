#pragma once

#include "credentialsets.h"
#include "database.h"
#include "record.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The enciphered connection store: the open step (the login check) and the
// statements the window runs on it. It shows nothing: failures come back as
// the texts the window shows; errors it does not handle propagate as DbError.
class ConnectStore {
public:
    explicit ConnectStore(const QString& appDir);

    QString dbPath() const { return appDir_ + DBFileName; }
    QString enginePath() const { return appDir_ + kEngineFileName; }

    // Closes, then opens rdp.db with the password as key. On failure
    // *message is the text to show ("找不到本地数据文件:rdp.db" or
    // "连接本地数据库失败！", followed by the reason when the engine library
    // is not trusted or the file is not one of the program's).
    bool fun_ConnectDB(const QString& InPassword, QString* message);
    bool isOpen() const { return UniConnection1.connected(); }
    void close();

    // Leave their result on QueryRead1: walk it with eof()/next() and
    // ReadConnectionRow(), then close it.
    void QueryAllConnections();
    void QueryConnectionById(qint32 myid);
    std::unique_ptr<ConnectInfoRecord> ReadConnectionRow();
    DbQuery& queryRead() { return QueryRead1; }

    // Each change is a transaction of its own, rolled back on error.
    // message: "保存信息失败！" directly followed by the engine's text.
    std::optional<qint32> InsertConnectionRow(const ConnectInfoRecord& record, qint32 orderid,
                                              QString* message);
    // A record with a credset joins that set in the same transaction, its
    // row taking the set's user and password.
    // Several new rows in one transaction, with positions firstOrderid,
    // firstOrderid + 1, ...: all are stored (their ids returned in order) or
    // none (nullopt, *message as above). With newSets, those sets are added
    // first in the same transaction and a record's credset counts in them
    // from 1 (an import's own numbering; 0: none).
    std::optional<std::vector<qint32>>
    InsertConnectionRows(const std::vector<ConnectInfoRecord>& records, qint32 firstOrderid,
                         QString* message, const std::vector<CredentialSet>& newSets = {});
    // Deleting a row that is not there is a failure too.
    bool DeleteConnectionRow(qint32 myid, QString* message);
    // Every position in one transaction: all are stored or none (rolled back
    // silently). True when they were stored.
    struct TabOrder {
        qint32 myid;
        qint32 orderid;
    };
    bool UpdateConnectionOrder(const std::vector<TabOrder>& orders);
    bool UpdateConnectionOrder(qint32 myid, qint32 orderid) {
        return UpdateConnectionOrder({{myid, orderid}});
    }

    // After the file was re-keyed elsewhere: key the open connection with
    // the new password so it keeps working.
    void rekeyOpenConnection(const QString& newPassword);

    DbConnection& connection() { return UniConnection1; }

private:
    qint32 insertRow(ConnectInfoRecord record, qint32 orderid); // throws DbError

    QString appDir_;
    DbConnection UniConnection1;
    DbQuery QueryRead1;
    DbQuery QueryWrite1;
    std::vector<int> readColumns_; // ReadConnectionRow's column indexes
    quint64 readGeneration_ = 0;
};
