#pragma once

#include <QString>

// True for an existing folder of this user's that no one else may enter,
// read or write into (a runtime folder set to a shared place is not).
bool isPrivateFolder(const QString& path);
