// The reasons the shared readers and writers give (in English, as the console
// programs print them) told in the window's language.
#pragma once

#include <QString>

#include <string>

namespace velmora {

// A reason of a file read or write (the formats library, the system's error
// texts) in the language of the windows; a reason it does not know stays as
// it is.
QString localizedReason(const std::string& reason);
QString localizedReason(const QString& reason);

}  // namespace velmora
