// The result viewer's side of the file system: the result files of a folder
// listed by the bytes of their names, the names shown decoded, and read errors
// told in the window's language.
#pragma once

#include <exception>

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

namespace velmora {

class InputError;

// A result file as the list shows it: its name decoded for the eye, and the
// bytes that open it.
struct ResultFileEntry {
    QString name;
    QByteArray nameBytes;
};

// A file name is bytes. One in UTF-8 (this system's encoding) shows as such;
// any other is taken as Shift_JIS, the encoding of the exchanged files, as an
// archive made on a system that names files in code page 932 leaves them.
QString displayFileName(const QByteArray& nameBytes);

// The regular files of `directory` (links to them included) whose names end in
// ".ddat" in any case, hidden ones left out, sorted by the name shown. Names
// that are not valid UTF-8 are listed too; an unreadable folder lists nothing.
QList<ResultFileEntry> listResultFiles(const std::string& directory);

// A field of a read error in the window's language ("見出し", "線量値 16 個目（一次線線量、
// x ビン 1、y ビン 16）"); a field it does not know stays as it is.
QString localizedFieldName(const std::string& field);

// The detail lines of a read error: the file, where in it (line and field),
// and the reason, each on its own line under a label, in the window's language.
QString readErrorDetail(const InputError& error);
// The same for any failure of a read: an InputError in detail, any other
// (for instance too little memory) with its reason.
QString readErrorDetail(const std::exception& error);

}  // namespace velmora
