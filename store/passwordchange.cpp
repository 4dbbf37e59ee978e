#include "passwordchange.h"

#include "engine.h"
#include "record.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Our own handle waits this long for the store's connection or another
// process to let go of the file; the same thread cannot free a lock meanwhile,
// so a long wait would only freeze the window.
constexpr int kBusyWaitMs = 500;

bool IsLockError(const Engine& e, sqlite3* db) {
    const int code = e.extended_errcode(db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

PasswordChangeResult ChangeDbPassword(const QString& appDir, const QString& oldPassword,
                                      const QString& newPassword, const QString& repeat,
                                      QString* detail) {
    QString why;
    auto result = [&](PasswordChangeResult r) {
        if (detail)
            *detail = why;
        return r;
    };

    const QString path = appDir + DBFileName;
    if (!QFileInfo(path).isFile())
        return result(PasswordChangeResult::NoDataFile);
    if (newPassword.isEmpty() || repeat.isEmpty() || oldPassword.isEmpty() || newPassword != repeat)
        return result(PasswordChangeResult::EmptyOrMismatch);

    // Bound on first use, not at start-up.
    bool refused = false;
    const auto engine = Engine::load(appDir + kEngineFileName, &why, &refused);
    if (!engine)
        return result(refused ? PasswordChangeResult::EngineRefused
                              : PasswordChangeResult::EngineUnavailable);
    const Engine& e = *engine;

    sqlite3* db = nullptr;
    const int rc = e.open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK || !db) {
        why = db ? QString::fromUtf8(e.errmsg(db)) : QStringLiteral("no database handle");
        e.close_v2(db);
        return result(PasswordChangeResult::OpenFailed);
    }
    e.busy_timeout(db, kBusyWaitMs);

    // The key call accepts any key; a wrong one only shows at the first read.
    if (!e.applyKey(db, oldPassword, &why) || !e.readSchema(db, &why)) {
        const bool locked = IsLockError(e, db);
        e.close_v2(db);
        return result(locked ? PasswordChangeResult::Failed
                             : PasswordChangeResult::OldPasswordWrong);
    }

    QByteArray newKey = KeyBytes(newPassword);
    const int rekeyed = e.rekey(db, newKey.constData(), int(newKey.size()));
    Wipe(newKey);
    if (rekeyed != SQLITE_OK)
        why = QString::fromUtf8(e.errmsg(db));
    e.close_v2(db);
    if (rekeyed != SQLITE_OK)
        return result(PasswordChangeResult::Failed);

    // The re-key reports success even when it wrote nothing (a lock, say):
    // only a fresh open with the new password proves the change.
    sqlite3* check = e.openKeyed(path, newPassword, &why);
    if (!check)
        return result(PasswordChangeResult::Failed);
    e.close_v2(check);
    why.clear();
    return result(PasswordChangeResult::Changed);
}
