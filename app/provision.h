#pragma once

#include <QString>
#include <stdexcept>

class ProvisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the engine library, then the initial database, into the folder when
// no file of that name is there. Presence is the only test; nothing is ever
// overwritten. A library that cannot be written throws ProvisionError; a
// database that cannot be written is ignored (the login reports it).
void ProvisionDataFiles(const QString& appDir);
