#pragma once

#include "engine.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <stdexcept>
#include <vector>

// An engine or data-access failure; what() is the engine's text in UTF-8.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// The engine library was not loaded because it may not be trusted with the
// key; text() says why, in the user's words.
class EngineRefused : public DbError {
public:
    using DbError::DbError;
};

// The store's connection to one database file over the run-time engine.
class DbConnection {
public:
    explicit DbConnection(QString enginePath) : enginePath_(std::move(enginePath)) {}
    ~DbConnection() { close(); }
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Loads the engine on first use, opens the file, applies the key and reads
    // the schema; throws DbError and stays closed on any failure.
    void open(const QString& path, const QString& password);
    void close();
    bool connected() const { return db_ != nullptr; }

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // Rows changed by the last statement that ran to completion.
    int changes() const;

    // Keys this connection anew, after the file was re-keyed on another handle.
    void rekeyTo(const QString& password);

    sqlite3* handle() const { return db_; }
    const Engine& engine() const { return *engine_; }
    [[noreturn]] void fail() const;
    void execSql(const char* sql);

private:
    QString enginePath_;
    std::shared_ptr<const Engine> engine_;
    sqlite3* db_ = nullptr;
};

// A statement object: SQL text, named :params, execute or open and walk.
class DbQuery {
public:
    explicit DbQuery(DbConnection& connection) : conn_(connection) {}
    ~DbQuery() { close(); }
    DbQuery(const DbQuery&) = delete;
    DbQuery& operator=(const DbQuery&) = delete;

    void close();
    void setSql(const QString& sql);
    QString sql() const { return sql_; }
    void bindInt(const QString& name, qint32 value) { params_[name] = value; }
    void bindText(const QString& name, const QString& value) { params_[name] = value; }

    // Runs to completion. Running the same text again reuses the prepared
    // statement with the parameters bound anew.
    void execute();
    void open(); // runs and stands on the first row, if any
    bool active() const { return stmt_ != nullptr; }
    // Changes whenever a statement is prepared anew.
    quint64 generation() const { return generation_; }
    bool isEmpty() const { return !active() || (atEof_ && rowIndex_ == 0); }
    bool eof() const { return !active() || atEof_; }
    void first();
    void next();

    // NULL reads as 0; so does a value outside the 32-bit range, which is
    // no valid value of any column and never turns into another number.
    qint32 fieldInt(const QString& column) const;
    qint64 fieldInt64(const QString& column) const;
    QString fieldText(const QString& column) const; // NULL reads as empty
    // The same by a column index found once per result with columnIndex().
    int columnIndex(const QString& name) const;
    qint32 fieldInt(int index) const;
    QString fieldText(int index) const;

private:
    void prepareAndBind();
    void stepRow();
    void finishResult();

    DbConnection& conn_;
    QString sql_;
    QHash<QString, QVariant> params_;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3_stmt* done_ = nullptr; // run to completion, kept for the same text
    QHash<QString, int> columns_;
    bool atEof_ = true;
    int rowIndex_ = 0;
    quint64 generation_ = 0;
};
