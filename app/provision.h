#pragma once

#include <QString>
#include <stdexcept>

class ProvisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the engine library, then the initial database (private to the
// user), into the folder when no file of that name is there. A library that
// differs from the embedded copy in a folder of the user's is replaced by it
// at once; otherwise presence is the only test. A missing library that cannot
// be written throws ProvisionError; a database that cannot be written is
// ignored (the login reports it).
void ProvisionDataFiles(const QString& appDir);
