#pragma once

#include <QString>

// How a change of the protection password ended.
enum class PasswordChangeResult {
    Changed,           // rdp.db is now keyed with the new password
    NoDataFile,        // no rdp.db in the application folder
    EmptyOrMismatch,   // a field empty, or new password and repeat differ
    OldPasswordWrong,  // the old password does not read the file
    Failed,            // the re-key did not take (lock, engine refusal); file unchanged
    EngineUnavailable, // the engine library cannot be loaded
    EngineRefused,     // the engine library may not be trusted; *detail says why
    OpenFailed,        // the engine gave no usable handle on the file
};

// Re-enciphers appDir + DBFileName from oldPassword to newPassword on a
// handle of its own, independent of the store's connection. The checks run
// first and in order: the file, then new, repeat and old non-empty, then new
// equal to repeat (exactly). *detail, if given, receives the engine's text on
// the engine failures.
PasswordChangeResult ChangeDbPassword(const QString& appDir, const QString& oldPassword,
                                      const QString& newPassword, const QString& repeat,
                                      QString* detail = nullptr);
