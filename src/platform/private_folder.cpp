/*
 * True only for an absolute path naming an existing directory (links followed) that the effective
 * user owns, with no group or other permission bits.
 */
#include "platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

bool isPrivateFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
