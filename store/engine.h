#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The bare file name of the engine library in the application folder.
#ifdef _WIN32
inline const QString kEngineFileName = QStringLiteral("sqlite3.dll");
#else
inline const QString kEngineFileName = QStringLiteral("sqlite3.so");
#endif

// The enciphered SQLite engine, loaded at run time from a file and bound by
// name. Nothing links against an SQLite library, so the copy beside the
// executable is the one every part of the program uses.
class Engine {
public:
    // Loads (once per path) and binds; nullptr with a reason on failure.
    // A library that may not be trusted with the key is not loaded at all:
    // *refused then says why, in the user's words.
    static std::shared_ptr<const Engine> load(const QString& libraryPath, QString* error,
                                              bool* refused = nullptr);

    int (*open_v2)(const char*, sqlite3**, int, const char*) = nullptr;
    int (*close_v2)(sqlite3*) = nullptr;
    int (*key)(sqlite3*, const void*, int) = nullptr;
    int (*rekey)(sqlite3*, const void*, int) = nullptr;
    int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*,
                char**) = nullptr;
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
    int (*step)(sqlite3_stmt*) = nullptr;
    int (*reset)(sqlite3_stmt*) = nullptr;
    int (*finalize)(sqlite3_stmt*) = nullptr;
    int (*bind_parameter_index)(sqlite3_stmt*, const char*) = nullptr;
    int (*bind_int)(sqlite3_stmt*, int, int) = nullptr;
    int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) = nullptr;
    int (*column_count)(sqlite3_stmt*) = nullptr;
    const char* (*column_name)(sqlite3_stmt*, int) = nullptr;
    int (*column_type)(sqlite3_stmt*, int) = nullptr;
    int (*column_int)(sqlite3_stmt*, int) = nullptr;
    long long (*column_int64)(sqlite3_stmt*, int) = nullptr;
    const unsigned char* (*column_text)(sqlite3_stmt*, int) = nullptr;
    int (*column_bytes)(sqlite3_stmt*, int) = nullptr;
    const char* (*errmsg)(sqlite3*) = nullptr;
    int (*extended_errcode)(sqlite3*) = nullptr;
    long long (*last_insert_rowid)(sqlite3*) = nullptr;
    int (*changes)(sqlite3*) = nullptr;
    void (*free)(void*) = nullptr;
    int (*busy_timeout)(sqlite3*, int) = nullptr;
    int (*get_autocommit)(sqlite3*) = nullptr;

    // Applies the key and pins the cipher settings, so files never depend on
    // the engine's defaults. An empty password applies no key.
    bool applyKey(sqlite3* db, const QString& password, QString* error) const;
    // Reads the schema table: the first read is where a wrong key shows.
    bool readSchema(sqlite3* db, QString* error) const;
    // Opens a file read-write (never creating it), keyed and verified.
    sqlite3* openKeyed(const QString& path, const QString& password, QString* error) const;

private:
    Engine() = default;
    void* library_ = nullptr;
};

// Key bytes: the UTF-8 encoding of the password, counted in bytes.
inline QByteArray KeyBytes(const QString& password) {
    return password.toUtf8();
}

// Overwrites a secret's bytes before its buffer is released (a buffer shared
// with another owner is left to that owner).
void Wipe(QByteArray& bytes);
void Wipe(QString& text);
